// Digit kernels against the integer definitions, first-digits texts.
#include <gtest/gtest.h>

#include <random>

#include "radix/digit_kernels.h"

namespace {

// The kernel replaces each character by its value 0..15 in place and returns true when one lies
// outside its set, so false is the success case.
TEST(DigitKernels, CharacterValidation) {
    std::string hex = "0123456789abcdef";
    EXPECT_FALSE(CVN_str_to_raw_hex(hex.data(), hex.size()));
    for (int i = 0; i < 16; i++) EXPECT_EQ(hex[i], i);
    // These sit next to the accepted ranges: '/' and ':' border 0-9, and 'g' follows 'f'. \x80 has
    // its top bit set, which makes it negative where char is signed.
    for (const char* bad : {"A", "g", ":", "\x80", "/"}) {
        std::string s = std::string("12") + bad;
        EXPECT_TRUE(CVN_str_to_raw_hex(s.data(), s.size())) << bad;
    }
    std::string a = "12a";
    EXPECT_TRUE(CVN_str_to_raw_dec(a.data(), a.size()));
}

// Every length 0..100 at every start offset, against the byte-by-byte definition.
TEST(DigitKernels, InPlaceKernelsAtEveryLengthAndOffset) {
    std::mt19937_64 rng(11);
    for (int offset = 0; offset < 16; offset++) {
        for (int n = 0; n <= 100; n++) {
            // Offset 15 plus 100 digits ends at 115, so 128 bytes leave a zero tail. Comparing
            // whole buffers also catches a write before the offset or past n.
            std::string buf(128, 0), want(128, 0);
            for (int i = 0; i < n; i++) buf[offset + i] = char(rng() % 16);
            want = buf;
            for (int i = 0; i < n; i++) want[offset + i] = "0123456789abcdef"[int(want[offset + i])];
            CVN_raw_to_str_hex(buf.data() + offset, n);
            ASSERT_EQ(buf, want) << n << " at " << offset;
            EXPECT_FALSE(CVN_str_to_raw_hex(buf.data() + offset, n));
        }
    }
}

TEST(DigitKernels, PackingKnownWords) {
    const char digits[19] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    uint64_t w;
    // The count is in words: one word takes 19 decimal digits, most significant first.
    CVN_raw_to_u64_dec(&w, digits, 1);
    EXPECT_EQ(w, 1234567890123456789ull);
    char out[19];
    const uint64_t e18 = 1000000000000000000ull;
    CVN_u64_to_raw_dec(out, &e18, 1);
    EXPECT_EQ(out[0], 1);
    for (int i = 1; i < 19; i++) EXPECT_EQ(out[i], 0);
    const char hex[16] = {15};
    CVN_raw_to_u64_hex(&w, hex, 1);
    EXPECT_EQ(w, 0xF000000000000000ull);
    // Least significant word first: the value is 10^19 + 5. The output reverses the words, so the
    // 1 ends its group at index 18 and the 5 at index 37.
    const uint64_t cdi[2] = {5, 1};
    char rev[38];
    CVN_cdi_to_raw_dec(rev, cdi, 2);
    for (int i = 0; i < 38; i++) EXPECT_EQ(rev[i], i == 18 ? 1 : i == 37 ? 5 : 0) << i;
}

// Unpacking is the exact inverse of packing for random words up to 10^19 - 1, and the decimal
// digits are those of the integer (checked through the character form).
TEST(DigitKernels, RoundTripAndIntegerDigits) {
    std::mt19937_64 rng(21);
    // Zero, the largest 19-digit word and both sides of the nine-digit boundary are set by hand;
    // the random words stay below 10^19.
    std::vector<uint64_t> words = {0, 1, 9999999999999999999ull, 1000000000ull, 999999999ull, 1000000000000000000ull};
    for (int i = 0; i < 2000; i++) words.push_back(rng() % 10000000000000000000ull);
    std::vector<char> raw(19 * words.size());
    CVN_u64_to_raw_dec(raw.data(), words.data(), words.size());
    std::vector<uint64_t> back(words.size());
    CVN_raw_to_u64_dec(back.data(), raw.data(), words.size());
    EXPECT_EQ(back, words);
    std::vector<char> str(19 * words.size());
    CVN_u64_to_str_dec(str.data(), words.data(), words.size());
    for (size_t i = 0; i < words.size(); i++) {
        char want[21];
        std::snprintf(want, sizeof want, "%019llu", (unsigned long long)words[i]);
        ASSERT_EQ(std::string(str.data() + 19 * i, 19), want);
    }
    std::vector<char> hex(16 * words.size());
    CVN_u64_to_raw_hex(hex.data(), words.data(), words.size());
    CVN_raw_to_u64_hex(back.data(), hex.data(), words.size());
    EXPECT_EQ(back, words);
    // 32-bit words carry nine digits each, again with the last word written first.
    const uint32_t w32[2] = {123456789, 7};
    char d32[18];
    CVN_cdi_to_raw_dec32(d32, w32, 2);
    const char want32[18] = {0, 0, 0, 0, 0, 0, 0, 0, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(std::string(d32, 18), std::string(want32, 18));
}

TEST(FirstDigits, Texts) {
    // Fraction words of a radix-10^19 number, most significant last.
    const uint64_t frac[3] = {8214808651328230664ull, 2643383279502884197ull, 1415926535897932384ull};
    // The pointer is one past the top word and words are taken downwards. Asking for 1000 gives 50
    // digits, although three words hold 57.
    EXPECT_EQ(first_digits_dec(1000, frac + 3, 3), "3.14159265358979323842643383279502884197821480865132");
    EXPECT_EQ(first_digits_dec(10, frac + 3, 0), "0.1415926535");
    EXPECT_EQ(first_digits_dec(0, frac + 3, 3), "3.");
    EXPECT_EQ(first_digits_dec(5, frac + 3, 1234567), "1234567.14159");
    const uint64_t hfrac[1] = {0x243F6A8885A308D3ull};
    // Digits are cut, not rounded: the next one is 8 and would have raised the last 8 to 9.
    EXPECT_EQ(first_digits_hex(7, hfrac + 1, 3), "3.243f6a8");
}

}  // namespace
