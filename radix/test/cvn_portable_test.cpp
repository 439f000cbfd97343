// The SSE3 build's portable digit kernels: the worked values, odd counts, nothing written past the
// output, and the same bytes as the digit module's own scalar kernels for random words.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "radix/cvn_portable.h"
#include "radix/digit_kernels.h"

namespace {

// Takes only the first n bytes, because the tests reuse one larger buffer and what follows may be
// left from an earlier call.
std::string bytes(const std::vector<char>& v, size_t n) { return std::string(v.begin(), v.begin() + n); }
std::string digits_of(std::initializer_list<int> d) {
    std::string s;
    // Appending single chars keeps the zero values, which would end a C string.
    for (int x : d) s += char(x);
    return s;
}

TEST(PortableDigits, WorkedValues) {
    std::vector<char> out(64, 'x');
    // Its sixteen digits are all different and in rising order, so any swapped nibble or byte
    // shows in the result.
    const uint64_t w = 0x0123456789ABCDEFull;
    CVN_u64_to_raw_hex_Default(out.data(), &w, 1);
    EXPECT_EQ(bytes(out, 16), digits_of({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    CVN_u64_to_str_hex_Default(out.data(), &w, 1);
    EXPECT_EQ(bytes(out, 16), "0123456789abcdef");

    const uint64_t nines = 9999999999999999999ull, one = 1;
    CVN_u64_to_raw_dec_Default(out.data(), &nines, 1);
    EXPECT_EQ(bytes(out, 19), std::string(19, char(9)));
    CVN_u64_to_raw_dec_Default(out.data(), &one, 1);
    EXPECT_EQ(bytes(out, 19), std::string(18, char(0)) + char(1));
    CVN_u64_to_str_dec_Default(out.data(), &nines, 1);
    EXPECT_EQ(bytes(out, 19), std::string(19, '9'));
    // Past the contract: 2^64 − 1 gives a first "digit" of 18.
    const uint64_t top = ~uint64_t(0);
    // 18446744073709551615 has twenty digits and the output nineteen places, so the first byte
    // takes the leading 18 and the rest follow singly.
    CVN_u64_to_raw_dec_Default(out.data(), &top, 1);
    EXPECT_EQ(bytes(out, 19), digits_of({18, 4, 4, 6, 7, 4, 4, 0, 7, 3, 7, 0, 9, 5, 5, 1, 6, 1, 5}));

    uint64_t word = 0;
    const std::string forty_two = std::string(17, char(0)) + char(4) + char(2);
    CVN_raw_to_u64_dec_SSE2(&word, forty_two.data(), 1);
    EXPECT_EQ(word, 42u);
    // The temporary string lives until the end of the full expression, so its data stays valid for
    // the call.
    CVN_raw_to_u64_dec_SSE2(&word, std::string(19, char(9)).data(), 1);
    EXPECT_EQ(word, nines);

    const uint64_t five_seven[2] = {5, 7};
    // Words go out last first, so 7 fills bytes 0 to 18 and 5 bytes 19 to 37, each with its own
    // digits in reading order.
    CVN_cdi_to_raw_dec_Default(out.data(), five_seven, 2);
    EXPECT_EQ(bytes(out, 38), std::string(18, char(0)) + char(7) + std::string(18, char(0)) + char(5));
    // The low half comes first in memory and last in the output, so the digits read as those of
    // 0x0123456789ABCDEF.
    const uint32_t halves[2] = {0x89ABCDEFu, 0x01234567u};
    CVN_cdi_to_raw_hex32_Default(out.data(), halves, 2);
    EXPECT_EQ(bytes(out, 16), digits_of({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    // Each 32-bit word stands for nine digits with the low word first: 5 * 10^9 + 123456789,
    // written as 000000005 and then 123456789.
    const uint32_t dec32[2] = {123456789, 5};
    CVN_cdi_to_raw_dec32_Default(out.data(), dec32, 2);
    EXPECT_EQ(bytes(out, 18), digits_of({0, 0, 0, 0, 0, 0, 0, 0, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Counts 0 … 6 (the odd word after the pairs included) against the digit module's scalar kernels,
// each output followed by a guard byte.
TEST(PortableDigits, EqualTheScalarKernelsAndWriteExactlyTheirBytes) {
    std::mt19937_64 rng(41);
    for (uint64_t count = 0; count <= 6; count++) {
        std::vector<uint64_t> dec(count), hex(count);
        std::vector<uint32_t> dec32(count), hex32(count);
        for (uint64_t i = 0; i < count; i++) {
            // Decimal words must stay below 10^19 and 32-bit ones below 10^9 to fit in nineteen
            // and nine digits, while hexadecimal words may take any value.
            dec[i] = rng() % 10000000000000000000ull;
            hex[i] = rng();
            dec32[i] = uint32_t(rng() % 1000000000);
            hex32[i] = uint32_t(rng());
        }
        auto check = [&](const char* what, uint64_t n, auto ours, auto theirs) {
            // Both buffers start out alike and carry one guard byte at index n. The separate test
            // of that byte is needed because two kernels that overran in the same way would still
            // compare equal.
            std::vector<char> a(n + 1, 'g'), b(n + 1, 'g');
            ours(a.data());
            theirs(b.data());
            EXPECT_EQ(a, b) << what << " count " << count;
            EXPECT_EQ(a[n], 'g') << what << " wrote past its output";
        };
        check(
            "u64_to_raw_dec", 19 * count, [&](char* o) { CVN_u64_to_raw_dec_Default(o, dec.data(), count); },
            [&](char* o) { CVN_u64_to_raw_dec(o, dec.data(), count); });
        check(
            "u64_to_str_dec", 19 * count, [&](char* o) { CVN_u64_to_str_dec_Default(o, dec.data(), count); },
            [&](char* o) { CVN_u64_to_str_dec(o, dec.data(), count); });
        check(
            "u64_to_raw_hex", 16 * count, [&](char* o) { CVN_u64_to_raw_hex_Default(o, hex.data(), count); },
            [&](char* o) { CVN_u64_to_raw_hex(o, hex.data(), count); });
        check(
            "u64_to_str_hex", 16 * count, [&](char* o) { CVN_u64_to_str_hex_Default(o, hex.data(), count); },
            [&](char* o) { CVN_u64_to_str_hex(o, hex.data(), count); });
        check(
            "cdi_to_raw_dec", 19 * count, [&](char* o) { CVN_cdi_to_raw_dec_Default(o, dec.data(), count); },
            [&](char* o) { CVN_cdi_to_raw_dec(o, dec.data(), count); });
        check(
            "cdi_to_raw_hex", 16 * count, [&](char* o) { CVN_cdi_to_raw_hex_Default(o, hex.data(), count); },
            [&](char* o) { CVN_cdi_to_raw_hex(o, hex.data(), count); });
        check(
            "cdi_to_raw_dec32", 9 * count, [&](char* o) { CVN_cdi_to_raw_dec32_Default(o, dec32.data(), count); },
            [&](char* o) { CVN_cdi_to_raw_dec32(o, dec32.data(), count); });
        check(
            "cdi_to_raw_hex32", 8 * count, [&](char* o) { CVN_cdi_to_raw_hex32_Default(o, hex32.data(), count); },
            [&](char* o) { CVN_cdi_to_raw_hex32(o, hex32.data(), count); });
        // raw → words is the inverse of words → raw below 10^19.
        std::vector<char> raw(19 * count + 1);
        CVN_u64_to_raw_dec_Default(raw.data(), dec.data(), count);
        // The element after the last word keeps 77 unless the packer stores too much; at count 0
        // it is the only one, so nothing at all may be written.
        std::vector<uint64_t> back(count + 1, 77);
        CVN_raw_to_u64_dec_SSE2(back.data(), raw.data(), count);
        EXPECT_EQ(std::vector<uint64_t>(back.begin(), back.begin() + count), dec);
        EXPECT_EQ(back[count], 77u);
    }
}

}  // namespace
