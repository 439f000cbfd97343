#pragma once
// The program's error model: one exception family rooted in nm_exception. What raising an error does is
// chosen by the error's own raise_mode (report and end, throw silently, report and throw), so a raiser
// builds a local object, sets the fields that differ from a plain error and calls raise(); the object
// that travels to a handler is always the heap copy made by throw_copy().

#include <cstdint>
#include <exception>
#include <string>

#include "runtime/fatal.h"

// What nm_exception::raise does with an error.
inline constexpr int32_t RAISE_FATAL = 1;        // print the report, then end the program
inline constexpr int32_t RAISE_THROW = 2;        // throw a copy without printing
inline constexpr int32_t RAISE_PRINT_THROW = 3;  // print the report, then throw a copy

// Program error codes (top bit set: they print as negative numbers). Positive codes are errno values.
namespace nm_code {
inline constexpr int32_t invalid_transform_parameters = 0;
inline constexpr int32_t check_failed = 1;              // buffer, length or value check; early end of text
inline constexpr int32_t modular_check_failed = 2;
inline constexpr int32_t size_code = -3;
inline constexpr int32_t no_algorithm_for_length = -4;
inline constexpr int32_t invalid_parameters = int32_t(0x80000001u);
inline constexpr int32_t file_format = int32_t(0x80001000u);
inline constexpr int32_t invalid_extension = int32_t(0x80001002u);
inline constexpr int32_t unsupported_radix = int32_t(0x80001003u);
inline constexpr int32_t no_decimal_point = int32_t(0x80001005u);
inline constexpr int32_t invalid_digit = int32_t(0x80001006u);
inline constexpr int32_t files_disagree = int32_t(0x80002000u);
inline constexpr int32_t invalid_state = int32_t(0x80004000u);
inline constexpr int32_t file_of_set_missing = int32_t(0x80004002u);
inline constexpr int32_t out_of_range = int32_t(0x80004008u);
inline constexpr int32_t no_more_digits = int32_t(0x80008001u);
}  // namespace nm_code

class nm_exception : public std::exception {
public:
    int32_t code = 0;
    const char* message = nullptr;  // static text, may be null
    std::string text;               // dynamic narrow detail
    std::wstring wtext;             // dynamic wide detail, usually a path
    int32_t raise_mode = RAISE_PRINT_THROW;
    const char* title = "Generic Exception";
    const char* location = nullptr;  // name of the raising operation
    // Set on the copy that raise() throws after printing the report, so that the handler at the top does
    // not print the same report a second time.
    mutable bool reported = false;

    nm_exception() = default;
    // A program or errno error with its detail text (thrown directly; the handler reports it).
    nm_exception(int32_t code_, std::string text_, std::wstring wtext_ = {});
    nm_exception(const nm_exception&) = default;
    nm_exception& operator=(const nm_exception&) = default;
    ~nm_exception() override = default;

    // Throws a heap copy with the most-derived type; never returns.
    [[noreturn]] virtual void throw_copy() const;

    // Acts by raise_mode: 3+ report then throw, 2 throw, 1 report then fatal end, other values return.
    void raise() const;

    // The exception report on the console.
    void print() const;
    // Why it failed, in words: its detail text, else the system's reason for an errno code; "" when neither.
    std::string reason() const;
};

class FileException : public nm_exception {
public:
    std::wstring path;

    FileException() = default;
    // code = errno; title "Unable to open file." or "Unable to create file."; wtext and path hold the path.
    FileException(int32_t errno_code, const char* title_, std::wstring path_);
    [[noreturn]] void throw_copy() const override;
};

// Unrecoverable: deliberately outside the nm_exception family so that its handlers do not catch it.
class nm_error : public std::exception {
public:
    nm_exception cause;
    const char* note = nullptr;

    nm_error(const nm_exception& cause_, const char* note_);
    // The cause's message, path and reason, then the note: a handler that knows only std::exception still
    // tells what failed where.
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string what_;
};

namespace nmp {

class BufferTooSmallException : public nm_exception {
public:
    uint64_t size = 0;
    uint64_t required = 0;
    std::string detail;  // the two size lines; message points into this object's own copy

    BufferTooSmallException(const char* location_, uint64_t size_, uint64_t required_);
    BufferTooSmallException(const BufferTooSmallException& other);
    BufferTooSmallException& operator=(const BufferTooSmallException& other);
    [[noreturn]] void throw_copy() const override;
};

class ConvolutionTooSmallException : public nm_exception {
public:
    uint64_t size = 0;
    uint64_t required = 0;
    std::string detail;  // stays empty

    ConvolutionTooSmallException(const char* location_, uint64_t length, uint64_t required_);
    [[noreturn]] void throw_copy() const override;
};

class InvalidTransformParametersException : public nm_exception {
public:
    InvalidTransformParametersException();
    [[noreturn]] void throw_copy() const override;
};

class UnsupportedValueException : public nm_exception {
public:
    UnsupportedValueException(const char* message_, const char* location_);
    [[noreturn]] void throw_copy() const override;
};

// These two have no throw_copy of their own: a raised copy is caught as UnsupportedValueException.
class ZeroValueException : public UnsupportedValueException {
public:
    explicit ZeroValueException(const char* location_);
};

class NegativeValueException : public UnsupportedValueException {
public:
    explicit NegativeValueException(const char* location_);
};

namespace Threads {
class ThreadException : public nm_exception {
public:
    // code = the thread library's error number; title "Unable to create thread." or "Unable to join thread."
    ThreadException(int32_t error_number, const char* title_);
    [[noreturn]] void throw_copy() const override;
};
}  // namespace Threads

namespace Serialization {
class ParseException : public nm_exception {
public:
    ParseException();  // code 1, RAISE_FATAL, "Unexpected end of string."
    [[noreturn]] void throw_copy() const override;
};
}  // namespace Serialization

namespace CommandLine {
class CommandLineException : public std::exception {
public:
    const char* message;

    explicit CommandLineException(const char* message_) : message(message_) {}
    const char* what() const noexcept override { return message; }
};
}  // namespace CommandLine

}  // namespace nmp

// Throws a plain nm_exception for a failed system call: code = err, text = the system's reason
// (strerror), message the words of errno_message where it has some, wtext = path. The path is moved
// out: the caller's string is empty afterwards.
[[noreturn]] void throw_errno_exception(int32_t err, std::wstring& path);
[[noreturn]] void throw_errno_exception(int32_t err, std::wstring&& path);

// The message throw_errno_exception gives for an errno value.
const char* errno_message(int32_t err);
// errno_message's words where it has some ("Disk is Full"), null where it has none.
const char* errno_words(int32_t err);
// The error of a failed system call on `path`, to raise: code = err, the title and the operation's
// message as given, the system's reason (strerror) as text, the path as wtext; RAISE_PRINT_THROW.
nm_exception errno_error(int32_t err, const char* title, const char* message, std::wstring path);
// The words of the size codes of the length dispatch and the transform size tables (-3, -4), which carry no
// detail of their own; null for any other code.
const char* size_code_message(int32_t code);

// A caller-sized buffer is short: report and end (the error's mode is RAISE_FATAL).
[[noreturn]] void raise_buffer_too_small(const char* location, uint64_t size, uint64_t required);
[[noreturn]] void raise_convolution_too_small(const char* location, uint64_t length, uint64_t required);
