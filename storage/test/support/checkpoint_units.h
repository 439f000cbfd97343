#pragma once
// The checkpoint file's 16-bit little-endian units, read and written independently of the program's own
// reader and writer, for tests that look into or change a checkpoint file.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace checkpoint_units {

inline std::string file_bytes(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::wstring from_bytes(const std::string& b) {
    std::wstring w;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) w += wchar_t(uint8_t(b[i]) | (uint8_t(b[i + 1]) << 8));
    return w;
}

inline std::string to_bytes(const std::wstring& w) {
    std::string b;
    for (wchar_t c : w) {
        b += char(uint32_t(c) & 0xff);
        b += char((uint32_t(c) >> 8) & 0xff);
    }
    return b;
}

}  // namespace checkpoint_units
