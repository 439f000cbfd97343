// Butterfly kernels, base recursions and level recursions against the definition of the transform:
// Y[q] = psi^(tq)·sum_j x[j]·psi^(d·jq) in slot bitrev(q) (d = 128n >> k), computed with the reference
// ring; dense inputs for small lengths, impulses for long ones, forward-then-inverse = 2^k·x for all.
#include <gtest/gtest.h>

#include <string>

#include "hnt/hnt_kernels.h"
#include "hnt/hnt_levels.h"
#include "hnt/test/support/ring_ref.h"
#include "runtime/test_support/test_build.h"

namespace {

using hnt_test::Elem;
using hnt_test::Ring;

using Fn = void (*)(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint64_t t, uint32_t* scratch);

// One row of the table that the three looping tests share. A test walks k from k_min to k_max,
// runs fwd in place on 2^k elements and checks the slots; the round-trip test then hands the same
// array, twist and scratch to inv. A new kernel is covered by adding a row, provided its k range,
// twist and size limits are stated correctly here.
struct Kernel {
    const char* name;
    uint32_t k_min, k_max;  // lengths it takes
    // The lambdas of an untwisted row drop t, so twists() must give such a row only 0; with
    // another t the expected factor psi^(tq) would no longer match.
    bool twisted;
    bool needs8;  // n a multiple of 8
    Fn fwd, inv;
};

// The named kernels and recursions as one signature.
const Kernel kKernels[] = {
    {"dif4_tw", 2, 2, true, false,
     [](uint32_t* f, uint64_t n, uint64_t s, uint32_t, uint64_t t, uint32_t* w) { hnt_dif4_tw(f, n, s, t, w); },
     [](uint32_t* f, uint64_t n, uint64_t s, uint32_t, uint64_t t, uint32_t* w) { hnt_dit4_tw(f, n, s, t, w); }},
    {"dif8", 3, 3, false, false,
     [](uint32_t* f, uint64_t n, uint64_t s, uint32_t, uint64_t, uint32_t* w) { hnt_dif8(f, n, s, w); },
     [](uint32_t* f, uint64_t n, uint64_t s, uint32_t, uint64_t, uint32_t* w) { hnt_dit8(f, n, s, w); }},
    {"dif8_tw", 3, 3, true, false,
     [](uint32_t* f, uint64_t n, uint64_t s, uint32_t, uint64_t t, uint32_t* w) { hnt_dif8_tw(f, n, s, t, w); },
     [](uint32_t* f, uint64_t n, uint64_t s, uint32_t, uint64_t t, uint32_t* w) { hnt_dit8_tw(f, n, s, t, w); }},
    {"dif16", 4, 4, false, true,
     [](uint32_t* f, uint64_t n, uint64_t s, uint32_t, uint64_t, uint32_t* w) { hnt_dif16(f, n, s, w); },
     [](uint32_t* f, uint64_t n, uint64_t s, uint32_t, uint64_t, uint32_t* w) { hnt_dit16(f, n, s, w); }},
    {"dif16_tw", 4, 4, true, true,
     [](uint32_t* f, uint64_t n, uint64_t s, uint32_t, uint64_t t, uint32_t* w) { hnt_dif16_tw(f, n, s, t, w); },
     [](uint32_t* f, uint64_t n, uint64_t s, uint32_t, uint64_t t, uint32_t* w) { hnt_dit16_tw(f, n, s, t, w); }},
    {"dif_base", 1, 8, false, false,
     [](uint32_t* f, uint64_t n, uint64_t s, uint32_t k, uint64_t, uint32_t* w) { hnt_dif_base(f, n, s, k, w); },
     [](uint32_t* f, uint64_t n, uint64_t s, uint32_t k, uint64_t, uint32_t* w) { hnt_dit_base(f, n, s, k, w); }},
    {"dif_base_tw", 2, 8, true, false, hnt_dif_base_tw, hnt_dit_base_tw},
    {"dif", 1, 12, false, false,
     [](uint32_t* f, uint64_t n, uint64_t s, uint32_t k, uint64_t, uint32_t* w) { hnt_dif(f, n, s, k, w); },
     [](uint32_t* f, uint64_t n, uint64_t s, uint32_t k, uint64_t, uint32_t* w) { hnt_dit(f, n, s, k, w); }},
    {"dif_tw", 2, 12, true, false, hnt_dif_tw, hnt_dit_tw},
};

constexpr uint32_t kSentinel = 0x5eed5eedu;

// 2^k elements at a stride with a gap after each element, the gaps filled with a sentinel.
struct Array {
    uint64_t n, stride;
    // Must stay declared after stride: members are initialised in declaration order and the size
    // stride << k reads it. For n = 4, k = 2 the stride is 7 and 28 words are allocated.
    std::vector<uint32_t> words;
    Array(uint64_t n_, uint32_t k) : n(n_), stride(n_ + 3), words(stride << k, kSentinel) {}
    uint32_t* at(uint64_t j) { return words.data() + j * stride; }
    Elem get(uint64_t j) const { return Elem(words.begin() + j * stride, words.begin() + j * stride + n + 1); }
    void set(uint64_t j, const Elem& e) { std::copy(e.begin(), e.end(), words.begin() + j * stride); }
    bool gaps_intact() const {
        for (size_t j = 0; j < words.size() / stride; ++j)
            for (uint64_t i = n + 1; i < stride; ++i)
                if (words[j * stride + i] != kSentinel) return false;
        return true;
    }
};

// Moves bit b to bit k - 1 - b: with k = 3, 6 (110) becomes 3 (011). Bits of i from k upward are
// ignored.
uint64_t bitrev(uint64_t i, uint32_t k) {
    uint64_t r = 0;
    for (uint32_t b = 0; b < k; ++b) r |= ((i >> b) & 1) << (k - 1 - b);
    return r;
}

std::vector<uint64_t> twists(uint64_t n, uint32_t k, bool twisted, std::mt19937_64& rng) {
    if (!twisted) return {0};
    // The twist of a 2^k kernel stays below 128n / 2^k; even and odd values, and zero.
    const uint64_t limit = (128 * n) >> k;
    // Below 4 only zero is tried; a limit of 1 would also make limit / 2 zero in the modulo below.
    // For n = 4, k = 8 the limit is 512 >> 8 = 2.
    if (limit < 4) return {0};
    return {0, 1, 2 * (rng() % (limit / 2)), 2 * (rng() % (limit / 2)) + 1};
}

std::vector<uint64_t> sizes(bool needs8) {
    if (needs8) return {8, 16, 24};
    return {4, 8, 12, 16, 20, 24};
}

TEST(HntKernels, DenseInputsMatchTheDefinition) {
    std::mt19937_64 rng(5);
    for (const Kernel& K : kKernels) {
        // The definition costs about 4^k ring products per twist, which the cap at 5 keeps near
        // 1024. Every row has a k_min of at most 4, so each one runs here.
        for (uint32_t k = K.k_min; k <= std::min<uint32_t>(K.k_max, 5); ++k) {
            for (uint64_t n : sizes(K.needs8)) {
                if ((128 * n) % (uint64_t(1) << k)) continue;
                const Ring r{n};
                const uint64_t d = (128 * n) >> k, L = uint64_t(1) << k;
                for (uint64_t t : twists(n, k, K.twisted, rng)) {
                    Array a(n, k);
                    std::vector<Elem> x(L);
                    for (uint64_t j = 0; j < L; ++j) a.set(j, x[j] = r.random(rng));
                    std::vector<uint32_t> scratch(2 * n + 2);
                    K.fwd(a.at(0), n, a.stride, k, t, scratch.data());
                    for (uint64_t q = 0; q < L; ++q) {
                        Elem y = r.zero();
                        // The exponent is not reduced first: for k = 5, d = 4n and j = q = 31 it
                        // is 3844n, far past the order 128n of psi, so psi_pow has to accept such
                        // values.
                        for (uint64_t j = 0; j < L; ++j) y = r.add(y, r.mul(x[j], r.psi_pow(d * j * q)));
                        y = r.mul(y, r.psi_pow(t * q));
                        ASSERT_EQ(a.get(bitrev(q, k)), y) << K.name << " k " << k << " n " << n << " t " << t << " q " << q;
                    }
                    EXPECT_TRUE(a.gaps_intact()) << K.name;
                }
            }
        }
    }
}

TEST(HntKernels, LongTransformsOfImpulses) {
    std::mt19937_64 rng(9);
    for (const Kernel& K : kKernels) {
        for (uint32_t k = std::max<uint32_t>(K.k_min, 6); k <= K.k_max; ++k) {
            // A length 2^k needs 128n to be a multiple of 2^k, or d would not be an integer. Here
            // n = 12 stops at k = 9 (1536 = 3·512), 8 at k = 10 and 16 at k = 11; only 32 reaches
            // k = 12.
            for (uint64_t n : {8, 12, 16, 32}) {
                if ((128 * n) % (uint64_t(1) << k)) continue;
                const Ring r{n};
                const uint64_t d = (128 * n) >> k, L = uint64_t(1) << k;
                for (uint64_t t : twists(n, k, K.twisted, rng)) {
                    const uint64_t j = rng() % L;
                    const Elem x = r.random(rng);
                    Array a(n, k);
                    // Array starts out full of sentinels, so the other inputs have to be zeroed,
                    // or the sum would not collapse to the single term for j.
                    for (uint64_t i = 0; i < L; ++i) a.set(i, r.zero());
                    a.set(j, x);
                    std::vector<uint32_t> scratch(2 * n + 2);
                    K.fwd(a.at(0), n, a.stride, k, t, scratch.data());
                    for (uint64_t q = 0; q < L; ++q)
                        ASSERT_EQ(a.get(bitrev(q, k)), r.mul(x, r.psi_pow(d * j * q + t * q)))
                            << K.name << " k " << k << " n " << n << " t " << t << " impulse " << j << " q " << q;
                    EXPECT_TRUE(a.gaps_intact()) << K.name;
                }
            }
        }
    }
}

TEST(HntKernels, ForwardThenInverseIsTwoToTheKTimesTheInput) {
    std::mt19937_64 rng(13);
    for (const Kernel& K : kKernels) {
        for (uint32_t k = K.k_min; k <= K.k_max; ++k) {
            for (uint64_t n : sizes(K.needs8)) {
                if ((128 * n) % (uint64_t(1) << k)) continue;
                const Ring r{n};
                const uint64_t L = uint64_t(1) << k;
                for (uint64_t t : twists(n, k, K.twisted, rng)) {
                    Array a(n, k);
                    std::vector<Elem> x(L);
                    for (uint64_t j = 0; j < L; ++j) a.set(j, x[j] = r.random(rng));
                    std::vector<uint32_t> scratch(2 * n + 2);
                    K.fwd(a.at(0), n, a.stride, k, t, scratch.data());
                    // The inverse reads the bit-reversed slots as fwd left them, without
                    // reordering, and needs the same t to undo the twist. Nothing divides by the
                    // length: for k = 3 each element comes back as 8x.
                    K.inv(a.at(0), n, a.stride, k, t, scratch.data());
                    const Elem scale = r.pow2(k);
                    for (uint64_t j = 0; j < L; ++j)
                        ASSERT_EQ(a.get(j), r.mul(x[j], scale)) << K.name << " k " << k << " n " << n << " t " << t << " j " << j;
                    EXPECT_TRUE(a.gaps_intact()) << K.name;
                }
            }
        }
    }
}

TEST(HntKernels, WorkedRadix4Values) {
    // n = 4, k = 2, input (0, 1, 0, 0): slots Y0, Y2, Y1, Y3 = 1, -1, 2^64, -2^64; with twist 1 slot 1
    // holds 2^128 - 1 (that is -2).
    const uint64_t n = 4;
    const Elem one = {1, 0, 0, 0, 0};
    for (uint64_t t : {0, 1}) {
        Array a(n, 2);
        for (uint64_t j = 0; j < 4; ++j) a.set(j, Elem(5, 0));
        a.set(1, one);
        std::vector<uint32_t> scratch(2 * n + 2);
        hnt_dif4_tw(a.at(0), n, a.stride, t, scratch.data());
        if (t == 0) {
            EXPECT_EQ(a.get(0), one);
            // q = 2 lands in slot bitrev(2) = 1: with d = 128 and psi^2 = 2 it is psi^256 = 2^128
            // = -1, held as a 1 in the overflow word.
            EXPECT_EQ(a.get(1), (Elem{0, 0, 0, 0, 1}));
            EXPECT_EQ(a.get(2), (Elem{0, 0, 1, 0, 0}));
            // -2^64 is 2^128 + 1 - 2^64, so word 0 is 1 and words 2 and 3 are all ones.
            EXPECT_EQ(a.get(3), (Elem{1, 0, ~0u, ~0u, 0}));
        } else {
            EXPECT_EQ(a.get(1), (Elem{~0u, ~0u, ~0u, ~0u, 0}));
        }
    }
}

TEST(HntKernels, SplitLevels) {
    struct Row {
        uint32_t k;
        uint64_t n;
        uint32_t e;
    } rows[] = {{4, 4, 2}, {5, 100000, 2}, {6, 4, 3}, {7, 4, 3}, {20, 64, 10}, {22, 1024, 7}, {16, 8192, 4},
                {12, 26213, 3}, {12, 26214, 2}, {9, 30000, 2}};
    // These values hold for the build in force before SSE3 is selected below. The pair 26213 and
    // 26214 straddles an edge: eight elements of n + 1 words grow from 838848 to 838880 bytes, and
    // the result drops from 3 to 2.
    for (const Row& r : rows) EXPECT_EQ(hnt_split_levels(r.k, r.n), r.e) << "k " << r.k << " n " << r.n;
    // The SSE3 build allows columns of 1.5 MiB.
    nb::test::ScopedBuild sse3(nb::BuildId::SSE3);
    // 256 elements of 1025 words take 1049600 bytes, which is under 1572864; 512 of them would not
    // fit, so the answer is 8 levels.
    EXPECT_EQ(hnt_split_levels(22, 1024), 8u);
    EXPECT_EQ(hnt_split_levels(16, 8192), 5u);
    EXPECT_EQ(hnt_split_levels(12, 26214), 3u);
}

}  // namespace
