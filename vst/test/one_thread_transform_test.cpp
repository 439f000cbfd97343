// Products on one thread above the FFT's row of the length table: the FFT serves them where the
// computation's twiddle tables reach the length and the scratch holds its larger work area, else the
// VST does, as it does for every product on more threads. The words are checked against the same pairs
// on two threads (the VST) and against the residues modulo 2^61 - 1 of the operands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bignum/convolution.h"
#include "bignum/exact_float.h"
#include "bignum/test/support/exact_number.h"
#include "bignum/test/support/ref_arith.h"
#include "bignum/transform_helper.h"
#include "fft/fft_transform.h"
#include "fft/fft_twiddles.h"
#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/test_build.h"
#include "vst/vst_tables.h"
#include "vst/vst_transform.h"

namespace {

using nb::test::AlignedBuffer;
using bignum_test::Exact;
using bignum_test::make_exact;
using ref::Words;

// The largest one-thread FFT product, in 64-bit words.
constexpr uint64_t kReach = fft_one_thread_max_bits / 64;

class OneThreadTransforms : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        register_fft_engines();
        register_vst_engines();
    }

    static constexpr uint64_t kBits = uint64_t(1) << 23;
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    AlignedBuffer table_buffer{twiddle_tables_bytes(kBits)};
    TwiddleTables tables{};
    uint64_t scratch_bytes = 64ull << 20;
    AlignedBuffer scratch{scratch_bytes};

    void SetUp() override { build_twiddle_tables(tables, table_buffer.bytes(), kBits); }

    MulParams params(uint64_t threads, uint64_t bytes) const { return {&tables, scratch.p, bytes, threads}; }
    std::string chosen(const MulParams& mp, uint64_t n) const {
        return TransformHelper(mp, n).transform()->name();
    }
    // What a product of n words needs: the probe reports the table's own transform.
    uint64_t table_need(uint64_t n) const {
        return TransformHelper({&tables, nullptr, UINT64_MAX, 1}, n).needed_bytes();
    }
    uint64_t fft_need(uint64_t n) const {
        alignas(64) unsigned char storage[TransformHelper::kStorageBytes];
        const ConvolutionTransform* f = conv_get_one_thread_fft_c64i(storage, n, &tables);
        return f == nullptr ? 0 : 2 * f->operand_bytes + f->scratch_bytes;
    }
};

Words words_of(const ExactFloatR& x) { return Words(x.T, x.T + x.L); }

TEST_F(OneThreadTransforms, FftWhereTablesAndScratchAllowElseVst) {
    EXPECT_EQ(tables.fft_bits, fft_one_thread_max_bits);
    int fft_larger = 0;
    for (uint64_t n : {uint64_t(12000), uint64_t(40000), kReach}) {
        SCOPED_TRACE(::testing::Message() << "n " << n);
        EXPECT_EQ(chosen(params(1, scratch_bytes), n), "FFT");
        EXPECT_EQ(chosen(params(2, scratch_bytes), n), "VST");
        EXPECT_EQ(TransformHelper({&tables, nullptr, UINT64_MAX, 1}, n).transform()->name(), std::string("VST"));
        const uint64_t vst = table_need(n), fft = fft_need(n);
        EXPECT_EQ(chosen(params(1, fft), n), "FFT");
        // Scratch sized for the table's transform, as every caller's is: where that is short of the FFT's
        // need, the VST keeps the product.
        if (fft > vst) {
            fft_larger++;
            EXPECT_EQ(chosen(params(1, vst), n), "VST");
            EXPECT_EQ(chosen(params(1, fft - 1), n), "VST");
        }
    }
    EXPECT_GT(fft_larger, 0);
    EXPECT_EQ(fft_need(kReach + 1), 0u);
    EXPECT_EQ(chosen(params(1, scratch_bytes), kReach + 1), "VST");
    // Tables planned for a smaller computation do not reach the length.
    AlignedBuffer small_buffer{twiddle_tables_bytes(2000000)};
    TwiddleTables small{};
    build_twiddle_tables(small, small_buffer.bytes(), 2000000);
    EXPECT_EQ(small.fft_bits, 2000000u);
    EXPECT_EQ(TransformHelper({&small, scratch.p, scratch_bytes, 1}, 40000).transform()->name(), std::string("VST"));
}

// Pairs whose two products fall in one transform, in neighbouring ones (the longer serves both) and far
// apart, in the FFT's range and across its top: on one thread, and on two to four threads, where both
// products fit the one-thread FFT in half of the scratch, side by side on one thread each. Each against the
// same pair on eight threads (the VST) and the residues of the operands.
TEST_F(OneThreadTransforms, ExactPairsMatchTheVstAndTheResidues) {
    std::mt19937_64 rng(53);
    struct Case {
        uint64_t la, lb, ld;
    };
    for (Case c : {Case{6000, 7000, 6000}, Case{15000, 16000, 17500}, Case{9000, 3000, 30000},
                   Case{30000, 30000, 27000}, Case{33000, 32000, 33500}}) {
        Exact a = make_exact(ref::random_words(rng, c.la, true), -3), b = make_exact(ref::random_words(rng, c.lb), 2);
        Exact d = make_exact(ref::random_words(rng, c.ld, true), 0);
        Exact x8(c.la + c.lb + 4), y8(c.ld + c.lb + 4);
        TransformHelper::set_mul2_exactR(params(8, scratch_bytes), x8.f, y8.f, a.f, b.f, d.f, -1);
        EXPECT_EQ(x8.f.check_hash(), 0u);
        EXPECT_EQ(y8.f.check_hash(), 0u);
        for (uint64_t threads : {1, 2, 3, 4}) {
            SCOPED_TRACE(::testing::Message() << "La " << c.la << " Lb " << c.lb << " Ld " << c.ld << " threads "
                                              << threads);
            const bool split = TransformHelper::splits_pair(params(threads, scratch_bytes), c.la + c.lb, c.ld + c.lb);
            EXPECT_EQ(split, threads > 1 && c.la + c.lb <= kReach && c.ld + c.lb <= kReach);
            Exact x(c.la + c.lb + 4), y(c.ld + c.lb + 4);
            TransformHelper::set_mul2_exactR(params(threads, scratch_bytes), x.f, y.f, a.f, b.f, d.f, -1);
            EXPECT_EQ(words_of(x.f), words_of(x8.f));
            EXPECT_EQ(words_of(y.f), words_of(y8.f));
            EXPECT_EQ(x.f.exp, x8.f.exp);
            EXPECT_EQ(y.f.exp, y8.f.exp);
        }
    }
}

// The steps of a pair split over two threads: A (overwritten at operands_read()) and B are transformed for
// both products before either is written, and nothing of X is written before before_write().
TEST_F(OneThreadTransforms, SplitPairTransformsEveryOperandBeforeWriting) {
    std::mt19937_64 rng(59);
    const uint64_t la = 9000, lb = 8000, ld = 9500;
    ASSERT_TRUE(TransformHelper::splits_pair(params(2, scratch_bytes), la + lb, ld + lb));
    Exact a = make_exact(ref::random_words(rng, la), 0), b = make_exact(ref::random_words(rng, lb), 0);
    Exact d = make_exact(ref::random_words(rng, ld), 0);
    const Words ab = ref::mul(words_of(a.f), words_of(b.f)), db = ref::mul(words_of(d.f), words_of(b.f));
    Exact x(la + lb + 2), y(ld + lb + 2);
    std::fill(x.f.base, x.f.base + la + lb + 2, 0x5a5a5a5a5a5a5a5aull);
    std::fill(y.f.base, y.f.base + ld + lb + 2, 0x5a5a5a5a5a5a5a5aull);
    struct Steps : PairSteps {
        Exact *a, *b, *x, *y;
        int calls = 0;
        bool outputs_untouched = false;
        void operands_read() override {
            calls++;
            std::fill(a->f.T, a->f.T + a->f.L, ~uint64_t(0));
        }
        void before_write() override {
            calls++;
            auto untouched = [](const Exact* e) {
                return std::all_of(e->buf.begin(), e->buf.end() - 1, [](uint64_t w) { return w == 0x5a5a5a5a5a5a5a5aull; });
            };
            outputs_untouched = untouched(x) && untouched(y);
            // B is spent for both products: writing over it now changes neither.
            std::fill(b->f.T, b->f.T + b->f.L, uint64_t(0));
        }
    } steps;
    steps.a = &a, steps.b = &b, steps.x = &x, steps.y = &y;
    TransformHelper::set_mul2_exactR(params(2, scratch_bytes), x.f, y.f, a.f, b.f, d.f, 0, &steps);
    EXPECT_EQ(steps.calls, 2);
    EXPECT_TRUE(steps.outputs_untouched);
    EXPECT_EQ(ref::trim(words_of(x.f)), ab);
    EXPECT_EQ(ref::trim(words_of(y.f)), db);
}

}  // namespace
