// The streamed passes of out-of-core transforms, on a small NTT written from the DFT's definition: a whole
// product through the first, middle, point-wise and last passes on the RAM swap space equals the cyclic
// convolution computed directly, for every buffer size from two chunks up; the pipeline's block counts,
// progress labels, fatal limits and error paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "bignum/convolution_transform.h"
#include "bignum/fpb.h"
#include "bignum/ooc_passes.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/status_line.h"
#include "runtime/test_support/work_dir.h"
#include "storage/test/support/ram_swap.h"
#include "support/toy_ntt.h"

namespace {

struct Shape {
    uint64_t F, g, s, l;  // 2^F elements, first pass g levels, blocks of 2^s, middle passes of at most l
    const char* what;
};
std::ostream& operator<<(std::ostream& o, const Shape& c) { return o << c.what; }

const Shape kShapes[] = {
    {10, 3, 3, 3, "middle levels 4 in two passes"},
    {11, 2, 2, 3, "middle levels 7 in passes of 2, 2, 3"},
    {8, 2, 4, 4, "one middle pass"},
    {6, 2, 4, 4, "no middle pass"},
};

constexpr uint64_t E = 8, kIn = 4, kOut = 8;  // toy element, operand and product bytes

// The least buffer every pass of the shape accepts: two chunks of the widest pass.
uint64_t tight_bytes(const Shape& c) {
    uint64_t b = 2 * (E + kIn) << c.g;
    b = std::max(b, (2 * E) << c.l);
    b = std::max(b, (4 * E) << c.s);
    b = std::max(b, (2 * (E + kOut)) << c.g);
    return b;
}

std::vector<uint32_t> small_words(std::mt19937_64& rng, uint64_t n) {
    std::vector<uint32_t> v(n);
    for (auto& w : v) w = uint32_t(rng() & 0xfffff);
    return v;
}

std::unique_ptr<SwapFile> stored(RamSwapDescriptor& d, const std::vector<uint32_t>& w, const wchar_t* name) {
    auto f = d.create_file(4 * w.size(), name);
    f->write(0, 4 * w.size(), w.data());
    return f;
}

// Forward of each operand, point-wise square (b empty) or product, inverse into product elements
// [ws, we), all through `bytes` of buffer.
std::vector<uint64_t> toy_product(const Shape& c, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                  uint64_t bytes, uint64_t ws, uint64_t we, StatusLine* status = nullptr) {
    RamSwapDescriptor d;
    toy::ToyNtt ops;
    std::vector<char> buffer(bytes);
    const uint64_t n = uint64_t(1) << c.F, it = n >> c.s;
    auto A = stored(d, a, L"a");
    auto Ta = d.create_file(E * n, L"Ta");
    fpb_t::me_forward(ops, SwapView{A.get(), 0}, 4 * a.size(), E, kIn, c.F, c.s, c.g, c.l, Ta.get(), 0,
                      buffer.data(), bytes, 1, status, nullptr);
    if (b.empty()) {
        fpb_t::me_fsqr(ops, E, c.s, it, Ta.get(), 0, Ta.get(), 0, buffer.data(), bytes, 1, status, nullptr);
    } else {
        auto B = stored(d, b, L"b");
        auto Tb = d.create_file(E * n, L"Tb");
        fpb_t::me_forward(ops, SwapView{B.get(), 0}, 4 * b.size(), E, kIn, c.F, c.s, c.g, c.l, Tb.get(), 0,
                          buffer.data(), bytes, 1, status, nullptr);
        fpb_t::me_fmul(ops, E, c.s, it, Ta.get(), 0, Tb.get(), 0, buffer.data(), bytes, 1, status, nullptr);
    }
    auto out = d.create_file(kOut * (we - ws), L"out");
    const uint64_t points = fpb_t::get_buffer_L(c.g, c.F - 1, bytes, 2 * (E + kOut));
    fpb_t::me_inverse(ops, SwapView{out.get(), 0}, kOut * ws, kOut * we, E, kOut, c.F, c.s, c.g, c.l, Ta.get(), 0,
                      buffer.data(), bytes, points, 1, status, nullptr);
    std::vector<uint64_t> r(we - ws);
    out->read(0, kOut * r.size(), r.data());
    return r;
}

class ToyPasses : public ::testing::TestWithParam<Shape> {};

TEST_P(ToyPasses, ProductsEqualTheCyclicConvolutionForEveryBuffer) {
    const Shape c = GetParam();
    const uint64_t n = uint64_t(1) << c.F, tight = tight_bytes(c);
    std::mt19937_64 rng(c.F * 31 + c.g);
    // The second operand is shorter than the transform: the first pass reads zeros beyond it.
    const auto a = small_words(rng, n), b = small_words(rng, n / 2 + 3);
    const auto want_mul = toy::cyclic(a, b, c.F), want_sqr = toy::cyclic(a, a, c.F);
    // Two chunks exactly; a size whose chunks leave a narrower last one; room for everything.
    for (uint64_t bytes : {tight, tight * 3 / 2 + 40, 16 * E * n}) {
        SCOPED_TRACE("buffer " + std::to_string(bytes));
        EXPECT_EQ(toy_product(c, a, b, bytes, 0, n), want_mul);
        EXPECT_EQ(toy_product(c, a, {}, bytes, 0, n), want_sqr);
    }
}

TEST_P(ToyPasses, TheLastPassWritesOnlyTheWindow) {
    const Shape c = GetParam();
    const uint64_t n = uint64_t(1) << c.F;
    std::mt19937_64 rng(c.F);
    const auto a = small_words(rng, n / 2), b = small_words(rng, n / 2);
    const auto want = toy::cyclic(a, b, c.F);
    // A window inside one chunk of columns and one that leaves whole rows out; the result file is exactly
    // the window, so a write outside it would be refused.
    for (auto [ws, we] : {std::pair<uint64_t, uint64_t>{5, n - 3}, {n / 2 + 1, n / 2 + 9}}) {
        const auto got = toy_product(c, a, b, tight_bytes(c) * 2, ws, we);
        EXPECT_EQ(got, std::vector<uint64_t>(want.begin() + ws, want.begin() + we)) << ws << ".." << we;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ToyPasses, ::testing::ValuesIn(kShapes));

// Records the iteration count of every point-wise block and the progress label it ran under.
class Recorder : public toy::ToyNtt {
public:
    StatusLine* status = nullptr;
    std::vector<uint64_t> counts;
    std::vector<std::string> labels;
    void sqr_blocks(uint64_t s, uint64_t count, void* blocks, void* w, uint64_t t, void* ctx) override {
        counts.push_back(count);
        if (status) labels.push_back(status->segments.back().text);
        toy::ToyNtt::sqr_blocks(s, count, blocks, w, t, ctx);
    }
};

// A RAM file that notes the last progress label at every write, and fails from a chosen request on.
class WatchedFile : public RamSwapFile {
public:
    WatchedFile(RamSwapDescriptor* d, uint64_t bytes, StatusLine* s) : RamSwapFile(d, bytes, L"watched", false), status(s) {}
    StatusLine* status;
    std::vector<std::string> write_labels;
    int64_t fail_at = -1;  // request number that throws
    int64_t seen = 0;
    void read(uint64_t o, uint64_t b, void* p) override {
        tick();
        RamSwapFile::read(o, b, p);
    }
    void write(uint64_t o, uint64_t b, const void* p) override {
        tick();
        if (status && !status->segments.empty()) write_labels.push_back(status->segments.back().text);
        RamSwapFile::write(o, b, p);
    }

private:
    void tick() {
        if (seen++ == fail_at) throw_errno_exception(EIO, std::wstring(L"watched"));
    }
};

struct SqrRun {
    std::vector<uint64_t> counts;
    std::vector<std::string> labels, write_labels;
};

// Squares `it` iterations of 2^2 elements in place with a generous buffer.
SqrRun fsqr_blocks(uint64_t it, uint64_t bytes) {
    Console::ScopedCapture quiet;
    RamSwapDescriptor d;
    StatusLine status(false, 200, 1e9);
    Recorder ops;
    ops.status = &status;
    WatchedFile f(&d, E * (it << 2), &status);
    std::vector<uint64_t> zeros(it << 2, 0);
    f.write(0, E * zeros.size(), zeros.data());
    f.write_labels.clear();
    std::vector<char> buffer(bytes);
    fpb_t::me_fsqr(ops, E, 2, it, &f, 0, &f, 0, buffer.data(), bytes, 1, &status, nullptr);
    EXPECT_TRUE(status.segments.empty());
    return {ops.counts, ops.labels, f.write_labels};
}

TEST(PointwisePass, BlocksArePowersOfTwoAtMostHalfTheIterations) {
    EXPECT_EQ(fsqr_blocks(4, 1 << 20).counts, (std::vector<uint64_t>{2, 2}));
    // The last of three blocks has one iteration and is written with its own length (the file ends there).
    EXPECT_EQ(fsqr_blocks(5, 1 << 20).counts, (std::vector<uint64_t>{2, 2, 1}));
    // Exactly two blocks of one iteration fit: one iteration per block.
    EXPECT_EQ(fsqr_blocks(6, 2 * E * 4).counts, std::vector<uint64_t>(6, 1));
}

TEST(PointwisePass, ProgressShowsTheBlockBeingProcessedAndTheLastWrite) {
    const SqrRun r = fsqr_blocks(6, 2 * E * 4);
    ASSERT_EQ(r.labels.size(), 6u);
    for (uint64_t j = 0; j < 6; j++) EXPECT_EQ(r.labels[j], "( " + std::to_string(j) + " / 6 )");
    ASSERT_FALSE(r.write_labels.empty());
    EXPECT_EQ(r.write_labels.back(), "( 6 / 6 )");
    // Block j-1 is written while block j is processed, so "( 6 / 6 )" appears only for the last write.
    EXPECT_EQ(std::count(r.write_labels.begin(), r.write_labels.end(), "( 6 / 6 )"), 1);
}

TEST(PointwisePass, AnIoErrorLeavesAfterTheWorkerWithTheLabelsPopped) {
    Console::ScopedCapture quiet;
    RamSwapDescriptor d;
    StatusLine status(false, 200, 1e9);
    toy::ToyNtt ops;
    WatchedFile f(&d, E * 64, &status);
    f.fail_at = 2;  // the write-back of block 0, while block 1 is processed
    std::vector<char> buffer(2 * E * 4);
    EXPECT_THROW(fpb_t::me_fsqr(ops, E, 2, 16, &f, 0, &f, 0, buffer.data(), buffer.size(), 1, &status, nullptr),
                 nm_exception);
    EXPECT_TRUE(status.segments.empty());
}

class PassLimits : public WorkDirTest {};

TEST_F(PassLimits, TooFewIterationsOrTooSmallABufferEndTheProgram) {
    RamSwapDescriptor d;
    toy::ToyNtt ops;
    auto f = d.create_file(E * 64, L"t");
    std::vector<char> buffer(4096);
    auto run_sqr = [&](uint64_t it, uint64_t bytes) {
        console_on_stderr();
        fpb_t::me_fsqr(ops, E, 2, it, f.get(), 0, f.get(), 0, buffer.data(), bytes, 1, nullptr, nullptr);
    };
    auto run_mul = [&](uint64_t it, uint64_t bytes) {
        console_on_stderr();
        fpb_t::me_fmul(ops, E, 2, it, f.get(), 0, f.get(), 0, buffer.data(), bytes, 1, nullptr, nullptr);
    };
    EXPECT_EXIT(run_sqr(3, 4096), ::testing::ExitedWithCode(1), "fpb_t::me_fsqr\\(\\): Insufficient Iterations");
    EXPECT_EXIT(run_mul(3, 4096), ::testing::ExitedWithCode(1), "fpb_t::me_fmul\\(\\): Insufficient Iterations");
    EXPECT_EXIT(run_sqr(8, 2 * E * 4 - 1), ::testing::ExitedWithCode(1),
                "fpb_t::me_fsqr\\(\\): Buffer is not large enough.");
    EXPECT_EXIT(run_mul(8, 4 * E * 4 - 1), ::testing::ExitedWithCode(1),
                "fpb_t::me_fmul\\(\\): Buffer is not large enough.");
    // A middle pass of 3 levels needs two chunks of 8 elements.
    EXPECT_EXIT((console_on_stderr(), nmd_ooc_forward_pass(ops, E, 6, 3, f.get(), 0, buffer.data(), 2 * E * 8 - 1, 1,
                                                           nullptr, nullptr)),
                ::testing::ExitedWithCode(1), "fpb_t::get_buffer_L\\(\\): Buffer is not large enough.");
    EXPECT_EXIT((console_on_stderr(), fpb_t::get_buffer_k(3, 10, 100, 16)), ::testing::ExitedWithCode(1),
                "fpb_t::get_buffer_k\\(\\): Buffer is not large enough.");
}

TEST(PassSizes, BufferRulesAndPassSplits) {
    EXPECT_EQ(fpb_t::get_buffer_L(3, 10, 1000, 16), 56u);  // 62 rounded down to a multiple of 8
    EXPECT_EQ(fpb_t::get_buffer_L(3, 4, 1000, 16), 16u);   // capped at 2^4
    // The smallest n with unit * 2^(n+1) >= bytes, capped.
    EXPECT_EQ(fpb_t::get_buffer_k(0, 20, 1000, 16), 5u);
    EXPECT_EQ(fpb_t::get_buffer_k(0, 20, 1024, 16), 5u);
    EXPECT_EQ(fpb_t::get_buffer_k(0, 20, 1025, 16), 6u);
    EXPECT_EQ(fpb_t::get_buffer_k(0, 4, 1 << 20, 16), 4u);
    // 7 levels in passes of at most 3: 2, then 5 -> 2, then 3.
    EXPECT_EQ(ooc_pass_levels(7, 3), 2u);
    EXPECT_EQ(ooc_pass_levels(5, 3), 2u);
    EXPECT_EQ(ooc_pass_levels(3, 3), 3u);
    EXPECT_EQ(ooc_pass_levels(1, 3), 2u);
    uint64_t pieces = 0;
    EXPECT_EQ(split_count(100, 0, 30, &pieces), 25u);
    EXPECT_EQ(pieces, 4u);
    EXPECT_EQ(split_count(10, 7, 30, &pieces), 3u);
    EXPECT_EQ(pieces, 1u);
    EXPECT_EQ(split_count(5, 4, 30, nullptr), 2u);
    uint64_t x = 1;
    EXPECT_EQ(clamp_pow2(&x, 5), 0u);
    x = 20;
    EXPECT_EQ(clamp_pow2(&x, 5), 5u);
    EXPECT_EQ(x, 20u);
    x = 40;
    EXPECT_EQ(clamp_pow2(&x, 5), 5u);
    EXPECT_EQ(x, 32u);
}

class FakeTransform : public SwapTransform {
public:
    explicit FakeTransform(uint64_t p) : param(p) {}
    uint64_t param;
    void forward_c32i(SwapFile*, uint64_t, SwapFile*, uint64_t, uint64_t, void*, uint64_t, StatusLine*) override {}
    void pointwise_sqr(SwapFile*, uint64_t, SwapFile*, uint64_t, void*, uint64_t, StatusLine*) override {}
    void pointwise_mul(SwapFile*, uint64_t, SwapFile*, uint64_t, void*, uint64_t, StatusLine*) override {}
    void inverse_c32i(SwapFile*, uint64_t, SwapFile*, uint64_t, uint64_t, uint64_t, void*, uint64_t,
                      StatusLine*) override {}
    bool same_params(const SwapTransform& o) const override {
        return static_cast<const FakeTransform&>(o).param == param;
    }
};
class OtherFake : public FakeTransform {
public:
    using FakeTransform::FakeTransform;
};

TEST(PassSizes, TransformsCombineOnlyWithTheirOwnClassAndParameters) {
    FakeTransform a(1), b(1), c(2);
    OtherFake d(1);
    EXPECT_TRUE(swap_transforms_compatible(&a, &a));
    EXPECT_TRUE(swap_transforms_compatible(&a, &b));
    EXPECT_FALSE(swap_transforms_compatible(&a, &c));
    EXPECT_FALSE(swap_transforms_compatible(&a, &d));
}

}  // namespace
