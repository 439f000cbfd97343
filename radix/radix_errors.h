#pragma once
// The plain errors of the digit files: thrown directly (their handler reports them).
#include <cstdint>
#include <string>

// A program code with its text.
[[noreturn]] void radix_raise(int32_t code, std::string text);
// A static message with a wide detail (usually the path).
[[noreturn]] void radix_raise_message(int32_t code, const char* message, std::wstring detail);
// A failed write or read: prints errno, then throws it with the message and the path.
[[noreturn]] void radix_raise_errno(const char* message, const std::wstring& path);
