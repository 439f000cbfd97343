#pragma once
// What a user sees of captured console text.
#include <string>

namespace nb::test {

// The text without its colour escapes ("\033[...m").
std::string without_escapes(const std::string& text);

}  // namespace nb::test
