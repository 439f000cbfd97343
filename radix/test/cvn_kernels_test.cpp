// Every level's digit conversion kernels against the scalar forms (the byte-by-byte and integer
// definitions) on random and boundary data: every length 0..100 at every start alignment, misaligned
// word arrays, all-9s words, words at the edges of the 10^9 split and 10^19 - 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "radix/digit_kernels.h"
#include "radix/kernels/cvn_kernel_set.h"
#include "runtime/kernel_table.h"
#include "runtime/test_support/test_build.h"

namespace {

// Each test below runs against one level's kernel table, which SetUp fetches into k from the
// test's parameter; the base class's SetUp runs first and may skip the level.
class CvnKernels : public nb::test::LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the code
        // would go on to use the table of a skipped level.
        if (IsSkipped()) return;
        k = GetParam().table().cvn;
        ASSERT_NE(k, nullptr);
    }
    const CvnKernelSet* k = nullptr;
};

constexpr uint64_t kGuard = 32;
// Neither a digit value (0 to 15) nor a digit character, so a stray digit written next to the
// output shows as a change.
constexpr char kGuardByte = char(0xA5);

// Runs an in-place kernel on `data` placed at every offset 0..15 of an aligned buffer with guard bytes
// around it, and checks it against the scalar form; `Result` is bool for the checking kernels.
template <class F, class G>
void check_in_place(const std::string& data, F fast, G scalar, const char* what) {
    // The 64-byte alignment makes off the address of p modulo 16 and modulo 32. The 256 bytes
    // between the guards bound the data; the tests pass at most 100.
    alignas(64) static char buf[kGuard + 16 + 256 + kGuard];
    for (uint64_t off = 0; off < 16; off++) {
        // The kernels work in place, so the previous offset's output still lies here and must be
        // wiped before the guards mean anything.
        std::memset(buf, kGuardByte, sizeof buf);
        char* p = buf + kGuard + off;
        std::memcpy(p, data.data(), data.size());
        std::string want = data;
        const auto want_r = scalar(want.data(), want.size());
        const auto got_r = fast(p, data.size());
        SCOPED_TRACE(std::string(what) + " length " + std::to_string(data.size()) + " offset " + std::to_string(off));
        EXPECT_EQ(got_r, want_r);
        // Bytes are compared even when the kernel reports bad input, so a checking kernel must
        // leave the same output as the scalar form for invalid bytes too. ASSERT leaves only this
        // helper, and the calling test goes on.
        ASSERT_EQ(std::string(p, data.size()), want);
        for (uint64_t i = 0; i < kGuard + off; i++) ASSERT_EQ(buf[i], kGuardByte) << "before, byte " << i;
        for (char* q = p + data.size(); q < buf + sizeof buf; q++) ASSERT_EQ(*q, kGuardByte) << "after";
    }
}

// Kernels returning nothing, seen as returning 0 so one checker serves both kinds.
template <void (*F)(char*, uint64_t)>
int as_int(char* b, uint64_t n) { return F(b, n), 0; }

// Fixed seeds in the callers and the generator's standard-defined sequence give the same data in
// every run. The alphabet must not be empty, because its size is the divisor.
std::string random_from(std::mt19937_64& rng, const std::string& alphabet, uint64_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
}

std::string all_bytes() {
    std::string s;
    // An int counter is needed, as a char could never reach 256 and the loop would not end. Byte
    // value c lands at index c, which the callers that take a prefix rely on.
    for (int c = 0; c < 256; c++) s += char(c);
    return s;
}

TEST_P(CvnKernels, CharactersToValuesMatchTheDefinitionAndFlagEveryBadByte) {
    std::mt19937_64 rng(11);
    const std::string dec = "0123456789", hex = "0123456789abcdef", any = all_bytes();
    for (uint64_t n = 0; n <= 100; n++) {
        const std::string good_dec = random_from(rng, dec, n), good_hex = random_from(rng, hex, n);
        check_in_place(good_dec, k->str_to_raw_dec, CVN_str_to_raw_dec, "dec valid");
        check_in_place(good_hex, k->str_to_raw_hex, CVN_str_to_raw_hex, "hex valid");
        std::string t = good_dec;
        EXPECT_FALSE(k->str_to_raw_dec(t.data(), n)) << n;
        t = good_hex;
        EXPECT_FALSE(k->str_to_raw_hex(t.data(), n)) << n;
        // With all 256 byte values drawn, longer strings nearly always hold bad bytes, so this
        // compares both the flag and the bytes left behind on invalid input.
        check_in_place(random_from(rng, any, n), k->str_to_raw_dec, CVN_str_to_raw_dec, "dec any");
        check_in_place(random_from(rng, any, n), k->str_to_raw_hex, CVN_str_to_raw_hex, "hex any");
    }
}

// One wrong byte anywhere (head, vector body or tail) must set the flag.
TEST_P(CvnKernels, OneBadByteAtAnyPositionIsReported) {
    // '/' and ':' sit just below '0' and just above '9'. 0xB0 is '0' with the top bit set, which a
    // kernel looking only at the low seven bits would accept.
    const char bad_dec[] = {'/', ':', 'a', 'A', char(0x80), char(0xB0), '\0'};
    // '`' and 'g' border 'a' to 'f', and '@' lies just below 'A'. Upper-case digits count as bad,
    // and 0xE1 is 'a' with the top bit set.
    const char bad_hex[] = {'/', ':', '`', 'g', 'A', 'F', '@', char(0xE1), char(0xB0)};
    alignas(64) char buf[128];
    for (uint64_t n = 1; n <= 100; n += 3) {
        for (uint64_t pos = 0; pos < n; pos++) {
            for (char c : bad_dec) {
                // Refilled for each byte because the call before converted it in place. The bytes
                // outside the n tested are valid too, so only the planted one can raise the flag.
                std::memset(buf, '9', sizeof buf);
                // Starting one byte past the aligned address (three for hex) makes the run
                // unaligned; the longest, 3 + 100 bytes, fits in the 128.
                buf[1 + pos] = c;
                EXPECT_TRUE(k->str_to_raw_dec(buf + 1, n)) << "n " << n << " pos " << pos << " byte " << int(c);
            }
            for (char c : bad_hex) {
                std::memset(buf, 'f', sizeof buf);
                buf[3 + pos] = c;
                EXPECT_TRUE(k->str_to_raw_hex(buf + 3, n)) << "n " << n << " pos " << pos << " byte " << int(c);
            }
        }
    }
    char hex[] = "0123456789abcdef";
    EXPECT_FALSE(k->str_to_raw_hex(hex, 16));
    for (int i = 0; i < 16; i++) EXPECT_EQ(hex[i], char(i));
}

TEST_P(CvnKernels, ValuesToCharactersMatchTheDefinition) {
    std::mt19937_64 rng(12);
    const std::string any = all_bytes(), dec = any.substr(0, 10), hex = any.substr(0, 16);
    // The checker compares return values, so the comma expression supplies a constant 0 for
    // kernels that return nothing. k is known only at run time, hence a capture.
    auto fast_dec = [this](char* b, uint64_t n) { return k->raw_to_str_dec(b, n), 0; };
    auto fast_hex = [this](char* b, uint64_t n) { return k->raw_to_str_hex(b, n), 0; };
    auto ref_dec = [](char* b, uint64_t n) { return CVN_raw_to_str_dec(b, n), 0; };
    auto ref_hex = [](char* b, uint64_t n) { return CVN_raw_to_str_hex(b, n), 0; };
    for (uint64_t n = 0; n <= 100; n++) {
        check_in_place(random_from(rng, dec, n), fast_dec, ref_dec, "dec digits");
        check_in_place(random_from(rng, hex, n), fast_hex, ref_hex, "hex digits");
        check_in_place(random_from(rng, any, n), fast_dec, ref_dec, "dec any");
        check_in_place(random_from(rng, any, n), fast_hex, ref_hex, "hex any");
    }
    std::string v = hex;
    k->raw_to_str_hex(v.data(), v.size());
    EXPECT_EQ(v, "0123456789abcdef");
}

// The decimal digits of w, 19 of them with leading zeros, by plain integer division.
std::string digits19(uint64_t w) {
    std::string s(19, '\0');
    for (int i = 18; i >= 0; i--, w /= 10) s[i] = char(w % 10);
    return s;
}

// Runs the reverse unpacker on `words` from a misaligned copy too, with guard bytes around the output.
void check_reverse(const CvnKernelSet* k, const std::vector<uint64_t>& words) {
    const uint64_t n = words.size();
    std::string want(19 * n, '\0');
    // Word 0 is the least significant and ends the output: with three words, word 0 starts at byte
    // 38, word 1 at 19 and word 2 at 0.
    for (uint64_t i = 0; i < n; i++) want.replace(19 * (n - 1 - i), 19, digits19(words[i]));
    // One spare element leaves room for the copy at shift 1, whose start is 8 bytes further, so
    // that at most one of the two starts is 16-byte aligned.
    std::vector<uint64_t> src(n + 1);
    for (uint64_t shift = 0; shift < 2; shift++) {
        std::copy(words.begin(), words.end(), src.begin() + shift);
        std::string out(19 * n + 2 * kGuard, kGuardByte);
        k->cdi_to_raw_dec(out.data() + kGuard, src.data() + shift, n);
        const std::string got = out.substr(kGuard, 19 * n);
        // The whole output is compared first; only on a difference does the loop look for the
        // word, so the message names its value and index instead of printing all digits.
        if (got != want) {
            for (uint64_t i = 0; i < n; i++)
                ASSERT_EQ(got.substr(19 * (n - 1 - i), 19), want.substr(19 * (n - 1 - i), 19))
                    << "word " << i << " = " << words[i] << " of " << n << ", shift " << shift;
        }
        EXPECT_EQ(out.substr(0, kGuard), std::string(kGuard, kGuardByte)) << n;
        EXPECT_EQ(out.substr(kGuard + 19 * n), std::string(kGuard, kGuardByte)) << n;
        std::string ref(19 * n, '\0');
        CVN_cdi_to_raw_dec(ref.data(), src.data() + shift, n);
        EXPECT_EQ(got, ref) << "against the scalar form, " << n << " words";
    }
}

TEST_P(CvnKernels, ReverseDecimalUnpackingOfBoundaryWords) {
    const uint64_t p9 = 1000000000ull, p18 = p9 * p9;
    std::vector<uint64_t> edges = {0, 1, 9, 10, p9 - 1, p9, p9 + 1, 2 * p9 - 1, p18 - 1, p18, p18 + 1,
                                   9999999999999999999ull, 9999999999999999998ull, 999999999999999999ull,
                                   5000000000000000000ull, 4999999999999999999ull, 1234567890123456789ull};
    // Both sides of every q * 10^9 step for q spread over all ten high digits, with all-9s lows.
    for (uint64_t q = 1; q < 10000000000ull; q = q * 3 + 7) {
        // q stays at or below 10^10 - 1 and r at or below 10^9 - 1, so no sum passes 10^19 - 1,
        // the largest word with 19 digits.
        for (uint64_t r : {uint64_t(0), uint64_t(1), p9 / 2, p9 / 2 - 1, p9 / 2 + 1, p9 - 2, p9 - 1}) edges.push_back(q * p9 + r);
    }
    for (uint64_t d = 1; d <= 19; d++) {
        uint64_t nines = 0;
        for (uint64_t i = 0; i < d; i++) nines = nines * 10 + 9;
        edges.push_back(nines);
        edges.push_back(nines - 1);
        edges.push_back(nines / 9);  // 111...1
    }
    check_reverse(k, edges);
    // Short runs of the last n edges, n = 0 included, reach the handling of leftover words that
    // one long run would meet with a single count.
    for (uint64_t n = 0; n < 8; n++) check_reverse(k, std::vector<uint64_t>(edges.end() - n, edges.end()));
}

TEST_P(CvnKernels, ReverseDecimalUnpackingOfRandomWordsOfEveryLength) {
    std::mt19937_64 rng(13);
    const uint64_t limit = 10000000000000000000ull;
    for (uint64_t n = 0; n <= 40; n++) {
        std::vector<uint64_t> w(n);
        for (auto& x : w) x = rng() % limit;
        check_reverse(k, w);
    }
    // Many words with a random count of digits, so short words and long ones both appear often.
    std::vector<uint64_t> w(50000);
    for (auto& x : w) {
        // d runs from 0 to 19, so top is at most 10^19 and does not overflow. At d = 0 the modulus
        // would be 1 and give only 0, so 10 is used instead.
        uint64_t top = 1;
        for (uint64_t d = rng() % 20; d > 0; d--) top *= 10;
        x = top == 1 ? rng() % 10 : rng() % (top >= limit ? limit : top);
    }
    check_reverse(k, w);
}

TEST_P(CvnKernels, ReverseDecimalPutsTheLastWordFirst) {
    const uint64_t words[2] = {5, 1};
    char out[38];
    k->cdi_to_raw_dec(out, words, 2);
    const std::string want = std::string(18, '\0') + '\1' + std::string(18, '\0') + '\5';
    EXPECT_EQ(std::string(out, 38), want);
}

// Packing 19 raw digits per word: equal to the decimal number of the digits (and the scalar form) for
// every word count 0..40 at every source offset; 10^19 - 1 and 0 included.
TEST_P(CvnKernels, ForwardDecimalPackingReadsTheDigitsAsOneNumber) {
    std::mt19937_64 rng(14);
    alignas(16) char src[16 + 19 * 40];
    for (uint64_t n = 0; n <= 40; n++) {
        for (uint64_t off = 0; off < 16; off += 3) {
            char* raw = src + off;
            for (uint64_t i = 0; i < 19 * n; i++) raw[i] = char(rng() % 10);
            if (n > 0) std::memset(raw + 19 * (n - 1), 9, 19);      // all 9s
            if (n > 1) std::memset(raw + 19 * (n - 2), 0, 19);      // zero
            std::vector<uint64_t> got(n + 1, 0xDEADBEEF), want(n);
            k->raw_to_u64_dec(got.data(), raw, n);
            CVN_raw_to_u64_dec(want.data(), raw, n);
            for (uint64_t w = 0; w < n; w++) {
                // This sum is worked out apart from the scalar kernel, so an error shared by both
                // kernels would still show.
                uint64_t v = 0;
                for (int i = 0; i < 19; i++) v = v * 10 + uint64_t(raw[19 * w + i]);
                ASSERT_EQ(got[w], v) << "word " << w << " of " << n << ", offset " << off;
                ASSERT_EQ(got[w], want[w]);
            }
            EXPECT_EQ(got[n], 0xDEADBEEFu) << "wrote past the last word, n " << n;
        }
    }
    const char counting[19] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    uint64_t w = 0;
    k->raw_to_u64_dec(&w, counting, 1);
    EXPECT_EQ(w, 1234567890123456789ull);
}

// Forward unpacking, raw and as characters: each word's 19 digits in order, nothing written outside.
TEST_P(CvnKernels, ForwardDecimalUnpackingGivesEachWordsDigitsInOrder) {
    std::mt19937_64 rng(15);
    const uint64_t p18 = 1000000000000000000ull;
    for (uint64_t n = 0; n <= 40; n++) {
        std::vector<uint64_t> words(n + 1);
        for (auto& x : words) x = rng() % (10 * p18);
        // At shift 1 the run starts at words[1], so the all-9s word then leads it, and the last
        // element, spare at shift 0, is its final word.
        if (n > 0) words[0] = p18;
        if (n > 1) words[1] = 10 * p18 - 1;
        if (n > 2) words[2] = 0;
        for (uint64_t shift = 0; shift < 2; shift++) {
            const uint64_t* in = words.data() + shift;
            std::string want;
            for (uint64_t i = 0; i < n; i++) want += digits19(in[i]);
            for (bool chars : {false, true}) {
                std::string out(19 * n + 2 * kGuard, kGuardByte);
                (chars ? k->u64_to_str_dec : k->u64_to_raw_dec)(out.data() + kGuard, in, n);
                std::string expect = want;
                if (chars) CVN_raw_to_str_dec(expect.data(), expect.size());
                ASSERT_EQ(out.substr(kGuard, 19 * n), expect) << n << " words, shift " << shift << ", chars " << chars;
                EXPECT_EQ(out.substr(0, kGuard), std::string(kGuard, kGuardByte));
                EXPECT_EQ(out.substr(kGuard + 19 * n), std::string(kGuard, kGuardByte));
            }
        }
    }
}

// The 16 hexadecimal digit values of w by shifting, most significant first.
std::string nibbles16(uint64_t w) {
    std::string s(16, '\0');
    for (int i = 0; i < 16; i++) s[i] = char((w >> (60 - 4 * i)) & 15);
    return s;
}

// Hexadecimal words: unpacking in both orders and as characters, and packing back, for every count
// 0..40 at two word alignments and several byte offsets; nothing written outside.
TEST_P(CvnKernels, HexadecimalWordsUnpackAndPackExactly) {
    std::mt19937_64 rng(16);
    for (uint64_t n = 0; n <= 40; n++) {
        std::vector<uint64_t> words(n + 1);
        for (auto& x : words) x = rng();
        if (n > 0) words[0] = 0;
        if (n > 1) words[1] = ~uint64_t(0);
        if (n > 2) words[2] = 0xF000000000000000ull;
        for (uint64_t shift = 0; shift < 2; shift++) {
            const uint64_t* in = words.data() + shift;
            std::string forward, reverse;
            // Putting each word in front reverses the order of the words but not of the digits
            // within one, as cdi_to_raw_hex is expected to do.
            for (uint64_t i = 0; i < n; i++) forward += nibbles16(in[i]), reverse = nibbles16(in[i]) + reverse;
            std::string chars = forward;
            CVN_raw_to_str_hex(chars.data(), chars.size());
            struct Run { void (*f)(char*, const uint64_t*, uint64_t); const std::string* want; const char* name; };
            for (const Run& r : {Run{k->u64_to_raw_hex, &forward, "u64_to_raw_hex"}, Run{k->u64_to_str_hex, &chars, "u64_to_str_hex"},
                                 Run{k->cdi_to_raw_hex, &reverse, "cdi_to_raw_hex"}}) {
                std::string out(16 * n + 2 * kGuard, kGuardByte);
                r.f(out.data() + kGuard, in, n);
                ASSERT_EQ(out.substr(kGuard, 16 * n), *r.want) << r.name << ", " << n << " words, shift " << shift;
                EXPECT_EQ(out.substr(0, kGuard), std::string(kGuard, kGuardByte)) << r.name;
                EXPECT_EQ(out.substr(kGuard + 16 * n), std::string(kGuard, kGuardByte)) << r.name;
            }
            for (uint64_t off = 0; off < 16; off += 5) {
                std::string src(off, '\0');
                src += forward;
                std::vector<uint64_t> back(n + 1, 0xDEADBEEF), ref(n);
                k->raw_to_u64_hex(back.data(), src.data() + off, n);
                CVN_raw_to_u64_hex(ref.data(), src.data() + off, n);
                for (uint64_t i = 0; i < n; i++) {
                    ASSERT_EQ(back[i], in[i]) << "word " << i << " of " << n << ", offset " << off;
                    ASSERT_EQ(back[i], ref[i]);
                }
                EXPECT_EQ(back[n], 0xDEADBEEFu);
            }
        }
    }
    // The remaining 15 elements are zero, so the result shows that the first byte goes into the
    // top four bits.
    const char top[16] = {15};
    uint64_t w = 0;
    k->raw_to_u64_hex(&w, top, 1);
    EXPECT_EQ(w, 0xF000000000000000ull);
}

NB_INSTANTIATE_PER_LEVEL(CvnKernels, cvn);

}  // namespace
