// The HNT of the SSE3, SSE4.1 and AVX builds with its real element products, the table FFT of exactly
// 32n bits (the HNT's own tests serve these builds' elements by a Karatsuba stand-in): every element size
// of each build's main table above the sizes the table FFT's own ring tests reach with random operands,
// up to the build's largest; whole HNT products on 16 elements of the build's largest size; and the
// in-memory dispatch above the FFT's row, which these builds send to the HNT. Random operands against
// Karatsuba products (reduced by the reference ring) or residues modulo 2^61 - 1, all-ones operands
// against their closed forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "bignum/convolution_descriptors.h"
#include "bignum/karatsuba.h"
#include "fft_table/test/tfft_test_support.h"
#include "fft_table/tfft_transform.h"
#include "hnt/hnt_element.h"
#include "hnt/test/support/hnt_fixture.h"
#include "runtime/test_support/test_build.h"

namespace {

using hnt_test::Elem;
using hnt_test::Ring;
using hnt_test::Words32;
using tfft_test::AsBuild;
using tfft_test::BuildLevel;
using tfft_test::kBuilds;

// Ring products of random operands are checked up to this size in table_fft_products_test.
constexpr uint64_t kCheckedRingBits = uint64_t(1) << 17;

class HntTableFftElements : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        register_table_fft_engines();
        register_hnt_engines();
    }
};

// Runs `body` as each table-FFT build this processor runs, with its kernels; skips where it runs none. A
// fatal failure ends that build's part.
template <class Body>
void as_each_build(Body body) {
    int builds = 0;
    for (const BuildLevel& b : kBuilds) {
        if (!b.runs()) continue;
        AsBuild as(b);
        builds++;
        body(b);
    }
    if (builds == 0) GTEST_SKIP() << "this processor runs none of the table-FFT builds";
}

// The distinct element sizes n of a build's main table with 32n above `bits`, ascending.
std::vector<uint64_t> element_sizes_above(nb::BuildId build, uint64_t bits) {
    uint64_t count = 0;
    const hnt_shape_t* rows = hnt_size_table_main(build, count);
    std::set<uint64_t> sizes;
    for (uint64_t i = 0; i < count; i++)
        if (32 * hnt_shape_words(rows[i]) > bits) sizes.insert(hnt_shape_words(rows[i]));
    return {sizes.begin(), sizes.end()};
}

// The first row of a part up to `max_bits` whose element is the largest of those rows.
hnt_shape_t row_of_largest_element(nb::BuildId build, uint64_t max_bits = ~uint64_t(0), bool ext = false) {
    uint64_t count = 0;
    const hnt_shape_t* rows = ext ? hnt_size_table_ext(build, count) : hnt_size_table_main(build, count);
    const hnt_shape_t* best = rows;
    for (uint64_t i = 0; i < count && hnt_shape_capacity(rows[i]) <= max_bits; i++)
        if (hnt_shape_words(rows[i]) > hnt_shape_words(*best)) best = rows + i;
    return *best;
}

// The table-FFT part of the shared tables a run builds for products up to `bits` (the VST tables of
// large products play no part in these builds' in-memory HNT).
struct RunTables {
    nb::test::AlignedBuffer buffer;
    TwiddleTables tables{};
    explicit RunTables(uint64_t bits) : buffer(tfft_shared_set_bytes(bits, hnt_max_element_bits(bits))) {
        tfft_build_shared_set(tables, buffer.bytes(), bits, hnt_max_element_bits(bits));
    }
};

Elem as_element(const Words32& w) {
    Elem e(w);
    e.push_back(0);
    return e;
}

// (2^(32·la) - 1)·(2^(32·lb) - 1) for la >= lb >= 1: 2^(32·la)·(2^(32·lb) - 1) - (2^(32·lb) - 1).
Words32 all_ones_product(uint64_t la, uint64_t lb) {
    Words32 p(la + lb, ~0u);
    p[0] = 1;
    std::fill(p.begin() + 1, p.begin() + lb, 0u);
    p[la] = ~1u;
    return p;
}

// Element operands side by side in one strided run, with what their products and squares must be.
struct ElementCase {
    Words32 x, y;
    Elem product, square;
};

// (x·y) mod 2^(32n) + 1 from the 64-bit Karatsuba product of two n-word elements (n even), as n + 1 words.
Elem ring_product(const Words32& x, const Words32& y) {
    const uint64_t n = x.size(), h = n / 2;
    std::vector<uint64_t> a(h), b(h), p(n), scratch(karatsuba_elm_scratch_c64i(h) + 16);
    std::memcpy(a.data(), x.data(), 8 * h);
    std::memcpy(b.data(), y.data(), 8 * h);
    nmb_MULB_c64i_elm(p.data(), a.data(), b.data(), h, scratch.data());
    Words32 w(2 * n);
    std::memcpy(w.data(), p.data(), 8 * n);
    return Ring{n}.reduce(w);
}

// Random a and b against Karatsuba; 2^R - 1 = -2 (every FFT piece full) against the closed forms
// (-2)^2 = 4 and -2·a.
std::vector<ElementCase> element_cases(uint64_t n, std::mt19937_64& rng) {
    const Ring r{n};
    const Words32 ones(n, ~0u), a = hnt_test::random_words(rng, n, false), b = hnt_test::random_words(rng, n, false);
    const Elem ab = ring_product(a, b), aa = ring_product(a, a);
    Elem four = r.zero();
    four[0] = 4;
    const Elem minus_2a = r.neg(r.add(as_element(a), as_element(a)));
    return {{a, b, ab, aa}, {ones, ones, four, four}, {ones, a, minus_2a, four}, {a, ones, minus_2a, aa}};
}

TEST_F(HntTableFftElements, EveryLargeElementSizeOfEachBuild) {
    std::mt19937_64 rng(2041);
    as_each_build([&](const BuildLevel& b) {
        std::vector<uint64_t> sizes = element_sizes_above(b.build, kCheckedRingBits);
        ASSERT_FALSE(sizes.empty()) << b.name;
        // NB_TEST_EFFORT=2: also the largest element of the extension part (products beyond the main part,
        // swap mode only; seconds of Karatsuba each).
        if (nb::test::effort() >= 2)
            sizes.push_back(hnt_shape_words(row_of_largest_element(b.build, ~uint64_t(0), true)));
        tfft_test::TwiddleSet set(1344, 32 * sizes.back());
        for (const uint64_t n : sizes) {
            const std::string at = std::string(b.name) + " n " + std::to_string(n);
            hnt_element_plan plan;
            ASSERT_EQ(hnt_pointwise_setup(plan, n, &set.tables), 0) << at;
            ASSERT_EQ(plan.kind, 1u) << at;
            const auto* ring = dynamic_cast<const TableFFT_Transform*>(plan.ring);
            ASSERT_NE(ring, nullptr) << at << ": not the table FFT";
            EXPECT_EQ(ring->capacity, 32 * n) << at;
            nb::test::AlignedBuffer scratch(hnt_element_scratch_bytes(n));

            // A gap after each element holds a sentinel.
            const std::vector<ElementCase> cases = element_cases(n, rng);
            const uint64_t stride = n + 3, count = cases.size();
            Words32 x(stride * count, 0xabababab), y = x;
            for (uint64_t i = 0; i < count; i++) {
                std::copy(cases[i].x.begin(), cases[i].x.end(), x.begin() + i * stride);
                std::copy(cases[i].y.begin(), cases[i].y.end(), y.begin() + i * stride);
                x[i * stride + n] = y[i * stride + n] = 0;
            }
            Words32 sq = x;
            hnt_mul_elements(x.data(), y.data(), n, stride, count, scratch.p, plan);
            hnt_sqr_elements(sq.data(), n, stride, count, scratch.p, plan);
            for (uint64_t i = 0; i < count; i++) {
                const auto element = [&](const Words32& w) {
                    return Elem(w.begin() + i * stride, w.begin() + i * stride + n + 1);
                };
                EXPECT_EQ(element(x), cases[i].product) << at << " product " << i;
                EXPECT_EQ(element(sq), cases[i].square) << at << " square " << i;
                EXPECT_TRUE(std::equal(cases[i].y.begin(), cases[i].y.end(), y.begin() + i * stride))
                    << at << ": the second operand changed";
                for (const Words32* w : {&x, &sq})
                    for (uint64_t j = n + 1; j < stride; j++)
                        ASSERT_EQ((*w)[i * stride + j], 0xababababu) << at << ": written past element " << i;
            }
        }
    });
}

uint64_t residue32(const Words32& w) { return ref::residue(ref::pack(w.data(), w.size())); }
uint64_t times_mod(uint64_t a, uint64_t b) { return uint64_t((unsigned __int128)a * b % ref::kM61); }

// 16 elements of the build's largest size (k = 4, m = 8n) on the tables a run builds for the table row
// that holds that element: products and squares on 1 and 8 threads.
TEST_F(HntTableFftElements, TheLargestElementThroughTheTransform) {
    std::mt19937_64 rng(2042);
    as_each_build([&](const BuildLevel& b) {
        const hnt_shape_t row = row_of_largest_element(b.build);
        const uint64_t n = hnt_shape_words(row);
        RunTables tables(hnt_shape_capacity(row));
        const HNTParams p = hnt_params_of({4, 8 * n});
        ASSERT_EQ(p.n, n);
        const uint64_t words = p.capacity_bits / 32, la = words / 2 + 1 + rng() % 1000, lb = words - la;
        const Words32 a = hnt_test::random_words(rng, la, false), bw = hnt_test::random_words(rng, lb, false);
        const Words32 half(a.begin(), a.begin() + words / 2), ones_a(la, ~0u), ones_b(lb, ~0u);
        const Words32 ones_half(words / 2, ~0u);
        for (const uint64_t threads : {1u, 8u}) {
            const std::string at = std::string(b.name) + " n " + std::to_string(n) + ", " + std::to_string(threads) +
                                   " threads";
            Words32 got = hnt_test::hnt_product(p, threads, &tables.tables, a, &bw, 0, words);
            EXPECT_EQ(got.back(), 0xdeadbeefu) << at << ": written past the window";
            got.pop_back();
            EXPECT_EQ(residue32(got), times_mod(residue32(a), residue32(bw))) << at << " random product";
            got = hnt_test::hnt_product(p, threads, &tables.tables, half, nullptr, 0, words);
            got.pop_back();
            EXPECT_EQ(residue32(got), times_mod(residue32(half), residue32(half))) << at << " random square";
            got = hnt_test::hnt_product(p, threads, &tables.tables, ones_a, &ones_b, 0, words);
            EXPECT_TRUE(std::equal(got.begin(), got.end() - 1, all_ones_product(la, lb).begin())) << at << " all ones";
            got = hnt_test::hnt_product(p, threads, &tables.tables, ones_half, nullptr, 0, words);
            EXPECT_TRUE(std::equal(got.begin(), got.end() - 1, all_ones_product(words / 2, words / 2).begin()))
                << at << " all ones squared";
        }
    });
}

// Through the in-memory dispatch on 4 threads: the first length above the FFT's row, and the length of
// the row with the largest element among rows up to 2^22 bits (the products of runs of a few million
// digits), against residues modulo 2^61 - 1.
TEST_F(HntTableFftElements, TheDispatchAboveTheFftRow) {
    std::mt19937_64 rng(2043);
    as_each_build([&](const BuildLevel& b) {
        const hnt_shape_t largest = row_of_largest_element(b.build, uint64_t(1) << 22);
        for (const uint64_t L : {nb::this_build().mul.fft_row_c64i + 1, hnt_shape_capacity(largest) / 64}) {
            const std::string at = std::string(b.name) + " " + std::to_string(L) + " words";
            ASSERT_STREQ(conv_lookup_c64i(L).name, "HNT") << at;
            HNTParams shape;
            hnt_select_params(shape, 64 * L);
            EXPECT_GT(shape.n, hnt_karatsuba_max_words()) << at << ": the elements are no table-FFT products";
            RunTables tables(64 * L);
            nb::test::AlignedBuffer scratch(conv_memory_c64i(L, 4, false));
            const uint64_t la = L / 2 + 1 + rng() % 64, lb = L - la;
            const ref::Words A = ref::random_words(rng, la), B = ref::random_words(rng, lb);
            const ref::Words H = ref::random_words(rng, L / 2);
            ref::Words out(L + 1, 7);
            conv_mul_c64i(&tables.tables, out.data(), A.data(), la, B.data(), lb, scratch.p, 4);
            EXPECT_EQ(out[L], 7u) << at << ": written past the product";
            out.pop_back();
            EXPECT_EQ(ref::residue(out), times_mod(ref::residue(A), ref::residue(B))) << at;
            out.assign(L + 1, 7);
            conv_sqr_c64i(&tables.tables, out.data(), H.data(), H.size(), scratch.p, 4);
            out.resize(2 * H.size());
            EXPECT_EQ(ref::residue(out), times_mod(ref::residue(H), ref::residue(H))) << at << " square";
        }
    });
}

}  // namespace
