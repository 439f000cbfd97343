// Radix-4 and radix-8 step kernels, in place and moving blocks between the shared and the working array:
// compositions of forward steps against direct transforms (per-word: the leading levels of one long
// transform; per-row: a transform at every point position), inverse after forward giving 4 or 8 times the
// input, first-position kernels equal to the general ones, load/store kernels equal to their in-place twins,
// untouched blocks and spare vectors kept, vector forms equal to the scalar form of their layout.
#include <gtest/gtest.h>

#include <string>

#include "ntt/ntt64_kernels.h"
#include "ntt/test/support/ntt_test_support.h"

namespace {

using namespace ntt_test;

// With 5 levels a step spans at most 2^5 = 32 blocks, and kBlocks is sized for that: the widest
// placements below put radix-4 blocks 8 apart, ending at block 24, and radix-8 blocks 4 apart,
// ending at block 28.
constexpr uint64_t kRows = 5;  // records with per-row levels 1 .. 5 and per-word levels up to block_shift + 5
constexpr uint64_t kBlocks = uint64_t(1) << kRows;
// A kernel that stores past the points of a working block changes this value, which the tests then
// see when they compare spare vectors.
constexpr uint64_t kSentinel = 0x0DDBA11C0FFEE000ull;

// Word steps act as levels of one long transform running through all points of the blocks, Row
// steps as a separate transform across the blocks at each point position. First is Row with pos
// fixed at 0, so its kernels take no pos argument.
enum class Scheme { Word, Row, First };
const char* name(Scheme s) { return s == Scheme::Word ? "word" : s == Scheme::Row ? "row" : "first"; }

// One step kernel of the running set: radix 2^bits, direction, scheme; moving: the load/store form.
struct StepCall {
    // The index into the kernel arrays is bits - 2, so 2 selects entry 0 (radix 4) and 3 selects
    // entry 1 (radix 8); a smaller value would index before the array.
    int bits;
    bool forward;
    Scheme scheme;
    bool moving;
    std::string label() const {
        return std::string(moving ? (forward ? "load " : "store ") : "") + (forward ? "dif" : "dit") +
               std::to_string(1 << bits) + " " + name(scheme);
    }
    // Looks the kernels up at call time, so a ScopedNtt alive around the call decides which set
    // runs. In-place calls ignore plan, shared and ss, which is why callers may pass nullptr and 0
    // for the last two. First calls ignore pos, so callers keep it at 0. The pointers address the
    // step's first block, and ws and ss are distances in blocks.
    void operator()(const ntt64_plan_t& plan, const ntt64_prime_t& r, uint64_t* work, uint64_t ws, uint64_t* shared,
                    uint64_t ss, uint64_t level, uint64_t pos) const {
        const NttKernelSet& k = ntt64_kernels();
        const int i = bits - 2;
        if (moving) {
            if (scheme == Scheme::First) {
                (forward ? k.load_cols_dif_first : k.store_cols_dit_first)[i](&plan, &r, work, ws, shared, ss, level);
            } else {
                // Direction fixes the flow of data: a forward move loads, reading shared and
                // writing work, while an inverse move stores, reading work and writing shared.
                const auto* f = scheme == Scheme::Word ? (forward ? k.load_dif : k.store_dit)
                                                       : (forward ? k.load_cols_dif : k.store_cols_dit);
                f[i](&plan, &r, work, ws, shared, ss, level, pos);
            }
        } else if (scheme == Scheme::First) {
            (forward ? k.cols_dif_first : k.cols_dit_first)[i](&r, work, ws, level);
        } else {
            const auto* f = scheme == Scheme::Word ? (forward ? k.dif : k.dit) : (forward ? k.cols_dif : k.cols_dit);
            f[i](&r, work, ws, level, pos);
        }
    }
};

// A record of prime 0, a plan of its set for the strides, a working and a shared array of 2^5 blocks.
class StepFixture {
public:
    // Construct this after the ScopedNtt of the form under test, as the tests here do: the offsets
    // below use the lanes and strides of this plan and fit only kernels that work on the same
    // layout.
    explicit StepFixture(const ntt64_prime_set_t& set) : rec(set, 0, kRows) {
        plan.init(set, kRows);
        W = plan.lanes;
    }
    Record rec;
    ntt64_plan_t plan;
    uint64_t W;

    uint64_t p() const { return rec->prime; }
    uint64_t points() const { return rec->block_points; }
    // Strides count vectors, so W turns them into words: with W = 4 and a stride of 10, say, point
    // 5 of block 3 is word 3 * 10 * 4 + 5 = 125. A j from points() to points() + W - 1 addresses
    // the spare vector, for which work_stride has to leave room.
    uint64_t work_at(uint64_t block, uint64_t j) const { return (block * plan.work_stride) * W + j; }
    uint64_t shared_at(uint64_t block, uint64_t j) const { return (block * plan.shared_stride) * W + j; }
    Words work_array() const { return Words(kBlocks * plan.work_stride * W); }
    Words shared_array() const { return Words(kBlocks * plan.shared_stride * W); }
    // Random points below `bound` in every block, the sentinel in the spare vectors.
    void fill_work(Words& w, std::mt19937_64& rng, uint64_t bound) const {
        // Draws from rng in block and point order, so equal seeds, bounds and layouts give equal
        // arrays; the comparison of vector and scalar forms depends on that.
        for (uint64_t b = 0; b < kBlocks; ++b) {
            for (uint64_t j = 0; j < points(); ++j) w[work_at(b, j)] = rng() % bound;
            for (uint64_t l = 0; l < W; ++l) w[work_at(b, points() + l)] = kSentinel;
        }
    }
};

// Steps exercised: (level, pos, work_step) with pos < q = 2^(level - bits), blocks i·work_step apart.
struct Placement {
    uint64_t level, pos, step;
};
// Each entry must keep pos < q and the last block, (R - 1) * step, below kBlocks. For radix 4, {5,
// 5, 8} has q = 2^3 = 8 and touches blocks 0, 8, 16 and 24. The step need not equal q, as {5, 0,
// 1} shows with q = 8 and adjacent blocks.
std::vector<Placement> placements(int bits) {
    if (bits == 2) return {{2, 0, 1}, {3, 1, 2}, {4, 3, 4}, {5, 5, 8}, {5, 0, 1}};
    return {{3, 0, 1}, {4, 1, 2}, {5, 3, 4}, {5, 2, 1}};
}

// The inverse returns lazily reduced values below 2p, so points of the step get a range check and
// a comparison modulo p, while all other words must match bit for bit.
TEST(NttSteps, InverseAfterForwardGivesRTimesTheInputAndLeavesTheRest) {
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        for (const ntt64_prime_set_t* s : all_sets()) {
            StepFixture fx(*s);
            std::mt19937_64 rng(kSeed);
            for (int bits : {2, 3})
                for (Scheme sc : {Scheme::Word, Scheme::Row, Scheme::First})
                    for (const Placement& pl : placements(bits)) {
                        // The first-position kernels have no pos argument, so a placement with
                        // another pos would silently repeat position 0.
                        if (sc == Scheme::First && pl.pos != 0) continue;
                        const StepCall fwd{bits, true, sc, false}, inv{bits, false, sc, false};
                        SCOPED_TRACE(f.name + " odd " + std::to_string(s->odd) + " " + fwd.label() + " level " +
                                     std::to_string(pl.level));
                        Words w = fx.work_array();
                        fx.fill_work(w, rng, fx.p());
                        const std::vector<uint64_t> before = w.copy();
                        // The step starts at block 0 even when pos is not 0: the address chooses
                        // the blocks, level and pos are passed separately. The inverse must get
                        // the same level and pos as the forward step, or the two do not cancel.
                        fwd(fx.plan, *fx.rec, w.data(), pl.step, nullptr, 0, pl.level, pl.pos);
                        inv(fx.plan, *fx.rec, w.data(), pl.step, nullptr, 0, pl.level, pl.pos);
                        const uint64_t R = uint64_t(1) << bits;
                        for (uint64_t b = 0; b < kBlocks; ++b) {
                            // With radix 4 and step 8, blocks 0, 8, 16 and 24 are in the step and
                            // block 5 fails the first condition. With step 1, block 4 fails the
                            // second, since 4 / 1 is not below R = 4.
                            const bool in_step = b % pl.step == 0 && b / pl.step < R;
                            for (uint64_t j = 0; j < fx.points() + fx.W; ++j) {
                                const uint64_t at = fx.work_at(b, j), x = before[at];
                                // Covers the blocks outside the step and the spare vectors of all
                                // blocks, including those the step works on.
                                if (!in_step || j >= fx.points()) {
                                    ASSERT_EQ(w[at], x) << "block " << b << " word " << j;
                                } else {
                                    ASSERT_LT(w[at], 2 * fx.p());
                                    ASSERT_EQ(w[at] % fx.p(), mulmod(R, x, fx.p())) << "block " << b << " point " << j;
                                }
                            }
                        }
                    }
        }
    }
}

TEST(NttSteps, FirstPositionKernelsEqualThePerRowKernelsAtPositionZero) {
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        StepFixture fx(ntt64_set5);
        std::mt19937_64 rng(kSeed + 1);
        for (int bits : {2, 3})
            for (bool forward : {true, false})
                for (bool moving : {false, true}) {
                    const StepCall first{bits, forward, Scheme::First, moving}, row{bits, forward, Scheme::Row, moving};
                    SCOPED_TRACE(f.name + " " + first.label());
                    Words a = fx.work_array(), b = fx.work_array(), sa = fx.shared_array(), sb = fx.shared_array();
                    // Forward steps are fed residues below p and inverse steps values below 2p,
                    // the range in which an inverse step itself leaves its results.
                    fx.fill_work(a, rng, forward ? fx.p() : 2 * fx.p());
                    for (uint64_t i = 0; i < a.size(); ++i) b[i] = a[i];
                    // Both shared arrays need equal contents in both directions: a load reads
                    // them, and a store leaves the blocks outside its step as they were, which the
                    // full comparison below includes.
                    for (uint64_t i = 0; i < sa.size(); ++i) sa[i] = sb[i] = rng() % fx.p();
                    // Working blocks lie 2 apart and shared blocks 1 apart, so a kernel that mixed
                    // up the two steps would use the wrong blocks.
                    first(fx.plan, *fx.rec, a.data(), 2, sa.data(), 1, kRows, 0);
                    row(fx.plan, *fx.rec, b.data(), 2, sb.data(), 1, kRows, 0);
                    EXPECT_EQ(a.copy(), b.copy());
                    EXPECT_EQ(sa.copy(), sb.copy());
                }
    }
}

// Per-row steps at every point position: the length-16 transform (two radix-4 passes) and the length-8
// one (one radix-8 step), output k in block bitrev(k).
TEST(NttSteps, PerRowStepsTransformEveryPointPosition) {
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        for (const ntt64_prime_set_t* s : all_sets()) {
            StepFixture fx(*s);
            SCOPED_TRACE(f.name + " odd " + std::to_string(s->odd));
            std::mt19937_64 rng(kSeed + 2);
            for (int bits : {4, 3}) {
                Words w = fx.work_array();
                fx.fill_work(w, rng, fx.p());
                const std::vector<uint64_t> x = w.copy();
                if (bits == 4) {
                    // At level 4 a radix-4 step has q = 2^(4 - 2) = 4, so position c covers blocks
                    // c, c + 4, c + 8 and c + 12. The second pass works within each group 4g to 4g
                    // + 3 at level 2, where q = 1 leaves only position 0 and the first-position
                    // kernel applies. It reads what the first pass wrote, so the order is fixed.
                    for (uint64_t c = 0; c < 4; ++c)
                        ntt64_cols_dif4(fx.rec.get(), w.data() + fx.work_at(c, 0), 4, 4, c);
                    for (uint64_t g = 0; g < 4; ++g)
                        ntt64_cols_dif4_first(fx.rec.get(), w.data() + fx.work_at(4 * g, 0), 1, 2);
                } else {
                    ntt64_cols_dif8(fx.rec.get(), w.data(), 1, 3, 0);
                }
                // dft reduces its exponents modulo n, so root has to satisfy root^n = 1; the table
                // is indexed by the logarithm of the length.
                const uint64_t n = uint64_t(1) << bits, root = fx.rec->pow2_roots_fwd[bits].value;
                for (uint64_t j = 0; j < fx.points(); ++j) {
                    std::vector<uint64_t> column(n);
                    for (uint64_t b = 0; b < n; ++b) column[b] = x[fx.work_at(b, j)];
                    // For n = 16, output k = 1 is looked up in block 8, and for n = 8, output 3 in
                    // block 6. The comparison does no reduction, so forward results must be the
                    // residues themselves and not merely congruent to them.
                    const std::vector<uint64_t> X = dft(column, root, fx.p());
                    for (uint64_t k = 0; k < n; ++k)
                        ASSERT_EQ(w[fx.work_at(bitrev(k, bits), j)], X[k]) << "position " << j << " k " << k;
                }
            }
        }
    }
}

// Per-word steps: the leading levels of the transform of block_points·2^L points (L = 4: two radix-4
// passes; L = 3: one radix-8 step); the length-block_points transform of block b with root w^(2^L) then
// gives X[bitrev(b) + 2^L·k].
TEST(NttSteps, PerWordStepsAreTheLeadingLevelsOfOneTransform) {
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        for (const ntt64_prime_set_t* s : all_sets()) {
            StepFixture fx(*s);
            SCOPED_TRACE(f.name + " odd " + std::to_string(s->odd));
            std::mt19937_64 rng(kSeed + 3);
            for (int bits : {4, 3}) {
                Words w = fx.work_array();
                fx.fill_work(w, rng, fx.p());
                const uint64_t n = uint64_t(1) << bits, bp = fx.points(), p = fx.p();
                // Packs the points without the spare vectors, so b * bp + j is the index in the
                // long input. The copy has to be taken before the steps, which overwrite w.
                std::vector<uint64_t> x(n * bp);
                for (uint64_t b = 0; b < n; ++b)
                    for (uint64_t j = 0; j < bp; ++j) x[b * bp + j] = w[fx.work_at(b, j)];
                if (bits == 4) {
                    for (uint64_t c = 0; c < 4; ++c) ntt64_dif4(fx.rec.get(), w.data() + fx.work_at(c, 0), 4, 4, c);
                    for (uint64_t g = 0; g < 4; ++g) ntt64_dif4(fx.rec.get(), w.data() + fx.work_at(4 * g, 0), 1, 2, 0);
                } else {
                    ntt64_dif8(fx.rec.get(), w.data(), 1, 3, 0);
                }
                // Levels count from single points here: block_shift levels lie inside a block and
                // the steps add bits more, hence the sum as index. Raising the root to the power n
                // leaves the root for the transforms that remain inside each block.
                const uint64_t root = fx.rec->roots_fwd[fx.rec->block_shift + bits].value;
                const uint64_t block_root = powmod(root, n, p);
                // For n = 8, block 3 has bitrev(3) = 6, so its own frequency k = 1 must equal
                // frequency 6 + 8 * 1 = 14 of the long transform.
                for (uint64_t b = 0; b < n; ++b) {
                    std::vector<uint64_t> blk(bp);
                    for (uint64_t j = 0; j < bp; ++j) blk[j] = w[fx.work_at(b, j)];
                    // Every block, a few of its frequencies (the long transform is quadratic to work out).
                    for (uint64_t k : {uint64_t(0), uint64_t(1), bp / 2 + 1, bp - 1, rng() % bp})
                        ASSERT_EQ(dft_at(blk, block_root, p, k), dft_at(x, root, p, bitrev(b, bits) + n * k))
                            << b << " " << k;
                }
            }
        }
    }
}

// Load kernels: the in-place step on the shared blocks, results in the working blocks, the shared array
// unchanged; store kernels: the in-place step's results in the shared blocks. Working and shared steps differ.
TEST(NttSteps, LoadAndStoreKernelsEqualTheirInPlaceTwins) {
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        for (const ntt64_prime_set_t* s : {&ntt64_set1, &test_set7()}) {
            StepFixture fx(*s);
            std::mt19937_64 rng(kSeed + 4);
            for (int bits : {2, 3})
                for (bool forward : {true, false})
                    for (Scheme sc : {Scheme::Word, Scheme::Row, Scheme::First}) {
                        const StepCall moving{bits, forward, sc, true}, twin{bits, forward, sc, false};
                        SCOPED_TRACE(f.name + " odd " + std::to_string(s->odd) + " " + moving.label());
                        // At level 5, radix 4 has q = 8 and uses pos 7, so its working blocks are
                        // 7, 15, 23 and 31; radix 8 has q = 4 and uses pos 3, also ending at block
                        // 31, the last one. Shared blocks are 0 to R - 1 in both cases.
                        const uint64_t R = uint64_t(1) << bits, level = kRows, q = uint64_t(1) << (level - bits);
                        const uint64_t pos = sc == Scheme::First ? 0 : q - 1, bound = forward ? fx.p() : 2 * fx.p();
                        Words work = fx.work_array(), twin_work = fx.work_array(), shared = fx.shared_array();
                        fx.fill_work(work, rng, bound);
                        for (uint64_t i = 0; i < shared.size(); ++i) shared[i] = rng() % bound;
                        // The twin works on the blocks the moving kernel reads: shared ones for a load.
                        for (uint64_t i = 0; i < R; ++i)
                            for (uint64_t j = 0; j < fx.points(); ++j)
                                twin_work[fx.work_at(pos + i * q, j)] =
                                    forward ? shared[fx.shared_at(i, j)] : work[fx.work_at(pos + i * q, j)];
                        const std::vector<uint64_t> shared_before = shared.copy();
                        // The position is given twice on purpose: as the offset of the first
                        // working block and as the argument pos. The shared pointer has no such
                        // offset.
                        moving(fx.plan, *fx.rec, work.data() + fx.work_at(pos, 0), q, shared.data(), 1, level, pos);
                        twin(fx.plan, *fx.rec, twin_work.data() + fx.work_at(pos, 0), q, nullptr, 0, level, pos);
                        for (uint64_t i = 0; i < R; ++i)
                            for (uint64_t j = 0; j < fx.points(); ++j) {
                                // The twin leaves its results in the working layout for both
                                // directions, so only the other side of the comparison changes:
                                // work after a load, shared after a store.
                                const uint64_t want = twin_work[fx.work_at(pos + i * q, j)];
                                if (forward) ASSERT_EQ(work[fx.work_at(pos + i * q, j)], want) << i << " " << j;
                                else ASSERT_EQ(shared[fx.shared_at(i, j)], want) << i << " " << j;
                            }
                        if (forward) {
                            EXPECT_EQ(shared.copy(), shared_before);
                        }
                        for (uint64_t b = 0; b < kBlocks; ++b)
                            for (uint64_t l = 0; l < fx.W; ++l)
                                ASSERT_EQ(work[fx.work_at(b, fx.points() + l)], kSentinel);
                    }
        }
    }
}

TEST(NttSteps, LoadThenStoreGivesRTimesTheSharedBlocks) {
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        StepFixture fx(ntt64_set3);
        std::mt19937_64 rng(kSeed + 5);
        for (int bits : {2, 3})
            for (Scheme sc : {Scheme::Word, Scheme::Row, Scheme::First}) {
                const StepCall load{bits, true, sc, true}, store{bits, false, sc, true};
                SCOPED_TRACE(f.name + " " + load.label());
                Words work = fx.work_array(), shared = fx.shared_array();
                for (uint64_t i = 0; i < shared.size(); ++i) shared[i] = rng() % fx.p();
                const std::vector<uint64_t> x = shared.copy();
                const uint64_t R = uint64_t(1) << bits;
                // level = bits makes q = 1, so pos 0 is the only position and suits all three
                // schemes. Working step 3 puts the radix-8 blocks at 0, 3, up to 21, within the 32
                // available. The store then overwrites the input, which is why x was copied first.
                load(fx.plan, *fx.rec, work.data(), 3, shared.data(), 1, bits, 0);
                store(fx.plan, *fx.rec, work.data(), 3, shared.data(), 1, bits, 0);
                for (uint64_t i = 0; i < R; ++i)
                    for (uint64_t j = 0; j < fx.points(); ++j) {
                        const uint64_t at = fx.shared_at(i, j);
                        ASSERT_LT(shared[at], 2 * fx.p());
                        ASSERT_EQ(shared[at] % fx.p(), mulmod(R, x[at], fx.p()));
                    }
            }
    }
}

TEST(NttSteps, ZerosStayZeroForwardAndComeBackAsZeroThenPInverse) {
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        StepFixture fx(ntt64_set5);
        for (int bits : {2, 3})
            for (Scheme sc : {Scheme::Word, Scheme::Row}) {
                // Words come zeroed and fill_work is not called, so the spare vectors hold zero
                // too and the loop over w.size() may demand zero everywhere.
                Words w = fx.work_array();
                const uint64_t R = uint64_t(1) << bits;
                StepCall{bits, true, sc, false}(fx.plan, *fx.rec, w.data(), 1, nullptr, 0, bits, 0);
                for (uint64_t i = 0; i < w.size(); ++i) ASSERT_EQ(w[i], 0u);
                StepCall{bits, false, sc, false}(fx.plan, *fx.rec, w.data(), 1, nullptr, 0, bits, 0);
                // Pins the exact representative: p is congruent to 0 and allowed by the 2p bound.
                // For radix 4, blocks 0 and 1 must hold 0 and blocks 2 and 3 must hold p, so code
                // that needs residues still has to reduce after an inverse step.
                for (uint64_t b = 0; b < R; ++b)
                    for (uint64_t j = 0; j < fx.points(); ++j) ASSERT_EQ(w[fx.work_at(b, j)], b < R / 2 ? 0 : fx.p());
            }
    }
}

TEST(NttSteps, VectorFormsEqualTheScalarFormOfTheirLayout) {
    for (const Form& f : forms()) {
        // Forms without a reference are scalar forms themselves and have nothing to be compared
        // with.
        if (!f.reference) continue;
        for (const ntt64_prime_set_t* s : {&ntt64_set1, &ntt64_set3, &ntt64_set5, &test_set7()})
            for (int bits : {2, 3})
                for (bool forward : {true, false})
                    for (Scheme sc : {Scheme::Word, Scheme::Row, Scheme::First})
                        for (bool moving : {false, true}) {
                            const StepCall call{bits, forward, sc, moving};
                            SCOPED_TRACE(f.name + " odd " + std::to_string(s->odd) + " " + call.label());
                            std::vector<uint64_t> out[2][2];
                            // Side 0 runs the form and side 1 its reference. Fixture, arrays and
                            // generator are rebuilt under each set, and the equal seed gives both
                            // sides the same input. Each ScopedNtt ends before the next one is
                            // installed.
                            for (int side = 0; side < 2; ++side) {
                                ScopedNtt ntt(side ? *f.reference : *f.set);
                                StepFixture fx(*s);
                                std::mt19937_64 rng(kSeed + 6);
                                Words w = fx.work_array(), sh = fx.shared_array();
                                fx.fill_work(w, rng, forward ? fx.p() : 2 * fx.p());
                                for (uint64_t i = 0; i < sh.size(); ++i)
                                    sh[i] = rng() % (forward ? fx.p() : 2 * fx.p());
                                const uint64_t pos = sc == Scheme::First ? 0 : 1;
                                // Level 4 gives q = 4 for radix 4 and q = 2 for radix 8, so pos 1
                                // is valid for both. The last blocks touched are 1 + 7 * 2 = 15 in
                                // work and 7 * 3 = 21 in shared.
                                call(fx.plan, *fx.rec, w.data() + fx.work_at(pos, 0), 2, sh.data(), 3, kRows - 1, pos);
                                out[side][0] = w.copy();
                                out[side][1] = sh.copy();
                            }
                            // Words are compared unreduced, so a vector form must produce the same
                            // lazy representative as the scalar one, not just the same residue.
                            EXPECT_EQ(out[0][0], out[1][0]);
                            EXPECT_EQ(out[0][1], out[1][1]);
                        }
    }
}

}  // namespace
