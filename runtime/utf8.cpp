/*
 * Converts wide text to bytes and back one code point at a time. Going out, escape characters
 * shrink to single bytes and the rest is encoded by put; coming in, decode_one checks each
 * multi-byte sequence, and a byte it refuses becomes an escape.
 */
#include "runtime/utf8.h"

#include <cstdint>

namespace {

constexpr uint32_t kEscapeBase = 0xDC00;  // U+DC80..U+DCFF carry the bytes 0x80..0xFF

// Expects c up to 0x10FFFF, which the caller checks; U+20AC gives E2 82 AC.
void put(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Length of the valid sequence at s[i] and its code point; 0 when the bytes there are not valid UTF-8
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t decode_one(std::string_view s, std::size_t i, uint32_t& c) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char lead = b(0);
    std::size_t n;
    uint32_t min;
    if (lead >= 0xC2 && lead <= 0xDF) n = 2, min = 0x80, c = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) n = 3, min = 0x800, c = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) n = 4, min = 0x10000, c = lead & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; k++) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b(k) & 0x3F);
    }
    // Refusing surrogates also keeps the escapes unambiguous: ED B2 80 would decode to U+DC80,
    // which turns back into the single byte 80.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string w_to_utf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        // A negative wchar_t becomes a huge unsigned value here and ends as '?'.
        const auto c = static_cast<uint32_t>(w);
        // Tested before put, which would write an escape as three bytes.
        if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) out += char(c - kEscapeBase);
        else if (c > 0x10FFFF) out += '?';
        else put(out, c);
    }
    return out;
}

std::wstring utf8_to_w(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        uint32_t c = lead;
        const std::size_t n = lead < 0x80 ? 1 : decode_one(bytes, i, c);
        if (n == 0) {
            // Uses lead, since a failed decode may have changed c. Only one byte is consumed, so
            // E2 82 41 gives U+DCE2, U+DC82, 'A'.
            out += wchar_t(kEscapeBase + lead);
            i++;
        } else {
            out += wchar_t(c);
            i += n;
        }
    }
    return out;
}
