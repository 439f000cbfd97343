// Scalar forms of the digit conversion kernels; the reference every faster form is tested against.
#include "radix/digit_kernels.h"

#include <cstring>

#include "runtime/build_values.h"
#include "runtime/console.h"

namespace {

// Converts between digit characters, raw digit values and packed words of 19 decimal or 16
// hexadecimal digits, one digit at a time. Text is first turned into raw values in place and then
// packed; unpacking runs the other way. The cdi forms also reverse the word order, and the
// first-digits functions build a short printable prefix from the same unpackers. No state is kept
// between calls, and output buffers must already be large enough.
constexpr uint64_t kPow10_9 = 1000000000ull;
constexpr char kHexChars[] = "0123456789abcdef";

// The 9 digits of v < 10^9, most significant first.
void nine_digits(char* out, uint32_t v) {
    for (int i = 8; i >= 0; i--) {
        out[i] = char(v % 10);
        v /= 10;
    }
}

}  // namespace

// Needs word < 10^19, otherwise the first byte is no longer a single digit. 1234567890123456789
// splits into 1, 234567890 and 123456789, each part padded with zeros to its full width.
void cvn_word_to_raw_dec(char* out, uint64_t word) {
    // 19 = 1 + 9 + 9: split by 10^9 twice so each part fits 32-bit arithmetic.
    const uint64_t low = word % kPow10_9;
    const uint64_t rest = word / kPow10_9;
    out[0] = char(rest / kPow10_9);
    nine_digits(out + 1, uint32_t(rest % kPow10_9));
    nine_digits(out + 10, uint32_t(low));
}

// Works in place and does not stop at a bad character: the whole buffer is rewritten and the
// result only tells that at least one byte was not a digit. After true the original text is gone.
// An empty buffer gives false.
bool CVN_str_to_raw_dec(char* buffer, uint64_t n) {
    bool bad = false;
    for (uint64_t i = 0; i < n; i++) {
        const unsigned char c = static_cast<unsigned char>(buffer[i]);
        bad |= (c < '0') | (c > '9');
        buffer[i] = char(c - 0x30);
    }
    return bad;
}

// Accepts lower-case letters only, so 'A' is reported as bad. The extra 39 closes the gap between
// '9' and 'a': 97 - 48 - 39 = 10.
bool CVN_str_to_raw_hex(char* buffer, uint64_t n) {
    bool bad = false;
    for (uint64_t i = 0; i < n; i++) {
        const unsigned char c = static_cast<unsigned char>(buffer[i]);
        const bool digit = c >= '0' && c <= '9';
        const bool letter = c >= 'a' && c <= 'f';
        bad |= !(digit | letter);
        buffer[i] = char(c > '9' ? c - 0x30 - 39 : c - 0x30);
    }
    return bad;
}

void CVN_raw_to_str_dec(char* buffer, uint64_t n) {
    for (uint64_t i = 0; i < n; i++) buffer[i] = char(buffer[i] + 0x30);
}

void CVN_raw_to_str_hex(char* buffer, uint64_t n) {
    for (uint64_t i = 0; i < n; i++) {
        const unsigned char v = static_cast<unsigned char>(buffer[i]);
        // 0x57 is 'a' - 10, so 10 becomes 'a' and 15 becomes 'f'; values above 15 are not checked.
        buffer[i] = char(v < 10 ? v + 0x30 : v + 0x57);
    }
}

// Digits are not validated here. Nineteen nines still fit in 64 bits, so valid input cannot
// overflow.
void CVN_raw_to_u64_dec(uint64_t* words, const char* raw, uint64_t word_count) {
    for (uint64_t w = 0; w < word_count; w++, raw += 19) {
        uint64_t v = 0;
        for (int i = 0; i < 19; i++) v = v * 10 + static_cast<unsigned char>(raw[i]);
        words[w] = v;
    }
}

void CVN_raw_to_u64_hex(uint64_t* words, const char* raw, uint64_t word_count) {
    for (uint64_t w = 0; w < word_count; w++, raw += 16) {
        uint64_t v = 0;
        // The mask keeps a stray high bit in one byte from spilling into the digits already
        // packed.
        for (int i = 0; i < 16; i++) v = (v << 4) | (static_cast<unsigned char>(raw[i]) & 15u);
        words[w] = v;
    }
}

void CVN_u64_to_raw_dec(char* raw, const uint64_t* words, uint64_t word_count) {
    for (uint64_t w = 0; w < word_count; w++) cvn_word_to_raw_dec(raw + 19 * w, words[w]);
}

void CVN_u64_to_str_dec(char* str, const uint64_t* words, uint64_t word_count) {
    CVN_u64_to_raw_dec(str, words, word_count);
    CVN_raw_to_str_dec(str, 19 * word_count);
}

void CVN_u64_to_raw_hex(char* raw, const uint64_t* words, uint64_t word_count) {
    for (uint64_t w = 0; w < word_count; w++)
        for (int i = 0; i < 16; i++) raw[16 * w + i] = char((words[w] >> (60 - 4 * i)) & 15u);
}

void CVN_u64_to_str_hex(char* str, const uint64_t* words, uint64_t word_count) {
    for (uint64_t w = 0; w < word_count; w++)
        for (int i = 0; i < 16; i++) str[16 * w + i] = kHexChars[(words[w] >> (60 - 4 * i)) & 15u];
}

// Words arrive least significant first, so word k fills the group k places from the end: {5, 7}
// writes the 19 digits of 7 and then those of 5, which reads as 7 * 10^19 + 5.
void CVN_cdi_to_raw_dec(char* raw, const uint64_t* words, uint64_t word_count) {
    for (uint64_t k = 0; k < word_count; k++) cvn_word_to_raw_dec(raw + 19 * (word_count - 1 - k), words[k]);
}

void CVN_cdi_to_raw_hex(char* raw, const uint64_t* words, uint64_t word_count) {
    for (uint64_t k = 0; k < word_count; k++) CVN_u64_to_raw_hex(raw + 16 * (word_count - 1 - k), words + k, 1);
}

// Each word must be below 10^9, because nine_digits drops anything higher.
void CVN_cdi_to_raw_dec32(char* raw, const uint32_t* words, uint64_t word_count) {
    for (uint64_t k = 0; k < word_count; k++) nine_digits(raw + 9 * (word_count - 1 - k), words[k]);
}

void CVN_cdi_to_raw_hex32(char* raw, const uint32_t* words, uint64_t word_count) {
    for (uint64_t k = 0; k < word_count; k++) {
        char* out = raw + 8 * (word_count - 1 - k);
        for (int i = 0; i < 8; i++) out[i] = char((words[k] >> (28 - 4 * i)) & 15u);
    }
}

namespace {

// Shared by both first-digits forms: per = digits per word, top = words unpacked for 50 digits.
std::string first_digits(uint64_t n, const uint64_t* fraction_end, uint64_t integer_word, uint64_t per,
                         uint64_t top, CvnUnpack to_str) {
    // Built in one fixed buffer: at most 19 integer digits, the point and 64 unpacked digits.
    char text[20 + 80];
    uint64_t len = 0;
    if (integer_word != 0) {
        char buf[20];
        to_str(buf, &integer_word, 1);
        // The scan for leading zeros needs no bound because integer_word is nonzero here: for 3 in
        // decimal it stops at 18 and copies one character.
        uint64_t lead = 0;
        while (buf[lead] == '0') lead++;
        for (uint64_t i = lead; i < per; i++) text[len++] = buf[i];
    } else {
        text[len++] = '0';
    }
    text[len++] = '.';
    const uint64_t digits = n < 50 ? n : 50;
    // Rounds up to whole words: 20 decimal digits unpack 2 words, or 38 characters. From 50 digits
    // on, `top` words are used; n = 0 unpacks none and leaves just the point after the integer
    // part.
    const uint64_t words = n < 50 ? (n + per - 1) / per : top;
    // The most significant fraction word lies just below fraction_end, so reading goes downwards
    // in memory.
    for (uint64_t i = 0; i < words; i++) to_str(text + len + per * i, fraction_end - 1 - i, 1);
    // Surplus unpacked digits are cut off, not rounded.
    return std::string(text, len + digits);
}

}  // namespace

std::string first_digits_dec(uint64_t n, const uint64_t* fraction_end, uint64_t integer_word) {
    // Three words give 57 digits, enough for 50, where two would give only 38.
    return first_digits(n, fraction_end, integer_word, 19, 3, CVN_u64_to_str_dec);
}

std::string first_digits_hex(uint64_t n, const uint64_t* fraction_end, uint64_t integer_word) {
    // At 16 digits a word, three words would stop at 48, so four are needed.
    return first_digits(n, fraction_end, integer_word, 16, 4, CVN_u64_to_str_hex);
}

namespace {
bool portable_build() { return nb::this_build().id == nb::BuildId::SSE3; }
}  // namespace

// The names are fixed text chosen by build id, not read from the kernels in use, so a change of
// kernel must be repeated here by hand.
void print_info_CVN_u64_forward() {
    if (portable_build()) {
        Console::println_label_value("CVN_u64_forward", "SSE2", 'B');
        Console::println("    nmh_CVN_str_to_raw_SSE2.h", 'B');
        Console::println("    nmh_CVN_raw_to_str_SSE2.h", 'B');
        Console::println("    nmh_CVN_raw_to_u64_SSE2.h", 'B');
        Console::println("    nmh_CVN_u64_to_raw_Default.h", 'w');
        Console::println("    nmh_CVN_u64_to_str_Default.h", 'w');
        Console::println("");
        return;
    }
    Console::println_label_value("CVN_u64_forward", "SSE4.1", 'T');
    Console::println("    nmh_CVN_str_to_raw_SSE2.h", 'B');
    Console::println("    nmh_CVN_raw_to_str_SSE2.h", 'B');
    Console::println("    nmh_CVN_raw_to_u64_SSE41.h", 'T');
    Console::println("    nmh_CVN_u64_to_raw_SSE41.h", 'T');
    Console::println("    nmh_CVN_u64_to_str_SSE41.h", 'T');
    Console::println("");
}

void print_info_CVN_cdi_reverse() {
    if (portable_build()) {
        Console::println_label_value("CVN_cdi_reverse", "Default", 'w');
        Console::println("    nmh_CVN_cdi_to_raw_Default.h", 'w');
        Console::println("");
        return;
    }
    Console::println_label_value("CVN_cdi_reverse", "SSE4.1", 'T');
    Console::println("    nmh_CVN_cdi_to_raw_SSE41.h", 'T');
    Console::println("");
}
