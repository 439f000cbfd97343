// The inter-pass twiddle rows: every builder against the rows' definition, computed here in exact integers
// from the prime set's primes and roots; the walk and the column advance carrying rows from column to
// column; passes that carry one build over many columns against passes that build each column's own rows;
// and products whose passes carry their rows against the floating-point FFT product.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/test_support/work_dir.h"
#include "support/kernel_fixture.h"
#include "support/vst_fixture.h"
#include "vst/kernels/vst_kernel_reference.h"
#include "vst/vst_passes.h"

using namespace vst_test;
using namespace vst_kernel_test;
using vst_ref::powmod;

namespace {

// The rows need only a prime's roots and tables of a few levels.
const VST_PrimeSet& set_with_levels(int k, int odd, uint64_t levels) {
    static std::mutex lock;
    static std::map<std::array<uint64_t, 3>, std::unique_ptr<ShallowTables>> built;
    std::lock_guard<std::mutex> guard(lock);
    auto& t = built[{uint64_t(k), uint64_t(odd), levels}];
    if (!t) t = std::make_unique<ShallowTables>(k, odd, levels);
    return t->tables.vst_sets[vst_primeset_slot(k, odd)];
}

// One prime of a set in exact integers, from the set record alone.
struct ExactPrime {
    uint64_t p, r, odd, max_log2;
    ExactPrime(const VST_PrimeSet& set, uint64_t i)
        : p(uint64_t(set.record->primes[i])), r(vst_ref::to_u(set.record->roots[i], p)), odd(set.odd),
          max_log2(set.max_log2) {}
    uint64_t root_odd2(uint64_t i) const { return powmod(r, uint64_t(1) << (max_log2 - i), p); }
    uint64_t root_2(uint64_t i) const { return powmod(root_odd2(i), odd, p); }
    uint64_t inv(uint64_t x) const { return powmod(x, p - 2, p); }
};

struct Kind {
    bool inverse, neg;
    const char* name;
};
const Kind kKinds[] = {{false, false, "forward"},
                       {true, false, "inverse"},
                       {false, true, "negacyclic forward"},
                       {true, true, "negacyclic inverse"}};

// A pass of b levels in a transform of 2^a blocks, twiddle index c, range rows for range != 0.
struct Spec {
    uint64_t a, b, c, range;
};

std::string text(const Kind& kind, const Spec& s) {
    return std::string(kind.name) + " a " + std::to_string(s.a) + " b " + std::to_string(s.b) + " c " +
           std::to_string(s.c) + " range " + (s.range == vst_twrows_rewind ? "rewind" : std::to_string(s.range));
}

// Logical row r by definition, modulo p: [s0, s1, the eight running twiddles of s2 and s3]. Cyclic rows:
// x = ω of order odd·2^L, τ = root_2[a]^c, e = r; negacyclic: x = ψ of order odd·2^(L+1), τ = root_2[a+1]^c,
// e = 2r + 1; inverse rows the inverses. s0 = x^(8e), s2|s3 = τ^e·x^(l·e); range rows s1 = σ^e with
// σ = x^(bp·(2^d − 1)), or x^(−bp) for rewinding rows.
std::array<uint64_t, 10> defined_row(const ExactPrime& e, const VST_PrimeSet& set, const Kind& kind, const Spec& s,
                                     uint64_t r) {
    const uint64_t p = e.p, L = s.a + set.block_shift, bp = set.block_points;
    auto dir = [&](uint64_t v) { return kind.inverse ? e.inv(v) : v; };
    const uint64_t x = dir(e.root_odd2(kind.neg ? L + 1 : L));
    const uint64_t tau = powmod(dir(e.root_2(kind.neg ? s.a + 1 : s.a)), s.c, p);
    const uint64_t ex = kind.neg ? 2 * r + 1 : r;
    const uint64_t sigma = s.range == vst_twrows_rewind ? e.inv(powmod(x, bp, p))
                                                         : powmod(x, bp * ((uint64_t(1) << s.range) - 1), p);
    std::array<uint64_t, 10> row{};
    row[0] = powmod(x, 8 * ex, p);
    row[1] = powmod(sigma, ex, p);
    for (uint64_t l = 0; l < 8; l++) row[2 + l] = vst_ref::mulmod(powmod(tau, ex, p), powmod(x, l * ex, p), p);
    return row;
}

// A twiddle-row area of 32-byte alignment, as the passes give the builders.
struct Area {
    Buffer buffer;
    double* rows;
    Area(const VST_PrimeSet& set, uint64_t b)
        : buffer((set.count * 128) << b), rows(static_cast<double*>(buffer.data())) {}
    double* data() { return rows; }
};

Area built_rows(const VST_PrimeSet& set, const Kind& kind, const Spec& s) {
    Area area(set, s.b);
    vst_twrows_t d{};
    vst_twrows_build(d, area.data(), &set, s.a, s.b, s.c, kind.inverse, kind.neg, s.range);
    EXPECT_EQ(d.base, area.data());
    EXPECT_EQ(d.row_log2, s.b);
    EXPECT_EQ(d.prime_count, set.count);
    EXPECT_EQ(d.advance, s.range != 0 ? 1 : 0);
    return area;
}

// Empty when the rows of the area are those of the definition for twiddle index c, else the first
// difference. Plain rows leave s1 alone; the rows are compared modulo p (walked rows are not reduced).
std::string rows_differ(const VST_PrimeSet& set, const Kind& kind, const Spec& s, Area& area,
                        bool check_step_advance) {
    for (uint64_t i = 0; i < set.count; i++) {
        const ExactPrime e(set, i);
        for (uint64_t r = 0; r < (uint64_t(1) << s.b); r++) {
            const std::array<uint64_t, 10> want = defined_row(e, set, kind, s, r);
            const double* row = area.rows + ((i << s.b) + rev(r, s.b)) * 16;
            for (int j = 0; j < 16; j++) {
                const uint64_t w = j < 4 ? want[0] : j < 8 ? want[1] : want[j - 6];
                if (j >= 4 && j < 8 && !check_step_advance) continue;
                if (vst_ref::to_u(row[j], e.p) != w)
                    return "prime " + std::to_string(i) + " row " + std::to_string(r) + " element " +
                           std::to_string(j) + ": " + std::to_string(row[j]) + ", want " + std::to_string(w);
            }
        }
    }
    return "";
}

struct SetCase {
    int k, odd;
};
const SetCase kSets[] = {{4, 1}, {5, 3}, {9, 5}, {7, 7}};

const Spec kSpecs[] = {
    {2, 2, 0, 0},     // the smallest pass: positions 0, 2, 1, 3 hold rows 0, 1, 2, 3
    {6, 3, 0, 0},     // index 0: τ = 1
    {7, 4, 45, 0},    //
    {9, 5, 300, 0},   //
    {6, 2, 5, 2},     // range rows
    {8, 3, 17, 3},    //
    {5, 3, 4, 5},     // 2^d − 1 beyond the order of the cyclic column advance
    {4, 2, 3, 9},     // and of the negacyclic one
    {7, 3, 9, vst_twrows_rewind},
};

TEST(VstTwiddleRows, EveryBuilderGivesTheDefinedRows) {
    for (const SetCase& sc : kSets) {
        const VST_PrimeSet& set = set_with_levels(sc.k, sc.odd, 7);
        for (const Kind& kind : kKinds)
            for (const Spec& s : kSpecs) {
                const std::string where = "k " + std::to_string(sc.k) + " odd " + std::to_string(sc.odd) + " " +
                                          text(kind, s);
                {
                    LevelScope scalar(nullptr);
                    Area area = built_rows(set, kind, s);
                    EXPECT_EQ(rows_differ(set, kind, s, area, s.range != 0), "") << "scalar, " << where;
                }
                for (const Level& lv : kLevels) {
                    if (!lv.runs()) continue;
                    LevelScope scope(&lv);
                    Area area = built_rows(set, kind, s);
                    EXPECT_EQ(rows_differ(set, kind, s, area, s.range != 0), "") << lv.name << ", " << where;
                }
            }
    }
}

TEST(VstTwiddleRows, NamedBuildersAreTheirKinds) {
    const VST_PrimeSet& set = set_with_levels(6, 3, 7);
    const Spec s{6, 3, 5, 2}, zero{6, 3, 0, 0}, plain{6, 3, 5, 0};
    Area area(set, s.b);
    vst_twrows_t d{};
    using Range = void (*)(vst_twrows_t&, double*, const VST_PrimeSet*, uint64_t, uint64_t, uint64_t, uint64_t);
    using Index = void (*)(vst_twrows_t&, double*, const VST_PrimeSet*, uint64_t, uint64_t, uint64_t);
    using Fill = void (*)(vst_twrows_t&, double*, const VST_PrimeSet*, uint64_t, uint64_t);
    const Range ranges[] = {vst_twrows_fwd_range, vst_twrows_inv_range, vst_twrows_neg_fwd_range,
                            vst_twrows_neg_inv_range};
    const Index indexed[] = {vst_twrows_fwd, vst_twrows_inv, vst_twrows_neg_fwd, vst_twrows_neg_inv};
    const Fill fills[] = {vst_twrows_fill_fwd, vst_twrows_fill_inv, vst_twrows_fill_neg_fwd,
                          vst_twrows_fill_neg_inv};
    for (int v = 0; v < 4; v++) {
        ranges[v](d, area.data(), &set, s.a, s.b, s.c, s.range);
        EXPECT_EQ(d.advance, 1);
        EXPECT_EQ(rows_differ(set, kKinds[v], s, area, true), "") << text(kKinds[v], s);
        indexed[v](d, area.data(), &set, plain.a, plain.b, plain.c);
        EXPECT_EQ(d.advance, 0);
        EXPECT_EQ(rows_differ(set, kKinds[v], plain, area, false), "") << text(kKinds[v], plain);
        fills[v](d, area.data(), &set, zero.a, zero.b);
        EXPECT_EQ(rows_differ(set, kKinds[v], zero, area, false), "") << text(kKinds[v], zero);
    }
}

// vst_root_power0 ... 3 against powers taken here in exact integers: every table, c = 0, the top of the
// range and exponents between, for every lane of every group of a 9-prime set (three groups, the last
// with one prime in four lanes).
TEST(VstRootPower, EveryTableGivesThePowerOfItsRow) {
    using Power = void (*)(double (*)[4], const vst_lanes_t*, uint64_t, uint64_t, uint64_t);
    const Power powers[4] = {vst_root_power0, vst_root_power1, vst_root_power2, vst_root_power3};
    for (const SetCase& sc : {SetCase{9, 5}, SetCase{5, 7}, SetCase{4, 1}}) {
        const VST_PrimeSet& set = set_with_levels(sc.k, sc.odd, 7);
        for (int table = 0; table < 4; table++)
            for (uint64_t b : {uint64_t(1), uint64_t(12), uint64_t(set.max_log2)}) {
                const uint64_t top = (uint64_t(1) << b) - 1;
                for (uint64_t c : {uint64_t(0), uint64_t(1), top / 3, top - 1, top}) {
                    double out[3][4];
                    powers[table](out, set.lanes, b, c, set.lane_groups);
                    for (uint64_t g = 0; g < set.lane_groups; g++)
                        for (uint64_t l = 0; l < 4; l++) {
                            const uint64_t i = 4 * g + l < set.count ? 4 * g + l : 4 * g;  // repeated lanes
                            const ExactPrime e(set, i);
                            const uint64_t base = table < 2 ? e.root_odd2(b) : e.root_2(b);
                            const uint64_t want = powmod(table % 2 ? e.inv(base) : base, c, e.p);
                            EXPECT_EQ(vst_ref::to_u(out[g][l], e.p), want)
                                << "table " << table << " k " << sc.k << " b " << b << " c " << c << " lane " << l
                                << " of group " << g;
                            // Reduced: within half a prime.
                            EXPECT_LE(std::abs(out[g][l]), double(e.p / 2)) << "table " << table << " c " << c;
                        }
                }
            }
    }
}

TEST(VstRootPowerDeathTest, AnExponentOfTwoToTheOrderEndsTheProgram) {
    const VST_PrimeSet& set = set_with_levels(6, 3, 7);
    using Power = void (*)(double (*)[4], const vst_lanes_t*, uint64_t, uint64_t, uint64_t);
    const Power powers[4] = {vst_root_power0, vst_root_power1, vst_root_power2, vst_root_power3};
    for (int table = 0; table < 4; table++) {
        double out[3][4];
        EXPECT_EXIT((console_on_stderr(), powers[table](out, set.lanes, 10, uint64_t(1) << 10, set.lane_groups)),
                    ::testing::ExitedWithCode(1), "Invalid Function Parameters:")
            << "table " << table;
    }
}

// Walks every pair of rows over one block (the passes' last-level butterflies), then advances range rows.
void walk_one_column(const VST_PrimeSet& set, const vst_twrows_t& d, bool inverse) {
    std::vector<double> x(set.block_points, 0.0), y(set.block_points, 0.0);
    for (uint64_t i = 0; i < set.count; i++)
        for (uint64_t q = 0; q < (uint64_t(1) << d.row_log2); q += 2) {
            double* rows = d.base + ((i << d.row_log2) + q) * 16;
            (inverse ? vst_bf2_twwalk_dit : vst_bf2_twwalk_dif)(&set.primes[i], x.data(), y.data(), rows);
        }
    if (d.advance) vst_twrows_advance(d, &set);
}

TEST(VstTwiddleRows, AColumnsWalkAndAdvanceLeaveTheRowsOfTheNextIndex) {
    // Plain rows move on by one column, range rows by 2^d, rewinding rows come back to their column.
    for (const SetCase& sc : {SetCase{4, 1}, SetCase{8, 7}}) {
        const VST_PrimeSet& set = set_with_levels(sc.k, sc.odd, 7);
        for (const Kind& kind : kKinds)
            for (const Spec& s : kSpecs) {
                Area area = built_rows(set, kind, s);
                vst_twrows_t d{area.data(), s.b, set.count, uint8_t(s.range != 0)};
                Spec next = s;
                for (int column = 1; column <= 3; column++) {
                    walk_one_column(set, d, kind.inverse);
                    next.c += s.range == 0 ? 1 : s.range == vst_twrows_rewind ? 0 : uint64_t(1) << s.range;
                    EXPECT_EQ(rows_differ(set, kind, next, area, s.range != 0), "")
                        << "k " << sc.k << " odd " << sc.odd << " " << text(kind, s) << ", after column " << column;
                }
            }
    }
}

TEST(VstTwiddleRowsDeathTest, APassOfOneLevelEndsTheProgram) {
    const VST_PrimeSet& set = set_with_levels(4, 1, 7);
    Area area(set, 1);
    vst_twrows_t d{};
    EXPECT_EXIT((console_on_stderr(), vst_twrows_fwd(d, area.data(), &set, 5, 1, 0)), ::testing::ExitedWithCode(1),
                "Invalid Function Parameters:");
}

// Per-thread work areas of the passes.
struct Work {
    Buffer row_work, block_area, rows;
    vst_work_t w;
    Work(const VST_PrimeSet& set, uint64_t threads)
        : row_work(threads * set.row_work_vectors * 32), block_area(threads * set.thread_stride_bytes),
          rows(threads * set.row_count * 128) {
        w = vst_work_t{static_cast<double*>(row_work.data()), static_cast<uint64_t*>(block_area.data()),
                       static_cast<double*>(rows.data()), threads};
    }
};

// Blocks of packed balanced residues, prime b % k in block b.
std::vector<uint64_t> random_packed(const VST_PrimeSet& set, uint64_t blocks, std::mt19937_64& rng) {
    const uint64_t pv = set.packed_vectors * 4;
    std::vector<uint64_t> out(blocks * set.count * pv);
    std::vector<double> v(set.block_points);
    for (uint64_t b = 0; b < blocks * set.count; b++) {
        const vst_prime_t* ctx = &set.primes[b % set.count];
        vst_ref::fill_random(v.data(), v.size(), uint64_t(ctx->p), rng);
        vst_pack(ctx, out.data() + b * pv, v.data(), set.block_vectors);
    }
    return out;
}

// A reader whose blocks start `offset` blocks into another's: column c's blocks of a whole pass seen as
// the blocks of a run of one column.
struct OffsetReader : VST_PointReader {
    const VST_PointReader* base = nullptr;
    uint64_t offset = 0;
    void load_block(double* row, uint64_t block, uint64_t* pieces) const override {
        base->load_block(row, block + offset, pieces);
    }
};

enum class Pass { Input, InputNeg, Forward, Inverse };

struct PassCase {
    Pass pass;
    uint64_t first, count, shift;
};

// The pass over the run's columns on `threads` threads; with `one_by_one` every column as a run of its
// own, so that its rows are built for it alone.
std::vector<uint64_t> run_pass(const VST_PrimeSet& set, const PassCase& pc, uint64_t threads, bool one_by_one,
                               const VST_PointReader* reader, const std::vector<uint64_t>& data) {
    const uint64_t A = 12, B = 3, block_words = set.packed_vectors * 4 * set.count;
    Work work(set, threads);
    Buffer T(data.size() * 8);
    uint64_t* t = static_cast<uint64_t*>(T.data());
    std::copy(data.begin(), data.end(), t);
    const bool neg = pc.pass == Pass::InputNeg;
    const uint64_t n = one_by_one ? pc.count : 1;
    for (uint64_t i = 0; i < n; i++) {
        const vst_column_run run = one_by_one
                                       ? vst_column_run{A, B, pc.first + (i << pc.shift), 1, pc.count, 0}
                                       : vst_column_run{A, B, pc.first, pc.count, pc.count, pc.shift};
        uint64_t* at = t + (one_by_one ? i * block_words : 0);
        OffsetReader shifted;
        shifted.set = &set;
        shifted.base = reader;
        shifted.offset = one_by_one ? i : 0;
        switch (pc.pass) {
            case Pass::Input:
            case Pass::InputNeg: vst_input_run(&set, &shifted, run, work.w, at, neg); break;
            case Pass::Forward: vst_fwd_column_run(&set, run, work.w, at); break;
            case Pass::Inverse: vst_inv_column_run(&set, run, work.w, at); break;
        }
    }
    return std::vector<uint64_t>(t, t + data.size());
}

TEST(VstCarriedRows, PassesGiveTheBitsOfRowsBuiltForEachColumn) {
    // Packed residues are balanced, so the same transform has the same bits however its twiddles were
    // carried. 24 columns: stretches of uneven length on 3 and 8 threads.
    const VST_PrimeSet& set = set_with_levels(5, 3, 7);
    std::mt19937_64 rng(31);
    const uint64_t blocks = 24 << 3;
    const std::vector<uint64_t> data = random_packed(set, blocks, rng);
    const auto words = random_words(rng, blocks * set.block_points * 24 * (set.count - 1) / 32);
    alignas(VST_PointReader) unsigned char storage[sizeof(VST_PointReader)];
    const VST_PointReader* reader = vst_make_point_reader(&set, storage, words.data(), words.size() - 7);
    const PassCase cases[] = {{Pass::Input, 0, 24, 0},   {Pass::InputNeg, 0, 24, 0}, {Pass::Forward, 40, 24, 0},
                              {Pass::Inverse, 40, 24, 0}, {Pass::Input, 3, 24, 2},    {Pass::InputNeg, 5, 24, 1},
                              {Pass::Forward, 1, 24, 3},  {Pass::Inverse, 7, 24, 2}};
    const char* names[] = {"input", "negacyclic input", "forward columns", "inverse columns"};
    for (const PassCase& pc : cases) {
        const std::vector<uint64_t> want = run_pass(set, pc, 1, true, reader, data);
        ASSERT_NE(want, data);
        for (uint64_t threads : {1, 3, 8})
            for (bool scalar : {true, false}) {
                std::unique_ptr<LevelScope> scope(scalar ? new LevelScope(nullptr) : nullptr);
                EXPECT_TRUE(run_pass(set, pc, threads, false, reader, data) == want)
                    << names[int(pc.pass)] << " from index " << pc.first << " shift " << pc.shift << " on "
                    << threads << " threads, " << (scalar ? "scalar" : "this build's leaves");
            }
    }
}

// The output pass shares whole columns only between threads: a shifted run (the sub-columns of a split
// column, which go through one thread whole) has no carry-slot order across threads, so it is refused
// instead of written in some order.
TEST(VstCarriedRowsDeathTest, AShiftedRunToTheParallelOutputEndsTheProgram) {
    const VST_PrimeSet& set = set_with_levels(5, 3, 7);
    Work work(set, 3);
    for (bool neg : {false, true})
        EXPECT_EXIT((console_on_stderr(), vst_output_run(&set, nullptr, vst_column_run{12, 3, 3, 24, 24, 2}, work.w,
                                                         nullptr, neg, 1)),
                    ::testing::ExitedWithCode(1), "Invalid Function Parameters:")
            << (neg ? "negacyclic" : "cyclic");
}

// Products whose input and output passes and split rows carry their rows over many columns, one thread
// carrying them over a whole pass and several threads over uneven stretches, cyclic and negacyclic (the
// half-length product), against the floating-point FFT product.
struct ProductCase {
    int k, odd;
    uint64_t levels;  // level count of the tables: few levels, many columns per pass
    int64_t L;
    uint64_t threads;
};

class VstCarriedRowsProducts : public ::testing::TestWithParam<ProductCase> {};

TEST_P(VstCarriedRowsProducts, ProductAndHalfLengthProductEqualTheFftProduct) {
    const ProductCase c = GetParam();
    const ShallowTables tables(c.k, c.odd, c.levels);
    VST_Transform t(row(c.k, c.odd, c.L), c.threads, &tables.tables);
    ASSERT_GE(uint64_t(1) << (t.outer_levels - t.input_levels), 16u) << "too few columns per pass";
    std::mt19937_64 rng(uint64_t(c.L * 17 + c.threads));
    const uint64_t words = t.capacity_bits / 32;
    const auto a = random_words(rng, words / 2 + 3), b = random_words(rng, words / 2 - 3);
    Buffer scratch(t.operand_bytes * 5 / 2 + t.scratch_bytes);
    std::vector<uint32_t> out(a.size() + b.size());
    t.mul(out.data(), a.data(), a.size(), b.data(), b.size(), scratch.data());
    EXPECT_EQ(out, fft_product(a, b));
    const auto x = random_words(rng, words - 9), y = random_words(rng, words + 9);
    std::vector<uint32_t> full(x.size() + y.size());
    t.CRT_mulp(full.data(), 0, full.size(), x.data(), x.size(), y.data(), y.size(), scratch.data());
    EXPECT_EQ(full, fft_product(x, y));
}

// The deepest: 2^10 blocks with a level budget of 3, 128 columns per input and output pass and rows split
// into column passes and sub-rows.
INSTANTIATE_TEST_SUITE_P(Passes, VstCarriedRowsProducts,
                         ::testing::Values(ProductCase{4, 1, 5, 16, 1}, ProductCase{4, 1, 5, 16, 3},
                                           ProductCase{6, 5, 7, 13, 8}, ProductCase{9, 7, 7, 13, 5}),
                         [](const auto& info) {
                             const ProductCase& c = info.param;
                             return "k" + std::to_string(c.k) + "_odd" + std::to_string(c.odd) + "_L" +
                                    std::to_string(c.L) + "_t" + std::to_string(c.threads);
                         });

}  // namespace
