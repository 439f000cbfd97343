#pragma once
// User text that the program carries but does not read, paths above all, goes between the wide strings
// of the program and the bytes of the system as UTF-8. A byte that is not part of valid UTF-8 becomes the
// character U+DC00 + byte (a lone surrogate no valid text contains) and turns back into that same byte,
// so every byte string the system hands over survives the round trip unchanged.

#include <string>
#include <string_view>

std::string w_to_utf8(std::wstring_view text);
std::wstring utf8_to_w(std::string_view bytes);
