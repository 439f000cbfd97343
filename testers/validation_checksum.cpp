/*
 * Turns a report text and two run times into 64 hexadecimal characters and recovers the times from
 * them. Encoding XORs digest words with the bits of each time, then writes each result as a pair
 * of words, one carrying the salt and one hidden by it. Checking undoes the pairs and XORs a fresh
 * digest in: with the same text only the 32 bits of a float remain, and the upper half is zero.
 */
#include "testers/validation_checksum.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "runtime/sha256.h"
#include "session/compute_session.h"

namespace {

constexpr uint64_t kP = 0x1fffffffffffffffULL;  // 2^61 - 1

// Folds the top three bits back in, since 2^61 is 1 modulo kP. The sum is at most kP + 7, so one
// subtraction is enough, and kP itself becomes 0.
uint64_t m61_reduce(uint64_t x) {
    x = (x & kP) + (x >> 61);
    return x > kP - 1 ? x - kP : x;
}

// Both factors must be below 2^61. For 2^60 * 4 = 2^62, low is 0 and high is 2, which is the
// result.
uint64_t m61_mul(uint64_t a, uint64_t b) {
    unsigned __int128 product = (unsigned __int128)a * b;
    uint64_t low = uint64_t(product) & kP;
    uint64_t high = uint64_t(product >> 61);
    uint64_t sum = low + high;
    return sum > kP - 1 ? sum - kP : sum;
}

// D0..D3 of the text's 16-bit units in little-endian order.
void digest_words(const std::wstring& text, uint64_t d[4]) {
    std::vector<uint8_t> bytes(2 * text.size());
    for (std::size_t i = 0; i < text.size(); i++) {
        // Only the low 16 bits of a wchar_t count, whatever its width.
        uint32_t unit = uint32_t(text[i]);
        bytes[2 * i] = uint8_t(unit);
        bytes[2 * i + 1] = uint8_t(unit >> 8);
    }
    uint32_t h[8];
    sha256_bits(bytes.data(), 8 * uint64_t(bytes.size()), h);
    for (int i = 0; i < 4; i++) d[i] = uint64_t(h[2 * i]) | (uint64_t(h[2 * i + 1]) << 32);
}

// The result stays below 2^32, so XORing it in leaves the upper half of a check word as the digest
// made it.
uint64_t time_bits(double t) {
    float f = float(t);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

float bits_time(uint64_t v) {
    uint32_t bits = uint32_t(v);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint64_t draw_salt() {
    uint64_t s = 0;
    for (int k = 0; k < 8; k++) s |= uint64_t(std::rand() & 0xff) << (8 * k);
    return s & checksum_split_mask;
}

void append_hex16(std::string& out, uint64_t w) {
    static const char digits[] = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4) out += digits[(w >> shift) & 15];
}

uint64_t parse_hex16(const std::string& code, std::size_t start) {
    uint64_t w = 0;
    for (std::size_t i = start; i < start + 16; i++) {
        unsigned char c = static_cast<unsigned char>(code[i]);
        // Expects lower-case digits, as append_hex16 writes them: 'a' is 97 and gives 10.
        uint64_t digit = c > 96 ? uint64_t(c) - 87 : uint64_t(c) - 48;
        w = (w << 4) | digit;
    }
    return w;
}

// The high part of V (above the split) goes with the salt; the low part is hidden by g^-S.
void encode_pair(std::string& out, uint64_t v, uint64_t salt) {
    uint64_t t = salt | (v & ~checksum_split_mask);
    // g^(kP - 1) is 1 by Fermat's little theorem, so this factor is g^-salt and decode_pair
    // cancels it with g^salt. The 48-bit part of v is below kP and comes back exactly.
    uint64_t payload = m61_mul(v & checksum_split_mask, m61_pow(checksum_generator, (kP - 1) - salt));
    append_hex16(out, t ^ checksum_whitening_mask);
    append_hex16(out, payload);
}

uint64_t decode_pair(uint64_t w_salt, uint64_t w_payload) {
    uint64_t t = w_salt ^ checksum_whitening_mask;
    uint64_t salt = t & checksum_split_mask;
    // A parsed word can hold any 64-bit value, too large for m61_mul.
    uint64_t payload = m61_reduce(w_payload);
    return (t & ~checksum_split_mask) | m61_mul(payload, m61_pow(checksum_generator, salt));
}

}  // namespace

uint64_t m61_pow(uint64_t x, uint64_t e) {
    uint64_t result = 1;
    // Squares and multiplies from the top bit: for e = 5 the result runs x, x^2, x^5. Leading zero
    // bits only square 1, and e = 0 gives 1.
    for (int bit = 63; bit >= 0; bit--) {
        result = m61_mul(result, result);
        if ((e >> bit) & 1) result = m61_mul(result, x);
    }
    return result;
}

std::string make_validation_code(const std::wstring& text, double computation_time, double total_time,
                                 unsigned seed) {
    uint64_t d[4];
    digest_words(text, d);
    uint64_t v1 = d[0] ^ d[3] ^ time_bits(computation_time);
    uint64_t v2 = d[1] ^ d[2] ^ time_bits(total_time);
    std::srand(seed);
    uint64_t s1 = draw_salt();
    uint64_t s2 = draw_salt();
    std::string code;
    encode_pair(code, v1, s1);
    encode_pair(code, v2, s2);
    return code;
}

void append_validation_checksum(std::wstring& text, double computation_time, double total_time) {
    // Made before anything is appended, so the digest covers only the text passed in. The
    // validator hashes up to the fourth dash of the end line, so the text must end there.
    std::string code = make_validation_code(text, computation_time, total_time, unsigned(std::time(nullptr)));
    text += L"\r\n\r\nChecksum:   ";
    text += std::wstring(code.begin(), code.end());
    text += L"\r\n";
}

void append_validation_checksum(std::wstring& text, const ComputeSession& session) {
    append_validation_checksum(text, session.stopwatch.wall_seconds, session.total_time);
}

bool check_validation_code(const std::string& code, const std::wstring& message, float& computation_time,
                           float& total_time) {
    if (code.size() < 64) return false;
    uint64_t v1 = decode_pair(parse_hex16(code, 0), parse_hex16(code, 16));
    uint64_t v2 = decode_pair(parse_hex16(code, 32), parse_hex16(code, 48));
    uint64_t d[4];
    digest_words(message, d);
    uint64_t c1 = v1 ^ d[0] ^ d[3];
    uint64_t c2 = v2 ^ d[1] ^ d[2];
    // A mismatch leaves both output times untouched.
    if ((c1 >> 32) != 0 || (c2 >> 32) != 0) return false;
    computation_time = bits_time(c1);
    total_time = bits_time(c2);
    return true;
}
