// The transform object through the "FFT" descriptors of the SSE3, SSE4.1 and AVX builds: products and
// squares of every row the tables route to it (32- and 64-bit words, random and all-ones operands)
// against schoolbook products, or their residues modulo 2^61 − 1 past a few thousand words; windows
// against the full product; 1, 2 and 8 threads; ring products against a reduction modulo 2^capacity + 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <thread>

#include "bignum/bigfloat.h"
#include "bignum/convolution.h"
#include "bignum/convolution_descriptors.h"
#include "fft/fft_size_table.h"
#include "fft/fft_transform.h"
#include "fft_table/test/tfft_test_support.h"
#include "fft_table/tfft_size_table.h"
#include "fft_table/tfft_transform.h"
#include "fft_table/tfft_variants.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "vst/vst_tables.h"

namespace {

using namespace tfft_test;
using ref::Words;

// Products of up to this many 64-bit words are checked word for word against schoolbook.
constexpr uint64_t kSchoolbookWords = 3000;

class TableFftProducts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { register_table_fft_engines(); }
};

// The computation's shared tables for products up to `bits`, as a run builds them.
struct SharedTables {
    nb::test::AlignedBuffer buffer;
    TwiddleTables tables{};
    explicit SharedTables(uint64_t bits) : buffer(twiddle_tables_bytes(bits)) {
        build_twiddle_tables(tables, buffer.bytes(), bits);
    }
};

Words all_ones(uint64_t n) { return Words(n, ~uint64_t(0)); }

template <typename Word>
std::vector<Word> as_words(const Words& w, uint64_t n) {
    std::vector<Word> out(n, 0);
    for (uint64_t i = 0; i < n; i++) {
        const uint64_t bit = i * sizeof(Word) * 8;
        if (bit / 64 < w.size()) out[i] = Word(w[bit / 64] >> (bit % 64));
    }
    return out;
}

// out = A·B (or A² when B is empty) through the dispatch, in words of Word.
template <typename Word>
Words dispatch_product(const TwiddleTables* t, const Words& A, const Words& B, uint64_t threads) {
    constexpr uint64_t per = 8 / sizeof(Word);
    const auto a = as_words<Word>(A, A.size() * per), b = as_words<Word>(B, B.size() * per);
    const uint64_t n = a.size() + (B.empty() ? a.size() : b.size());
    std::vector<Word> out(n + 1, Word(0x5A));
    nb::test::AlignedBuffer scratch(sizeof(Word) == 8 ? conv_memory_c64i(n, threads, false)
                                                      : conv_memory_c32i(n, threads, false));
    if constexpr (sizeof(Word) == 8) {
        if (B.empty())
            conv_sqr_c64i(t, out.data(), a.data(), a.size(), scratch.p, threads);
        else
            conv_mul_c64i(t, out.data(), a.data(), a.size(), b.data(), b.size(), scratch.p, threads);
    } else {
        if (B.empty())
            conv_sqr_c32i(t, out.data(), a.data(), a.size(), scratch.p, threads);
        else
            conv_mul_c32i(t, out.data(), a.data(), a.size(), b.data(), b.size(), scratch.p, threads);
    }
    EXPECT_EQ(out[n], Word(0x5A)) << "written past the product";
    return ref::pack(out.data(), n);
}

::testing::AssertionResult matches(const Words& got, const Words& A, const Words& B) {
    const Words& b = B.empty() ? A : B;
    if (A.size() + b.size() <= kSchoolbookWords) {
        if (ref::trim(got) == ref::mul(A, b)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "differs from the schoolbook product";
    }
    const uint64_t want = uint64_t((unsigned __int128)ref::residue(A) * ref::residue(b) % ref::kM61);
    if (ref::residue(got) == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "residue modulo 2^61-1 differs";
}

// Every row of the build's tables between the Karatsuba row and the cap, at its shortest and longest
// product; squares and products, both word sizes, random and all-ones operands.
TEST_F(TableFftProducts, EveryRoutedRowAgainstTheReference) {
    std::mt19937_64 rng(31);
    for (const BuildLevel& b : kBuilds) {
        if (!b.runs()) continue;
        AsBuild as(b);
        const uint64_t cap = tfft_variant()->cap_bits;
        SharedTables shared(cap);
        const uint64_t first = conv_table_c64i()[0].max_length + 1;  // 64-bit words past the BKT row
        const tfft_size_tables_t& rows = tfft_size_tables();
        uint64_t below = 0;
        for (uint64_t i = 0; i < rows.plain_rows && below < cap; i++) {
            const uint64_t lo = std::max(first, below / 64 + 1), hi = std::min(rows.plain[i].capacity, cap) / 64;
            below = rows.plain[i].capacity;
            if (hi < lo) continue;
            for (const uint64_t n : {lo, hi}) {
                const uint64_t la = n / 2 + n % 2, lb = n / 2;
                for (const bool ones : {false, true}) {
                    const Words A = ones ? all_ones(la) : ref::random_words(rng, la);
                    const Words B = ones ? all_ones(lb) : ref::random_words(rng, lb, true);
                    const Words S = ones ? all_ones(n / 2) : ref::random_words(rng, n / 2);
                    const std::string at = std::string(b.name) + " row a=" + std::to_string(rows.plain[i].size_param) +
                                           " n=" + std::to_string(n) + (ones ? " ones" : "");
                    EXPECT_TRUE(matches(dispatch_product<uint64_t>(&shared.tables, A, B, 1), A, B)) << at;
                    EXPECT_TRUE(matches(dispatch_product<uint32_t>(&shared.tables, A, B, 1), A, B)) << at << " c32i";
                    EXPECT_TRUE(matches(dispatch_product<uint64_t>(&shared.tables, S, {}, 1), S, {}))
                        << at << " square";
                    EXPECT_TRUE(matches(dispatch_product<uint32_t>(&shared.tables, S, {}, 1), S, {}))
                        << at << " square c32i";
                }
            }
        }
    }
}

// Unbalanced operands and lengths around the first FFT row, against schoolbook.
TEST_F(TableFftProducts, UnbalancedOperandsAndTheKaratsubaBoundary) {
    std::mt19937_64 rng(32);
    for (const BuildLevel& b : kBuilds) {
        if (!b.runs()) continue;
        AsBuild as(b);
        SharedTables shared(200000);
        const uint64_t first = conv_table_c64i()[0].max_length + 1;
        for (const auto& [la, lb] :
             {std::pair<uint64_t, uint64_t>{first - 1, 1}, {1, first + 5}, {3, 700}, {1500, 17}}) {
            const Words A = ref::random_words(rng, la), B = ref::random_words(rng, lb);
            EXPECT_TRUE(matches(dispatch_product<uint64_t>(&shared.tables, A, B, 1), A, B))
                << b.name << " " << la << "x" << lb;
            EXPECT_TRUE(matches(dispatch_product<uint32_t>(&shared.tables, A, B, 1), A, B))
                << b.name << " " << la << "x" << lb;
        }
    }
}

// Windows through the transform object and through the dispatch equal the slices of the full product;
// a window starting above 0 writes exactly its words.
TEST_F(TableFftProducts, WindowsAreSlicesOfTheFullProduct) {
    std::mt19937_64 rng(33);
    for (const BuildLevel& b : kBuilds) {
        if (!b.runs()) continue;
        AsBuild as(b);
        SharedTables shared(300000);
        for (int iter = 0; iter < 12; iter++) {
            const uint64_t la = 60 + rng() % 900, lb = 60 + rng() % 900;
            const Words A = ref::random_words(rng, la), B = ref::random_words(rng, lb);
            const Words full = ref::mul(A, B), square = ref::mul(A, A);
            const uint64_t start = rng() % (la + lb - 1), end = start + 1 + rng() % (la + lb - start);
            const auto a32 = as_words<uint32_t>(A, 2 * la), b32 = as_words<uint32_t>(B, 2 * lb);
            TableFFT_Transform t(64 * (la + lb), &shared.tables);
            nb::test::AlignedBuffer scratch(t.scratch_bytes + 2 * t.operand_bytes);
            std::vector<uint32_t> out(2 * (end - start) + 2, 0x77);
            t.mul_window(out.data(), 2 * start, 2 * end, a32.data(), 2 * la, b32.data(), 2 * lb, scratch.p);
            EXPECT_EQ(ref::trim(ref::pack(out.data(), 2 * (end - start))), ref::trim(ref::slice(full, start, end)))
                << b.name << " [" << start << ", " << end << ")";
            EXPECT_EQ(out[2 * (end - start)], 0x77u);
            const uint64_t s2 = rng() % (2 * la - 1), e2 = s2 + 1 + rng() % (2 * la - s2);
            TableFFT_Transform ts(128 * la, &shared.tables);
            nb::test::AlignedBuffer sscratch(ts.scratch_bytes + 2 * ts.operand_bytes);
            std::vector<uint64_t> sq(e2 - s2 + 1, 0x77);
            ts.sqr_window(sq.data(), s2, e2, A.data(), la, sscratch.p);
            EXPECT_EQ(ref::trim(Words(sq.begin(), sq.end() - 1)), ref::trim(ref::slice(square, s2, e2))) << b.name;
            EXPECT_EQ(sq.back(), 0x77u);
            // The dispatch first drops operand words that cannot reach the window, so its lowest word may
            // lie up to two units low.
            std::vector<uint64_t> dw(la + lb - start);
            nb::test::AlignedBuffer ds(conv_memory_c64i(la + lb, 1, false));
            conv_mul_window_c64i(&shared.tables, dw.data(), start, la + lb, A.data(), la, B.data(), lb, ds.p, 1);
            const Words want = ref::slice(full, start, la + lb);
            ASSERT_LE(ref::cmp(dw, want), 0) << b.name;
            EXPECT_LE(ref::cmp(ref::sub(want, dw), Words{2}), 0) << b.name;
        }
    }
}

// A zero-length operand and the boundary of the low-half forward (32·L = (N/2)·bits takes the full one).
TEST_F(TableFftProducts, ForwardOfEmptyAndHalfLengthOperands) {
    std::mt19937_64 rng(34);
    for (const BuildLevel& b : kBuilds) {
        if (!b.runs()) continue;
        AsBuild as(b);
        TwiddleSet set(1344);
        TableFFT_Transform t(1344, &set.tables);  // 64 points of 21 bits: half the pieces hold 21 words
        ASSERT_EQ(t.points * uint64_t(t.bits) / 2, 21u * 32);
        nb::test::AlignedBuffer scratch(t.scratch_bytes + 2 * t.operand_bytes);
        for (uint64_t L : {20u, 21u}) {
            const Words32 A = random32(L, rng), B = random32(42 - L, rng);
            Words32 out(42, 1);
            t.mul(out.data(), A.data(), L, B.data(), 42 - L, scratch.p);
            EXPECT_EQ(out, schoolbook32(A, B, 42)) << b.name << " L " << L;
        }
        nb::test::AlignedBuffer T1(t.operand_bytes), T2(t.operand_bytes);
        const Words32 B = random32(21, rng);
        t.forward(T1.p, static_cast<const uint32_t*>(nullptr), 0, scratch.p);
        t.forward(T2.p, B.data(), 21, scratch.p);
        Words32 out(42, 9);
        t.inverse_fmul(T1.p, T2.p, out.data(), 0, 42, scratch.p);
        EXPECT_EQ(out, Words32(42, 0)) << b.name;
    }
}

TEST_F(TableFftProducts, OneTwoAndEightThreadsGiveTheSameWords) {
    std::mt19937_64 rng(35);
    for (const BuildLevel& b : kBuilds) {
        if (!b.runs()) continue;
        AsBuild as(b);
        SharedTables shared(tfft_variant()->cap_bits);
        const uint64_t n = tfft_variant()->cap_bits / 64;
        const Words A = ref::random_words(rng, n / 2), B = ref::random_words(rng, n - n / 2);
        const Words one = dispatch_product<uint64_t>(&shared.tables, A, B, 1);
        EXPECT_TRUE(matches(one, A, B)) << b.name;
        for (uint64_t threads : {2u, 8u})
            EXPECT_EQ(dispatch_product<uint64_t>(&shared.tables, A, B, threads), one) << b.name;

        // Eight threads on one transform object and one twiddle set, each with its own buffers.
        TableFFT_Transform t(64 * n, &shared.tables);
        std::vector<Words> results(8);
        std::vector<std::thread> workers;
        for (int i = 0; i < 8; i++) {
            workers.emplace_back([&, i] {
                nb::test::AlignedBuffer scratch(t.scratch_bytes + 2 * t.operand_bytes);
                std::vector<uint64_t> out(n);
                t.mul(out.data(), A.data(), A.size(), B.data(), B.size(), scratch.p);
                results[i] = ref::trim(out);
            });
        }
        for (auto& w : workers) w.join();
        for (const Words& r : results) EXPECT_EQ(r, one) << b.name;
    }
}

// ---- Ring products ----

// (a·b) mod 2^(32L) + 1 from the schoolbook product, as L words and the flag of the value 2^(32L).
std::pair<Words32, uint32_t> ring_reference(const Words32& a, const Words32& b) {
    const uint64_t L = a.size();
    const Words32 p = schoolbook32(a, b, 2 * L);
    // low − high, adding 2^(32L) + 1 when it goes negative.
    Words32 r(L);
    int64_t borrow = 0;
    for (uint64_t i = 0; i < L; i++) {
        const int64_t d = int64_t(p[i]) - int64_t(p[L + i]) - borrow;
        r[i] = uint32_t(d);
        borrow = d < 0;
    }
    if (!borrow) return {r, 0};
    // r + 2^(32L) + 1: add 1; a carry out of the top cancels the borrow.
    uint64_t c = 1;
    for (uint64_t i = 0; i < L && c; i++) {
        const uint64_t s = uint64_t(r[i]) + c;
        r[i] = uint32_t(s);
        c = s >> 32;
    }
    // No carry: the value is r + 2^(32L) + 1 − 2^(32L) … except when r was 2^(32L) − 1: then 2^(32L).
    if (c) return {Words32(L, 0), 1};
    return {r, 0};
}

TEST_F(TableFftProducts, RingProductsAgainstTheReduction) {
    std::mt19937_64 rng(36);
    for (const BuildLevel& b : kBuilds) {
        if (!b.runs()) continue;
        AsBuild as(b);
        const uint64_t max_bits = 1u << 17;
        TwiddleSet set(1344, max_bits);
        const tfft_size_tables_t& rows = tfft_size_tables();
        const ConvolutionEngine& engine = build_convolution().c64i.fft.get();
        for (uint64_t i = 0; i < rows.exact_rows && rows.exact[i].capacity <= max_bits; i += 1 + i / 40) {
            const uint64_t cap = rows.exact[i].capacity;
            if (cap % 32) continue;
            const uint64_t L = cap / 32;
            alignas(64) unsigned char storage[ConvolutionEngine::kRingStorage];
            EXPECT_EQ(engine.make_ring_transform(&set.tables, nullptr, cap), nullptr);
            RingConvolutionTransform* t = engine.make_ring_transform(&set.tables, storage, cap);
            ASSERT_EQ(static_cast<TableFFT_Transform*>(t)->capacity, cap);
            // The work area of a ring product: N·20 bytes.
            nb::test::AlignedBuffer work(t->scratch_bytes + 2 * t->operand_bytes);
            EXPECT_EQ(t->scratch_bytes + 2 * t->operand_bytes, cap / rows.exact[i].bits * 20);
            const Words32 ones(L, ~0u);
            for (int c = 0; c < 3; c++) {
                const Words32 x = c == 2 ? ones : random32(L, rng), y = c == 2 ? ones : random32(L, rng);
                Words32 p = x;
                uint32_t flag = t->mul_ring(p.data(), y.data(), L, work.p);
                auto want = ring_reference(x, y);
                EXPECT_EQ(p, want.first) << b.name << " capacity " << cap;
                EXPECT_EQ(flag, want.second) << b.name << " capacity " << cap;
                p = x;
                flag = t->sqr_ring(p.data(), L, work.p);
                want = ring_reference(x, x);
                EXPECT_EQ(p, want.first) << b.name << " square, capacity " << cap;
                EXPECT_EQ(flag, want.second) << b.name << " square, capacity " << cap;
            }
            // 2^(capacity/2) squared and by itself: −1, the flag; by 1: unchanged; 1 squared: 1.
            Words32 half(L, 0), one(L, 0);
            half[L / 2] = L % 2 ? 0x10000u : 1u;
            one[0] = 1;
            Words32 p = half;
            EXPECT_EQ(t->sqr_ring(p.data(), L, work.p), 1u) << cap;
            EXPECT_EQ(p, Words32(L, 0));
            p = half;
            EXPECT_EQ(t->mul_ring(p.data(), half.data(), L, work.p), 1u) << cap;
            const Words32 x = random32(L, rng);
            p = x;
            EXPECT_EQ(t->mul_ring(p.data(), one.data(), L, work.p), 0u);
            EXPECT_EQ(p, x);
            p = one;
            EXPECT_EQ(t->sqr_ring(p.data(), L, work.p), 0u);
            EXPECT_EQ(p, one);
            // The 64-bit forms are the 32-bit ones on twice the words.
            if (L % 2 == 0) {
                std::vector<uint64_t> p64(L / 2), q64(L / 2);
                for (auto& v : p64) v = rng();
                for (auto& v : q64) v = rng();
                const Words32 p32 = as_words<uint32_t>(Words(p64), L), q32 = as_words<uint32_t>(Words(q64), L);
                const uint32_t flag = t->mul_ring(p64.data(), q64.data(), L / 2, work.p);
                const auto want64 = ring_reference(p32, q32);
                EXPECT_EQ(as_words<uint32_t>(Words(p64), L), want64.first) << cap;
                EXPECT_EQ(flag, want64.second);
            }
        }
    }
}

// The worst case of every exact row up to 2^19 bits (2^24 with NB_TEST_EFFORT=2): all pieces maximal.
TEST_F(TableFftProducts, EveryExactRowAtItsWorstCase) {
    const char* effort = std::getenv("NB_TEST_EFFORT");
    const uint64_t max_bits = effort && std::atoi(effort) >= 2 ? 1u << 24 : 1u << 19;
    for (const BuildLevel& b : kBuilds) {
        if (!b.runs()) continue;
        AsBuild as(b);
        TwiddleSet set(1344, max_bits);
        const tfft_size_tables_t& rows = tfft_size_tables();
        for (uint64_t i = 0; i < rows.exact_rows && rows.exact[i].capacity <= max_bits; i++) {
            const uint64_t cap = rows.exact[i].capacity;
            if (cap % 32) continue;
            const uint64_t L = cap / 32;
            TableFFT_Transform t;
            t.init_exact(cap);
            t.tables = &set.tables;
            nb::test::AlignedBuffer work(t.scratch_bytes + 2 * t.operand_bytes);
            // (2^cap − 1)^2 ≡ 4 and (2^cap − 1)·(2^cap − 2) ≡ 6 modulo 2^cap + 1.
            Words32 p(L, ~0u), q(L, ~0u);
            q[0] = ~1u;
            EXPECT_EQ(t.sqr_ring(p.data(), L, work.p), 0u) << b.name << " " << cap;
            Words32 four(L, 0), six(L, 0);
            four[0] = 4;
            six[0] = 6;
            EXPECT_EQ(p, four) << b.name << " capacity " << cap << " a " << t.size_param << " bits " << t.bits;
            p.assign(L, ~0u);
            EXPECT_EQ(t.mul_ring(p.data(), q.data(), L, work.p), 0u);
            EXPECT_EQ(p, six) << b.name << " capacity " << cap;
        }
    }
}

// The same seam in the AVX2 build yields that build's FFT transforms, tables included.
TEST_F(TableFftProducts, RingSeamOfTheOtherFftEngine) {
    register_fft_engines();
    nb::test::ScopedBuild avx2(nb::BuildId::AVX2);
    const ConvolutionEngine& engine = build_convolution().c64i.fft.get();
    std::mt19937_64 rng(37);
    const uint64_t element_bits = 1u << 16;
    nb::test::AlignedBuffer buffer(engine.ring_tables_size(1u << 16, element_bits));
    TwiddleTables tables{};
    engine.build_ring_tables(tables, 1u << 16, element_bits, buffer.bytes());
    EXPECT_EQ(tables.buffer, buffer.bytes());
    int checked = 0;
    for (int i = 0; i < fft_exact_size_rows && fft_exact_size_table[i].capacity <= element_bits; i += 7) {
        const uint64_t cap = fft_exact_size_table[i].capacity;
        if (cap % 32) continue;
        alignas(64) unsigned char storage[ConvolutionEngine::kRingStorage];
        RingConvolutionTransform* t = engine.make_ring_transform(&tables, storage, cap);
        ASSERT_NE(dynamic_cast<FFT_Transform*>(t), nullptr);
        nb::test::AlignedBuffer work(t->scratch_bytes + 2 * t->operand_bytes);
        const Words32 x = random32(cap / 32, rng), y = random32(cap / 32, rng);
        Words32 p = x;
        const uint32_t flag = t->mul_ring(p.data(), y.data(), cap / 32, work.p);
        const auto want = ring_reference(x, y);
        EXPECT_EQ(p, want.first) << cap;
        EXPECT_EQ(flag, want.second) << cap;
        checked++;
    }
    EXPECT_GT(checked, 5);
}

TEST_F(TableFftProducts, DescriptorsSizeAndMakeTheTableTransform) {
    for (const BuildLevel& b : kBuilds) {
        AsBuild as(b);
        const auto& fft = build_convolution().c64i.fft;
        // memory = N·20 bytes of the row for words·64 bits: 100 words → 6400 bits → a = 34 (two lanes).
        const TableFFT_Transform t(6400 + 64, nullptr);
        EXPECT_EQ(fft.memory(101, 1), t.points * 20) << b.name;
        EXPECT_EQ(build_convolution().c32i.fft.memory(202, 1), t.points * 20);
        EXPECT_EQ(fft.make_transform(nullptr, nullptr, 101, 1), nullptr);
        alignas(64) unsigned char storage[256];
        ConvolutionTransform* made = fft.make_transform(nullptr, storage, 101, 1);
        ASSERT_NE(dynamic_cast<TableFFT_Transform*>(made), nullptr) << b.name;
        EXPECT_STREQ(made->name(), "FFT");
        EXPECT_EQ(made->length_bits, 6464u);
        // Tables as the descriptor sizes them: the reservation alone.
        TableFFT_TwiddleBuilder want;
        EXPECT_EQ(fft.tables_size(1u << 20), want.reserve(1u << 20));
        // A ring size that is no exact capacity: code -3, also for the length check alone.
        Console::ScopedCapture quiet;
        try {
            fft.get().make_ring_transform(nullptr, nullptr, 449);
            ADD_FAILURE() << "no exception";
        } catch (const nm_exception& e) {
            EXPECT_EQ(e.code, -3);
        }
    }
}

}  // namespace
