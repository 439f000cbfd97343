// Radix conversion and its verification against long division in radix 10.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "radix/cbr_convert.h"
#include "radix/cbr_plan.h"
#include "radix/cbr_verify.h"
#include "radix/digit_kernels.h"
#include "radix/test/radix_test_util.h"
#include "runtime/console.h"
#include "runtime/hash.h"

namespace {

// Radix 10^19, the largest power of ten that fits in 64 bits, so each word holds 19 decimal
// digits.
constexpr uint64_t kR = 10000000000000000000ull;

struct Converted {
    std::vector<uint64_t> words;
    uint64_t next = 0;
    int result = 0;
};

// Both numbers are passed by a pointer to their point, one past the top fraction word. The fill
// value makes a word the conversion failed to write show up as wrong digits instead of passing for
// zero. The extra word at index n is dropped before returning.
Converted convert(const radix_test::Tables& t, const std::vector<uint64_t>& x, uint64_t n, uint64_t threads) {
    Converted c;
    c.words.assign(n + 1, 0xABCDABCDull);
    const uint64_t bytes = CBR_convert_bytes_B(kR, n, threads);
    radix_test::Aligned ws(bytes);
    c.result = CBR_convert_B(t.get(), kR, c.words.data() + n, n, &c.next, x.data() + x.size(), x.size(), ws.p,
                             threads, nullptr);
    c.words.resize(n);
    return c;
}

// The words are stored lowest first, but the string starts with the digits of the last word. The
// raw values are turned into characters in place.
std::string digits_of(const std::vector<uint64_t>& words) {
    std::string s(words.size() * 19, 0);
    CVN_cdi_to_raw_dec(s.data(), words.data(), words.size());
    CVN_raw_to_str_dec(s.data(), s.size());
    return s;
}

// The fraction p / q, converted to n radix words.
struct Case {
    uint64_t p, q, n, threads;
};

class ConversionTable : public ::testing::TestWithParam<Case> {};

TEST_P(ConversionTable, DigitsMatchLongDivisionAndVerificationAgrees) {
    static radix_test::Tables tables;
    const Case c = GetParam();
    Console::ScopedCapture quiet;
    // 19 digits need about 63.1 bits, so n binary words already cover n radix words; the surplus
    // keeps the truncation error of x far below the last digit. For n = 1000, x has 1028 words.
    const std::vector<uint64_t> x = radix_test::fraction_words(c.p, c.q, c.n + c.n / 50 + 8);
    const Converted out = convert(tables, x, c.n, c.threads);
    ASSERT_EQ(out.result, 0);
    // The last radix word may be one unit low (truncated input), so compare all but its last digit.
    const std::string want = radix_test::fraction_digits(c.p, c.q, 19 * c.n);
    const std::string got = digits_of(out.words);
    ASSERT_EQ(got.substr(0, 19 * c.n - 1), want.substr(0, 19 * c.n - 1))
        << c.p << "/" << c.q << " n=" << c.n << " threads=" << c.threads;

    // B is computed from x alone and R from the converted words, so their agreement checks the
    // conversion without the reference digits.
    radix_test::Aligned work(CBR_verify_bytes_B(kR, c.n, c.threads));
    uint64_t B = 0;
    ASSERT_EQ(CBR_verify_B(tables.get(), kR, c.n, x.data() + x.size(), x.size(), &B, work.p, c.threads, nullptr), 0);
    uint64_t R;
    m61_hash_u64_radix(&R, kR, out.words.data(), c.n, 0);
    // The same tolerance of one as in the output stage, in either direction.
    EXPECT_TRUE(B == R || m61_sub(R, B) == 1 || m61_sub(B, R) == 1) << "R=" << R << " B=" << B;
}

// Sizes 15 and 16 sit on either side of the point where the plan gains its first level.
INSTANTIATE_TEST_SUITE_P(Sizes, ConversionTable,
                         ::testing::Values(Case{1, 7, 1, 1}, Case{1, 7, 15, 1}, Case{1, 7, 16, 1},
                                           Case{3, 7, 17, 1}, Case{1, 3, 100, 1}, Case{12345, 99991, 1000, 1},
                                           Case{1, 7, 1000, 4}, Case{2718281, 4294967291ull, 3001, 2},
                                           Case{5, 9973, 5000, 4}));

TEST(ConversionPlan, LevelsAndPowersOfSmallPlans) {
    radix_test::register_engines();
    CBRv2_ap_t plan;
    ASSERT_EQ(CBR_plan_init(&plan, nullptr, kR, 15, 1, 1), 0);
    EXPECT_EQ(plan.levels, 0);
    // With no levels, the plan area is the only memory the conversion asks for.
    EXPECT_EQ(CBR_convert_bytes_B(kR, 15, 1), cbr_plan_area_bytes());

    ASSERT_EQ(CBR_plan_init(&plan, nullptr, kR, 16, 1, 1), 0);
    EXPECT_EQ(plan.levels, 1);
    EXPECT_EQ(plan.base_count, 8u);
    EXPECT_EQ(plan.pow_len[0], 11u);
    // R^8 is divisible by 2^152, so its two lowest 64-bit words are zero and are counted apart
    // from the rest.
    EXPECT_EQ(plan.zero_words[0], 2u);
    EXPECT_EQ(plan.prod_len[0], 20u);
    EXPECT_EQ(plan.base_zero_words + plan.base_len, 8u);
    EXPECT_EQ(plan.base_zero_words, 2u);

    ASSERT_EQ(CBR_plan_init(&plan, nullptr, kR, 1000, 1, 1), 0);
    EXPECT_EQ(plan.levels, 7);
    // R^8, R^16, R^32 and R^64 end in 152, 304, 608 and 1216 zero bits, which gives 2, 4, 9 and 19
    // whole zero words.
    const uint64_t t[] = {11, 19, 35, 67}, u[] = {2, 4, 9, 19};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(plan.pow_len[i], t[i]) << i;
        EXPECT_EQ(plan.zero_words[i], u[i]) << i;
    }
    EXPECT_EQ(plan.split_level, 7);
    EXPECT_EQ(plan.input_bytes, plan.task_words * 8);
    // A radix of 1 is refused with -3, and the sizing function reports the same refusal as all
    // ones, the value the output stage tests for.
    EXPECT_EQ(CBR_plan_init(&plan, nullptr, 1, 100, 1, 1), -3);
    EXPECT_EQ(CBR_convert_bytes_B(1, 100, 1), ~uint64_t(0));
}

TEST(ConversionPlan, ThreadDepthIsCappedByLevels) {
    radix_test::register_engines();
    CBRv2_ap_t plan;
    // L = 10 with 16 threads: d = min(2, 4).
    ASSERT_EQ(CBR_plan_init(&plan, nullptr, kR, 16 << 9, 16, 16), 0);
    ASSERT_EQ(plan.levels, 10);
    EXPECT_EQ(plan.thread_depth, 2);
    // The 16 threads are split over 2^2 = 4 tasks, leaving 4 threads for each.
    EXPECT_EQ(plan.task_threads, 4u);
    EXPECT_EQ(plan.level_shift[plan.levels - 3], 0);
    EXPECT_EQ(plan.level_shift[0], 2);
}

// The base power R^b against repeated multiplication by R.
TEST(ConversionPlan, BasePowerIsRToTheB) {
    radix_test::register_engines();
    for (uint64_t n : {16ull, 23ull, 29ull, 30ull}) {
        CBRv2_ap_t plan;
        ASSERT_EQ(CBR_plan_init(&plan, nullptr, kR, n, 1, 1), 0);
        std::vector<uint64_t> p{1};
        for (uint64_t i = 0; i < plan.base_count; i++) {
            unsigned __int128 carry = 0;
            for (auto& w : p) {
                // A 64-bit product plus a carry below 2^64 still fits in 128 bits, so the sum
                // cannot overflow.
                carry += (unsigned __int128)w * kR;
                w = uint64_t(carry);
                carry >>= 64;
            }
            // Only a nonzero carry adds a word, so p keeps its exact length and the size
            // comparison below is meaningful.
            if (carry) p.push_back(uint64_t(carry));
        }
        ASSERT_EQ(p.size(), plan.base_zero_words + plan.base_len) << n;
        EXPECT_EQ(0, std::memcmp(p.data(), plan.base_power, p.size() * 8)) << n;
    }
}

TEST(ConversionEdges, ZeroInputGivesZeroDigitsAndHash) {
    static radix_test::Tables tables;
    Console::ScopedCapture quiet;
    const std::vector<uint64_t> x(80, 0);
    const Converted out = convert(tables, x, 60, 1);
    ASSERT_EQ(out.result, 0);
    for (uint64_t w : out.words) EXPECT_EQ(w, 0u);
    EXPECT_EQ(out.next, 0u);
    uint64_t B = 7;
    // An empty input needs no work memory, yet B must still be written: it starts at 7 so that an
    // untouched result would fail.
    EXPECT_EQ(CBR_verify_B(tables.get(), kR, 10, x.data(), 0, &B, nullptr, 1, nullptr), 0);
    EXPECT_EQ(B, 0u);
    EXPECT_EQ(CBR_verify_B(tables.get(), 1, 10, x.data(), 0, &B, nullptr, 1, nullptr), -3);
}

// Input shorter than the buffer: missing low words count as zero, so a short exact input converts exactly.
TEST(ConversionEdges, ShortInputIsZeroExtended) {
    static radix_test::Tables tables;
    Console::ScopedCapture quiet;
    // The last element is the first word after the point, so its top bit alone is 1/2.
    const std::vector<uint64_t> x{0, 0x8000000000000000ull};  // 1/2 exactly, then 2^-128 = 0
    const Converted out = convert(tables, x, 200, 1);
    ASSERT_EQ(out.result, 0);
    const std::string got = digits_of(out.words);
    std::string want(got.size(), '0');
    want[0] = '5';
    // The value has a finite decimal expansion, so every digit is compared, including the last one
    // that the table test leaves out.
    EXPECT_EQ(got, want);
}

// Checks the power hash against 37 plain multiplications modulo 2^61 - 1, with n = 1 covering the
// bare reduction of R.
TEST(Verification, PowerHashIsRToTheN) {
    EXPECT_EQ(cbr_expected_power_hash(kR, 1), kR % kM61);
    uint64_t h = 1;
    for (int i = 0; i < 37; i++) h = m61_mul(h, kR % kM61);
    EXPECT_EQ(cbr_expected_power_hash(kR, 37), h);
}

}  // namespace
