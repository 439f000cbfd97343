// Walking twiddles: root powers over the packs, the twelve table builders and their holders against powers
// worked out with 128-bit arithmetic; the butterflies and pass drivers against their formulas; a whole
// transform made of a pass driver and the row kernels (the four-step split) against a direct transform and
// a naive convolution; vector forms equal to the scalar form of their layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ntt/ntt64_kernels.h"
#include "ntt/ntt64_twiddles.h"
#include "ntt/test/support/ntt_test_support.h"
#include "runtime/test_support/work_dir.h"

namespace {

using namespace ntt_test;

// A walking record of any lane count, read and written field by field.
struct WalkView {
    // W, the words per vector; it selects between the two record layouts in field().
    uint64_t lanes;
    uint64_t* base;
    // With one lane a record is six consecutive words and scalar_index picks one. Otherwise it is
    // ten vectors of W words and vector_index picks one. For example jump_quot is word 3 with one
    // lane and starts at word 6·2 = 12 with two.
    uint64_t* field(int vector_index, int scalar_index) const {
        return lanes == 1 ? base + scalar_index : base + vector_index * lanes;
    }
    uint64_t* step() const { return field(0, 0); }
    uint64_t* step_quot() const { return field(2, 1); }
    uint64_t* jump() const { return field(4, 2); }
    uint64_t* jump_quot() const { return field(6, 3); }
    uint64_t* cur_even() const { return field(8, 4); }
    uint64_t* cur_odd() const { return field(9, 5); }
    // Walk lane j (j < 2W) of the record.
    uint64_t cur(uint64_t j) const { return j < lanes ? cur_even()[j] : cur_odd()[j - lanes]; }
    // Fills a record by hand but leaves the jump columns as they are. lanes2w holds 2W twiddles,
    // the even vector's first and then the odd vector's. step_value must be below p, or its
    // quotient floor(step·2^64 / p) would not fit in 64 bits.
    void set(uint64_t p, const std::vector<uint64_t>& lanes2w, uint64_t step_value) {
        for (uint64_t l = 0; l < lanes; ++l) {
            step()[l] = step_value;
            step_quot()[l] = uint64_t((u128(step_value) << 64) / p);
            if (lanes > 1) {
                // Vector layouts also keep the step and its quotient with their 32-bit halves
                // exchanged: 0x1111111122222222 is stored as 0x2222222211111111. The one-lane
                // layout has no room for these copies.
                field(1, 0)[l] = step_value << 32 | step_value >> 32;
                field(3, 0)[l] = step_quot()[l] << 32 | step_quot()[l] >> 32;
            }
            cur_even()[l] = lanes2w[l];
            cur_odd()[l] = lanes2w[lanes + l];
        }
    }
};

// Depends on the running kernel set, so sizes and offsets made with it hold only while the same
// ScopedNtt is in force.
uint64_t walk_bytes() { return ntt64_twwalk_bytes(ntt64_kernels().lanes); }

// The twiddle of vector t, lane l of a walk: cur·step^(t/2) with cur of the vector's parity.
uint64_t walked(const WalkView& w, uint64_t t, uint64_t l, uint64_t p) {
    // One step moves a lane on by two vectors, since even and odd vectors have their own starting
    // values. Vector 5, for example, is cur_odd·step^2.
    return mulmod(w.cur((t % 2) * w.lanes + l), powmod(w.step()[l], t / 2, p), p);
}

// Owns a plan together with its tables. Build it after ScopedNtt, because the plan's lanes and
// strides follow the running set.
class PlanFixture {
public:
    PlanFixture(const ntt64_prime_set_t& set, uint64_t row_levels) {
        plan.init(set, row_levels);
        alloc_ntt64_plan(holder_, plan);
    }
    ntt64_plan_t plan;

private:
    TableHolder holder_;
};

// Checks each root power function against a plain modular power for every prime, at small and
// large levels k. The exponents cover both ends of the range 0 to 2^k - 1 and its middle.
TEST(NttWalks, RootPowersOverThePacks) {
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        PlanFixture fx(ntt64_set5, 2);
        const ntt64_plan_t& plan = fx.plan;
        const uint64_t lanes = plan.lanes;
        std::mt19937_64 rng(kSeed);
        using Power = void (*)(const ntt64_pack4_t*, uint64_t, uint64_t, uint64_t, uint64_t*);
        // The order has to match the tables array in the innermost loop: function t raises the
        // roots of table t.
        const Power powers[4] = {ntt64_root_power0, ntt64_root_power1, ntt64_root_power2, ntt64_root_power3};
        for (int t = 0; t < 4; ++t)
            for (uint64_t k : {uint64_t(1), uint64_t(6), uint64_t(20), uint64_t(53)})
                for (uint64_t c : {uint64_t(0), uint64_t(1), uint64_t(1) << (k - 1), (uint64_t(1) << k) - 1,
                                   rng() % (uint64_t(1) << k)}) {
                    // With three primes the result takes 3 words for one lane, and 4 for two or
                    // four lanes.
                    alignas(32) uint64_t out[12];
                    powers[t](plan.packs, plan.groups, k, c, out);
                    for (uint64_t g = 0; g < plan.groups; ++g)
                        for (uint64_t l = 0; l < lanes; ++l) {
                            // Lanes past the last prime repeat their pack's first one.
                            const uint64_t i = lanes * g + l < 3 ? lanes * g + l : lanes * g;
                            // Two lanes: group 1, lane 1 would be prime 3, so it repeats prime 2.
                            // Four lanes: lane 3 repeats prime 0.
                            const ntt64_prime_t& r = plan.primes[i];
                            const ntt64_pair_t* tables[4] = {r.roots_fwd, r.roots_inv, r.pow2_roots_fwd,
                                                             r.pow2_roots_inv};
                            ASSERT_EQ(out[g * lanes + l], powmod(tables[t][k].value, c, r.prime))
                                << f.name << " table " << t << " k " << k << " c " << c;
                        }
                }
    }
}

// Shows two preconditions that end the program with exit code 1: an exponent must be below 2^k,
// and a table needs more than two rows per prime.
TEST(NttWalksDeathTest, ExponentBeyondTheLevelAndTooFewRecordsEndTheProgram) {
    ScopedNtt ntt(reference_set(4));
    PlanFixture fx(ntt64_set1, 2);
    alignas(32) uint64_t out[4];
    // Level 5 allows exponents 0 to 31, so 32 is the first one refused. console_on_stderr() runs
    // inside the child process of the death test, because the expected message is matched against
    // that process's stderr.
    EXPECT_EXIT((console_on_stderr(), ntt64_root_power2(fx.plan.packs, 1, 5, 32, out)), ::testing::ExitedWithCode(1),
                "Invalid Function Parameters:");
    // The size is in bytes and Words counts 8-byte words. The block has room for b = 2, while the
    // call below asks for b = 1, so the refusal is about the row count and not about space.
    Words block(ntt64_twiddles_bytes(fx.plan, 2) / 8);
    auto* head = reinterpret_cast<ntt64_twiddles_t*>(block.data());
    EXPECT_EXIT((console_on_stderr(), ntt64_build_twiddles_fwd(head, block.data() + 4, fx.plan, 2, 1)),
                ::testing::ExitedWithCode(1), "Invalid Function Parameters:");
}

// Picks one of the four kinds of table: inverse takes the inverse of every twiddle, odd gives row
// i the exponent 2i + 1 instead of i.
struct Family {
    bool inverse, odd;
};
struct Cols {
    // Twist: u is the root of order 2^a (2^(a + 1) in the odd family) raised to c, so c = 0 means
    // no twist.
    uint64_t c;
    // Jump selector: 0 writes no jump column, s > 0 gives y = h^(d·(2^s - 1)), and any negative
    // value gives y = h^-d.
    int64_t s;
};

// Row i of prime k: step = h^(G·e), lane j = (h^j·u)^e, jump = y^e, e = i or 2i + 1.
void expect_table(const ntt64_plan_t& plan, const ntt64_twiddles_t& head, uint64_t a, uint64_t b, Family fam, Cols cols,
                  bool jump_written) {
    // G is the number of words one step covers, a pair of vectors. A transform of 2^a rows of d =
    // odd·2^block_shift points has length odd·2^m, so h comes from level m. The odd family takes
    // its roots one level higher.
    const uint64_t lanes = plan.lanes, G = 2 * lanes, d = plan.block_points, m = a + plan.block_shift;
    ASSERT_EQ(head.log2_records, b);
    ASSERT_EQ(head.count, plan.count);
    ASSERT_EQ(head.has_jump, jump_written ? 1 : 0);
    for (uint64_t k = 0; k < plan.count; ++k) {
        const ntt64_prime_t& r = plan.primes[k];
        const uint64_t p = r.prime, level = fam.odd ? m + 1 : m;
        const uint64_t h_fwd = r.roots_fwd[level].value;
        const uint64_t h = fam.inverse ? invmod(h_fwd, p) : h_fwd;
        // Worked out from the forward root first and inverted as a whole afterwards, so that both
        // directions share one formula.
        uint64_t u = powmod(r.pow2_roots_fwd[fam.odd ? a + 1 : a].value, cols.c, p);
        if (fam.inverse) u = invmod(u, p);
        // For s = 2 the exponent is 4d - d = 3d. The negative case ignores the size of s.
        const uint64_t y_fwd = cols.s > 0 ? powmod(h_fwd, (d << cols.s) - d, p) : invmod(powmod(h_fwd, d, p), p);
        const uint64_t y = fam.inverse ? invmod(y_fwd, p) : y_fwd;
        for (uint64_t i = 0; i < uint64_t(1) << b; ++i) {
            const uint64_t e = fam.odd ? 2 * i + 1 : i;
            // Each prime has 2^b records in a row, and its rows are stored in bit-reversed order.
            // With b = 3, row 1 of prime 2 is record 16 + 4 = 20.
            const WalkView w{lanes, reinterpret_cast<uint64_t*>(static_cast<char*>(head.records) +
                                                                ((k << b) + bitrev(i, int(b))) * walk_bytes())};
            const std::string at = "prime " + std::to_string(k) + " row " + std::to_string(i);
            for (uint64_t l = 0; l < lanes; ++l) {
                // Every lane holds the same step, because moving on by G words multiplies each
                // lane's twiddle by h^(G·e).
                ASSERT_EQ(w.step()[l], powmod(h, G * e, p)) << at;
                ASSERT_EQ(w.step_quot()[l], uint64_t((u128(w.step()[l]) << 64) / p)) << at;
                // Without a jump the columns are not part of the result, so nothing is asserted
                // about them here.
                if (jump_written) {
                    ASSERT_EQ(w.jump()[l], powmod(y, e, p)) << at;
                    ASSERT_EQ(w.jump_quot()[l], uint64_t((u128(w.jump()[l]) << 64) / p)) << at;
                }
            }
            // The first G twiddles of the row: j below W lies in the even vector, the rest in the
            // odd one.
            for (uint64_t j = 0; j < G; ++j) ASSERT_EQ(w.cur(j), powmod(mulmod(powmod(h, j, p), u, p), e, p)) << at;
        }
    }
}

// Runs the four allocating builders over twist and jump combinations in every kernel form, and
// recomputes each record from the plan's roots.
TEST(NttWalks, BuildersHoldTheWalkStartsOfEveryRow) {
    const Family families[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    // Jump exponents d·(2^s - 1) must stay below 2^(a + block_shift): odd·(2^s - 1) < 2^a.
    const Cols columns[] = {{0, 0}, {5, 0}, {3, 1}, {7, -1}, {0, 1}};
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        for (const ntt64_prime_set_t* s : {&ntt64_set5, &ntt64_set1}) {
            PlanFixture fx(*s, 3);
            for (const Family& fam : families)
                for (const Cols& cols : columns)
                    for (uint64_t b : {2, 3}) {
                        SCOPED_TRACE(f.name + " odd " + std::to_string(s->odd) + (fam.inverse ? " inv" : " fwd") +
                                     (fam.odd ? " odd family" : "") + " c " + std::to_string(cols.c) + " s " +
                                     std::to_string(cols.s) + " b " + std::to_string(b));
                        // A new holder for each case, so no table is built over an earlier one.
                        TableHolder h;
                        using Alloc =
                            void (*)(TableHolder&, const ntt64_plan_t&, uint64_t, uint64_t, uint64_t, int64_t);
                        const Alloc alloc =
                            fam.odd ? (fam.inverse ? alloc_ntt64_odd_twiddles_inv : alloc_ntt64_odd_twiddles_fwd)
                                    : (fam.inverse ? alloc_ntt64_twiddles_inv : alloc_ntt64_twiddles_fwd);
                        alloc(h, fx.plan, 3, b, cols.c, cols.s);
                        // The block starts with the header, and the records follow 32 bytes later,
                        // as the next assertion checks.
                        const auto& head = *static_cast<ntt64_twiddles_t*>(h.block);
                        ASSERT_EQ(head.records, static_cast<char*>(h.block) + 32);
                        expect_table(fx.plan, head, 3, b, fam, cols, cols.s != 0);
                    }
        }
    }
}

// The plain, twist and jump builders and their fall-backs: has_jump, and jump columns left as they were.
TEST(NttWalks, BuilderFallBacksLeaveTheJumpColumns) {
    ScopedNtt ntt(reference_set(2));
    PlanFixture fx(ntt64_set3, 3);
    const uint64_t bytes = ntt64_twiddles_bytes(fx.plan, 2);
    // Three primes with 4 records of 160 bytes each and the 32-byte header: 3·640 + 32 = 1952
    // bytes. A two-lane record is ten vectors of 16 bytes.
    EXPECT_EQ(bytes, 3 * (160u << 2) + 32);
    Words block(bytes / 8);
    auto* head = reinterpret_cast<ntt64_twiddles_t*>(block.data());
    auto* records = block.data() + 4;
    // Starts at word 4, behind the header, and marks all records so that columns a builder skips
    // can be recognised.
    const auto fill = [&] {
        for (uint64_t i = 4; i < block.size(); ++i) block[i] = 0xABCDEF;
    };
    // Samples one word of the jump column and one of its quotient in the first record.
    const auto jump_untouched = [&] {
        const WalkView w{2, records};
        return w.jump()[0] == 0xABCDEF && w.jump_quot()[1] == 0xABCDEF;
    };
    fill();
    // The jump builder with s = 0 has to act as the twist builder: c = 3 is still applied,
    // has_jump is 0 and the jump columns keep the fill.
    ntt64_build_twiddles_jump_fwd(head, records, fx.plan, 2, 2, 3, 0);
    EXPECT_EQ(head->has_jump, 0);
    EXPECT_TRUE(jump_untouched());
    expect_table(fx.plan, *head, 2, 2, {false, false}, {3, 0}, false);
    fill();
    // The twist builder with c = 0 has to give the plain table, here for the inverse odd family.
    ntt64_build_odd_twiddles_twist_inv(head, records, fx.plan, 2, 2, 0);
    EXPECT_EQ(head->has_jump, 0);
    EXPECT_TRUE(jump_untouched());
    expect_table(fx.plan, *head, 2, 2, {true, true}, {0, 0}, false);
    fill();
    ntt64_build_twiddles_jump_inv(head, records, fx.plan, 2, 2, 0, -5);
    EXPECT_EQ(head->has_jump, 1);
    const WalkView row1{2, records + 2 * 20};  // row 1 sits at position 2; records of 20 words
    // Row 1 is read because its exponent is 1, so its jump is y itself. Row 0 would hold y^0 = 1
    // whatever the selector.
    const uint64_t minus5 = row1.jump()[0];
    ntt64_build_twiddles_jump_inv(head, records, fx.plan, 2, 2, 0, -1);
    EXPECT_EQ(row1.jump()[0], minus5);  // y = h^-d for every negative selector
    EXPECT_NE(minus5, 1u);
}

// Checks the tables against each other instead of against recomputed powers: inverse times forward
// is 1, and the odd family equals the odd rows of a table twice as long.
TEST(NttWalks, InverseTablesHoldInversesAndTheOddFamilyTheOddRows) {
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        // Four row levels, because the wide table below is built for 2^4 rows.
        PlanFixture fx(ntt64_set5, 4);
        TableHolder fwd, inv, odd, wide;
        alloc_ntt64_twiddles_fwd(fwd, fx.plan, 3, 3, 2, 1);
        alloc_ntt64_twiddles_inv(inv, fx.plan, 3, 3, 2, 1);
        alloc_ntt64_odd_twiddles_fwd(odd, fx.plan, 3, 3, 2, 1);
        // With a + 1 = 4 this table uses the same h and u as the odd family with a = 3, which
        // takes its roots one level up. That is why the same c and s give equal records.
        alloc_ntt64_twiddles_fwd(wide, fx.plan, 4, 4, 2, 1);
        const uint64_t lanes = fx.plan.lanes, E = walk_bytes();
        // Finds record pos of prime k behind the 32-byte header; b must be the one the table was
        // built with, since it sets the distance between primes.
        const auto rec = [&](const TableHolder& h, uint64_t k, uint64_t pos, uint64_t b) {
            return WalkView{lanes,
                            reinterpret_cast<uint64_t*>(static_cast<char*>(h.block) + 32 + ((k << b) + pos) * E)};
        };
        for (uint64_t k = 0; k < 3; ++k) {
            const uint64_t p = fx.plan.primes[k].prime;
            for (uint64_t pos = 0; pos < 8; ++pos) {
                const WalkView a = rec(fwd, k, pos, 3), b = rec(inv, k, pos, 3);
                for (uint64_t j = 0; j < 2 * lanes; ++j) ASSERT_EQ(mulmod(a.cur(j), b.cur(j), p), 1u) << f.name;
                ASSERT_EQ(mulmod(a.step()[0], b.step()[0], p), 1u);
                ASSERT_EQ(mulmod(a.jump()[0], b.jump()[0], p), 1u);
                // Odd row i (position bitrev3(i)) = row 2i + 1 of the e = i family with a + 1, b + 1.
                const uint64_t i = bitrev(pos, 3);
                // Position 1 is odd row 4, that is row 9 of the wide table, and bitrev4(9) = 9. In
                // general the odd rows fill the upper half of the wide table, at 8 + pos.
                const WalkView o = rec(odd, k, pos, 3), w = rec(wide, k, bitrev(2 * i + 1, 4), 4);
                for (uint64_t j = 0; j < 2 * lanes; ++j) ASSERT_EQ(o.cur(j), w.cur(j));
                ASSERT_EQ(o.step()[0], w.step()[0]);
                ASSERT_EQ(o.jump()[0], w.jump()[0]);
            }
        }
    }
}

// Two blocks of one prime and two walking records set by hand.
struct ButterflyCase {
    std::vector<uint64_t> x, y;              // points
    // Even vector first, then the odd one, as WalkView::set expects them.
    std::vector<uint64_t> a_lanes, b_lanes;  // 2W walk lanes of records A and B
    uint64_t a_step, b_step;
};

// records is a copy of both walking records after the call, which shows how far the kernel has
// moved them.
struct ButterflyOut {
    std::vector<uint64_t> sum, diff, records;
};

// Runs one butterfly on copies of the case. Record A (the first) carries the twiddles of the sum
// in the forward form and of x in the inverse form; record B those of the difference and of y.
ButterflyOut run_butterfly(const ntt64_prime_t& rec, const ButterflyCase& c, bool forward) {
    const uint64_t n = rec.block_points, lanes = rec.lanes, E = walk_bytes();
    // The two records must lie directly one after the other, since the kernel receives a single
    // pointer for both.
    Words x(n), y(n), s(n), d(n), tw(2 * E / 8);
    for (uint64_t i = 0; i < n; ++i) x[i] = c.x[i], y[i] = c.y[i];
    WalkView{lanes, tw.data()}.set(rec.prime, c.a_lanes, c.a_step);
    WalkView{lanes, tw.data() + E / 8}.set(rec.prime, c.b_lanes, c.b_step);
    // The argument order differs: the forward form takes its inputs first, the inverse form takes
    // its outputs first.
    if (forward) ntt64_butterfly_dif(&rec, x.data(), y.data(), s.data(), d.data(), tw.data());
    else ntt64_butterfly_dit(&rec, s.data(), d.data(), x.data(), y.data(), tw.data());
    return {s.copy(), d.copy(), tw.copy()};
}

// Uses inputs at the ends of the permitted ranges, where the expected words can be worked out by
// hand, and compares them unreduced.
TEST(NttWalks, ButterfliesOfTheListedCases) {
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        Record rec(ntt64_set5, 0, 0);
        const uint64_t p = rec->prime, n = rec->block_points, L = 2 * rec->lanes, V = rec->lanes;
        // Fixes the prime these cases are meant for. It is 505/512 of 2^63, so 2p still fits in a
        // word while 3p does not, which leaves little headroom for unreduced sums.
        ASSERT_EQ(p, (uint64_t(505) << 54) + 1);
        const std::vector<uint64_t> ones(L, 1), minus(L, p - 1);
        // Twiddles p - 1 and step p - 1: pairs of vectors alternate between -1 and 1.
        ButterflyOut o = run_butterfly(
            *rec, {std::vector<uint64_t>(n, p - 1), std::vector<uint64_t>(n, p - 1), minus, minus, p - 1, p - 1}, true);
        for (uint64_t j = 0; j < n; ++j) {
            // x + y is -2. Vectors 0 and 1 multiply it by -1, giving 2. The step -1 turns the
            // twiddle into 1 for vectors 2 and 3, giving p - 2, and so on in turn. The forward
            // outputs are fully reduced, so the zero difference is 0 and not p.
            ASSERT_EQ(o.sum[j], (j / (2 * V)) % 2 == 0 ? 2 : p - 2) << f.name << " " << j;
            ASSERT_EQ(o.diff[j], 0u);
        }
        o = run_butterfly(*rec, {std::vector<uint64_t>(n, 0), std::vector<uint64_t>(n, p - 1), ones, ones, 1, 1}, true);
        // 0 + (p - 1) stays p - 1, and 0 - (p - 1) wraps to 1.
        for (uint64_t j = 0; j < n; ++j) ASSERT_TRUE(o.sum[j] == p - 1 && o.diff[j] == 1) << j;
        o = run_butterfly(
            *rec,
            {std::vector<uint64_t>(n, 2 * p - 1), std::vector<uint64_t>(n, 2 * p - 1), minus, minus, p - 1, p - 1},
            false);
        for (uint64_t j = 0; j < n; ++j) {
            // 2p - 1 is -1 modulo p. With twiddle -1 both products are 1 and the sum is 2. With
            // twiddle 1 both are p - 1 and the sum 2p - 2 is left unreduced. The difference is u +
            // p - v = p in either case.
            ASSERT_EQ(o.sum[j], (j / (2 * V)) % 2 == 0 ? 2 : 2 * p - 2) << f.name << " " << j;
            ASSERT_EQ(o.diff[j], p);
        }
        // Equal inputs and twiddles: the difference stays p, not 0.
        std::mt19937_64 rng(kSeed);
        // Inverse inputs may be anything below 2p, while the twiddles must be below p.
        const std::vector<uint64_t> a = random_residues(rng, n, 2 * p), tw = random_residues(rng, L, p);
        o = run_butterfly(*rec, {a, a, tw, tw, 5, 5}, false);
        for (uint64_t j = 0; j < n; ++j) ASSERT_EQ(o.diff[j], p) << j;
    }
}

// Random inputs against the exact formulas, with the last prime of a set of odd factor 1 and of
// one of odd factor 7.
TEST(NttWalks, ButterfliesFollowTheirFormulaAndContinueTheWalk) {
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        for (const ntt64_prime_set_t* s : {&ntt64_set1, &test_set7()}) {
            Record rec(*s, 2, 0);
            const uint64_t p = rec->prime, n = rec->block_points, V = rec->lanes, E = walk_bytes();
            std::mt19937_64 rng(kSeed + 1);
            for (bool forward : {true, false}) {
                SCOPED_TRACE(f.name + (forward ? " dif" : " dit") + " odd " + std::to_string(s->odd));
                // The forward form takes points below p, the inverse form points below 2p.
                const ButterflyCase c{random_residues(rng, n, forward ? p : 2 * p),
                                      random_residues(rng, n, forward ? p : 2 * p),
                                      random_residues(rng, 2 * V, p),
                                      random_residues(rng, 2 * V, p),
                                      rng() % p,
                                      rng() % p};
                const ButterflyOut o = run_butterfly(*rec, c, forward);
                // The kernel moves its own records on, so the expected twiddles come from a second
                // pair that still holds the starting values.
                Words start(2 * E / 8);
                WalkView A{V, start.data()}, B{V, start.data() + E / 8};
                A.set(p, c.a_lanes, c.a_step);
                B.set(p, c.b_lanes, c.b_step);
                for (uint64_t j = 0; j < n; ++j) {
                    const uint64_t t = j / V, l = j % V, wa = walked(A, t, l, p), wb = walked(B, t, l, p);
                    if (forward) {
                        ASSERT_EQ(o.sum[j], mulmod(addmod(c.x[j], c.y[j], p), wa, p)) << j;
                        // Adds p - y instead of subtracting y, because x - y would wrap around in
                        // unsigned arithmetic when x is smaller. For y = 0 the added p vanishes in
                        // addmod.
                        ASSERT_EQ(o.diff[j], mulmod(addmod(c.x[j], p - c.y[j] % p, p), wb, p)) << j;
                    } else {
                        const uint64_t u = mulmod(c.x[j], wa, p), v = mulmod(c.y[j], wb, p);
                        // The products are reduced but the results are not: u + v lies below 2p,
                        // and u + p - v lies between 1 and 2p - 1. Comparing without % p fixes
                        // exactly these words.
                        ASSERT_EQ(o.sum[j], u + v) << j;
                        ASSERT_EQ(o.diff[j], u + p - v) << j;
                    }
                }
                // The records now hold the twiddles of vector n/W: a further call walks on.
                const WalkView after{V, const_cast<uint64_t*>(o.records.data())};
                for (uint64_t l = 0; l < V; ++l) {
                    // n/W vectors have been used, so the even slot holds the twiddles of vector
                    // n/W and the odd slot those of the vector after it.
                    ASSERT_EQ(after.cur_even()[l], walked(A, n / V, l, p));
                    ASSERT_EQ(after.cur_odd()[l], walked(A, n / V + 1, l, p));
                }
            }
        }
    }
}

// R blocks of one prime a fixed distance apart, records of its walk: working side and shared side.
struct PassArrays {
    // Zeroed arrays; blocks counts the lines spanned, not the blocks used, so a caller with a
    // stride of 2 asks for twice as many. Build it while the ScopedNtt is in force, as
    // walk_bytes() sizes the records.
    Words work, shared, records;
    PassArrays(const ntt64_plan_t& plan, uint64_t blocks, uint64_t records_count)
        : work(blocks * plan.work_stride * plan.lanes),
          shared(blocks * plan.shared_stride * plan.lanes),
          records(records_count * walk_bytes() / 8) {}
};

// Y_m[t] = s_m[t]·sum_j X_j[t]·W^(j·bitrev(m)), and the inverse after it gives R·X.
TEST(NttWalks, PassDriversTransformAcrossBlocksAndBack) {
    // Gives every output block its own random walk instead of a table, so each driver is tested
    // apart from the builders.
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        PlanFixture fx(ntt64_set3, 3);
        const ntt64_plan_t& plan = fx.plan;
        const uint64_t prime = 1, V = plan.lanes, n = plan.block_points;
        const ntt64_prime_t& rec = plan.primes[prime];
        const uint64_t p = rec.prime;
        std::mt19937_64 rng(kSeed + 2);
        for (int bits : {2, 3}) {
            SCOPED_TRACE(f.name + " radix " + std::to_string(1 << bits));
            // Different strides on the two sides: working blocks lie on every second line, shared
            // blocks on every line. A driver that mixed up the two strides would read or write the
            // wrong blocks.
            const uint64_t R = uint64_t(1) << bits, a = 2, b = 1;
            PassArrays arr(plan, 2 * R, R);
            std::vector<std::vector<uint64_t>> X(R);
            for (uint64_t j = 0; j < R; ++j) {
                X[j] = random_residues(rng, n, p);
                for (uint64_t i = 0; i < n; ++i) arr.work[j * a * plan.work_stride * V + i] = X[j][i];
            }
            std::vector<std::vector<uint64_t>> lanes_of(R);
            std::vector<uint64_t> steps(R);
            for (uint64_t m = 0; m < R; ++m) {
                lanes_of[m] = random_residues(rng, 2 * V, p);
                steps[m] = rng() % p;
                WalkView{V, arr.records.data() + m * walk_bytes() / 8}.set(p, lanes_of[m], steps[m]);
            }
            uint64_t* sh = arr.shared.data() + prime * plan.shared_vectors * V;
            (bits == 2 ? ntt64_pass_dif4_store : ntt64_pass_dif8_store)(&plan, &rec, arr.work.data(), a, sh, b,
                                                                        arr.records.data());
            // A root of order R. The transform runs across the blocks, separately for each point
            // position i.
            const uint64_t root = rec.pow2_roots_fwd[bits].value;
            // Holds the starting values again for walked(), whatever the driver has done to its
            // own records.
            Words fresh(R * walk_bytes() / 8);
            for (uint64_t m = 0; m < R; ++m) {
                WalkView w{V, fresh.data() + m * walk_bytes() / 8};
                w.set(p, lanes_of[m], steps[m]);
                for (uint64_t i = 0; i < n; ++i) {
                    uint64_t sum = 0;
                    for (uint64_t j = 0; j < R; ++j)
                        sum = addmod(sum, mulmod(X[j][i], powmod(root, j * bitrev(m, bits), p), p), p);
                    // Output block m carries frequency bitrev(m): with R = 4, block 1 holds
                    // frequency 2. The words are compared without % p, so the store must be fully
                    // reduced.
                    ASSERT_EQ(sh[m * b * plan.shared_stride * V + i], mulmod(sum, walked(w, i / V, i % V, p), p))
                        << "block " << m << " point " << i;
                }
            }
            // Inverse records: the inverses of the forward walk.
            for (uint64_t m = 0; m < R; ++m) {
                // Inverting the starting values and the step inverts every later twiddle too,
                // since each is cur·step^(t/2).
                std::vector<uint64_t> inv(2 * V);
                for (uint64_t j = 0; j < 2 * V; ++j) inv[j] = invmod(lanes_of[m][j], p);
                WalkView{V, arr.records.data() + m * walk_bytes() / 8}.set(p, inv, invmod(steps[m], p));
            }
            // Clears the points, so the values checked below must come from the inverse driver and
            // not from the first load.
            for (uint64_t i = 0; i < arr.work.size(); ++i) arr.work[i] = 0;
            (bits == 2 ? ntt64_pass_dit4_load : ntt64_pass_dit8_load)(&plan, &rec, arr.work.data(), a, sh, b,
                                                                      arr.records.data());
            for (uint64_t j = 0; j < R; ++j)
                for (uint64_t i = 0; i < n; ++i) {
                    const uint64_t v = arr.work[j * a * plan.work_stride * V + i];
                    // The inverse pass leaves values below 2p and does not divide, hence the
                    // reduction and the factor R.
                    ASSERT_LT(v, 2 * p);
                    ASSERT_EQ(v % p, mulmod(R, X[j][i], p)) << "block " << j << " point " << i;
                }
        }
    }
}

// A transform of block_points·2^a points in four steps: the pass driver's walking twiddles h^(t·i) between
// the transforms across blocks and the row kernels; squared and back, N·(x ⊛ x) in natural order. With the
// all-primes drivers on the shared array too, every prime at once.
TEST(NttWalks, PassDriverAndRowKernelsMakeAWholeTransform) {
    // Writes point number as i·bp + j. The pass transforms over i and multiplies by h^(j·r) for r
    // = bitrev(row); a row transform over j then gives the frequencies r + R·k. The way back
    // undoes both steps in the opposite order.
    for (const Form& f : forms()) {
        ScopedNtt ntt(*f.set);
        for (const ntt64_prime_set_t* s : all_sets())
            for (uint64_t a : {2, 3}) {
                SCOPED_TRACE(f.name + " odd " + std::to_string(s->odd) + " rows " + std::to_string(1 << a));
                PlanFixture fx(*s, a);
                const ntt64_plan_t& plan = fx.plan;
                const uint64_t V = plan.lanes, bp = plan.block_points, R = uint64_t(1) << a, N = R * bp;
                // First word of prime k's block in shared line i.
                const auto line = [&](uint64_t i, uint64_t k) {
                    return (i * plan.shared_stride + k * plan.shared_vectors) * V;
                };
                std::mt19937_64 rng(kSeed + 3);
                std::vector<std::vector<uint64_t>> x(plan.count);
                // The shared drivers use scratch as their working side; work belongs to the
                // one-prime driver.
                Words shared(R * plan.shared_stride * V), work(R * plan.work_stride * V),
                    scratch(R * plan.work_stride * V);
                for (uint64_t k = 0; k < plan.count; ++k) {
                    x[k] = random_residues(rng, N, plan.primes[k].prime);
                    for (uint64_t i = 0; i < R; ++i)
                        for (uint64_t j = 0; j < bp; ++j) shared[line(i, k) + j] = x[k][i * bp + j];
                }
                // One prime through the one-prime drivers (prime 1), then every prime through the shared ones.
                const ntt64_prime_t& rec = plan.primes[1];
                const uint64_t p = rec.prime;
                for (uint64_t i = 0; i < R; ++i)
                    for (uint64_t j = 0; j < bp; ++j) work[i * plan.work_stride * V + j] = x[1][i * bp + j];
                // A separate array for the one-prime result, so the shared drivers can later be
                // compared with it word for word.
                Words spectra(R * plan.shared_stride * V);
                {
                    TableHolder tw;
                    // a row levels and 2^a records per prime, with no twist and no jump, so row r
                    // holds the plain twiddles h^(j·r).
                    alloc_ntt64_twiddles_fwd(tw, plan, a, a, 0, 0);
                    const auto& head = *static_cast<ntt64_twiddles_t*>(tw.block);
                    // Skips the 2^a records of prime 0 to reach those of prime 1, because the
                    // one-prime driver takes a bare record pointer.
                    char* mine = static_cast<char*>(head.records) + (uint64_t(1) << a) * walk_bytes();
                    (a == 2 ? ntt64_pass_dif4_store : ntt64_pass_dif8_store)(&plan, &rec, work.data(), 1,
                                                                             spectra.data() + line(0, 1), 1, mine);
                }
                // The row kernel works in place on each block of bp points, after the pass has
                // applied the twiddles between the two steps.
                for (uint64_t i = 0; i < R; ++i)
                    rec.kernel_a(&rec, spectra.data() + line(i, 1), spectra.data() + line(i, 1));
                // Quadratic references: every block, a few frequencies and points of each.
                const uint64_t h = rec.roots_fwd[a + plan.block_shift].value;
                for (uint64_t i = 0; i < R; ++i)
                    for (uint64_t k : {uint64_t(0), uint64_t(1), bp - 1, rng() % bp})
                        ASSERT_EQ(spectra[line(i, 1) + spectrum_word(k, s->odd, V)],
                                  dft_at(x[1], h, p, bitrev(i, int(a)) + R * k))
                            << "block " << i << " k " << k;
                // The shared drivers, every prime: forward, rows, square rows, back.
                {
                    TableHolder fwd, inv;
                    alloc_ntt64_twiddles_fwd(fwd, plan, a, a, 0, 0);
                    alloc_ntt64_twiddles_inv(inv, plan, a, a, 0, 0);
                    (a == 2 ? ntt64_pass_dif4_shared : ntt64_pass_dif8_shared)(
                        &plan, scratch.data(), shared.data(), 1, static_cast<ntt64_twiddles_t*>(fwd.block));
                    // Each row is finished before the next: kernel_a gives the row's spectrum, and
                    // kernel_b squares it and transforms it back in place. Prime 1 is compared in
                    // between, while its spectrum still exists.
                    for (uint64_t k = 0; k < plan.count; ++k)
                        for (uint64_t i = 0; i < R; ++i) {
                            const ntt64_prime_t& r = plan.primes[k];
                            r.kernel_a(&r, shared.data() + line(i, k), shared.data() + line(i, k));
                            if (k == 1) {
                                for (uint64_t j = 0; j < bp; ++j)
                                    ASSERT_EQ(shared[line(i, 1) + j], spectra[line(i, 1) + j]);
                            }
                            // This leaves the factor bp, and the inverse pass below adds the
                            // factor R, which together make the N of the final check.
                            r.kernel_b(&r, shared.data() + line(i, k), shared.data() + line(i, k));
                        }
                    (a == 2 ? ntt64_pass_dit4_shared : ntt64_pass_dit8_shared)(
                        &plan, scratch.data(), shared.data(), 1, static_cast<ntt64_twiddles_t*>(inv.block));
                }
                // The forward pass stores its rows bit-reversed and the inverse pass takes them in
                // that order, so the points are back in natural order without a reordering step.
                for (uint64_t k = 0; k < plan.count; ++k) {
                    const uint64_t pk = plan.primes[k].prime;
                    for (uint64_t i = 0; i < R; ++i) {
                        for (uint64_t j = 0; j < bp; ++j) ASSERT_LT(shared[line(i, k) + j], 2 * pk);
                        // A few points of each block, as every reference value needs a sum over
                        // all N points.
                        for (uint64_t j : {uint64_t(0), bp - 1, rng() % bp}) {
                            const uint64_t want = mulmod(N, cyclic_convolution_at(x[k], x[k], pk, i * bp + j), pk);
                            ASSERT_EQ(shared[line(i, k) + j] % pk, want) << "prime " << k << " point " << i * bp + j;
                        }
                    }
                }
            }
    }
}

// With count 0 both drivers must return without following the header's records pointer, which is
// null here, or using the small buffers.
TEST(NttWalks, SharedDriversOfAnEmptyPlanTouchNothing) {
    ScopedNtt ntt(reference_set(4));
    PlanFixture fx(ntt64_set1, 2);
    // Copies the strides and lane count of a real plan, so the prime count is the one thing that
    // differs.
    ntt64_plan_t empty = fx.plan;
    empty.count = 0;
    Words shared(4 * fx.plan.shared_stride * 4), scratch(8);
    // Every word gets a different value, so moved words show up as well as overwritten ones.
    for (uint64_t i = 0; i < shared.size(); ++i) shared[i] = i;
    ntt64_twiddles_t head{};
    ntt64_pass_dif4_shared(&empty, scratch.data(), shared.data(), 1, &head);
    ntt64_pass_dit8_shared(&empty, scratch.data(), shared.data(), 1, &head);
    for (uint64_t i = 0; i < shared.size(); ++i) ASSERT_EQ(shared[i], i);
}

// Compares tables, driver results and the tables after use in a single sequence of words, with
// equal seeds on both sides.
TEST(NttWalks, VectorFormsEqualTheScalarFormOfTheirLayout) {
    for (const Form& f : forms()) {
        if (!f.reference) continue;
        std::vector<uint64_t> out[2];
        for (int side = 0; side < 2; ++side) {
            ScopedNtt ntt(side ? *f.reference : *f.set);
            PlanFixture fx(ntt64_set5, 3);
            const ntt64_plan_t& plan = fx.plan;
            std::mt19937_64 rng(kSeed + 4);
            Words shared(8 * plan.shared_stride * plan.lanes), scratch(8 * plan.work_stride * plan.lanes);
            const uint64_t line = plan.shared_stride * plan.lanes, block = plan.shared_vectors * plan.lanes;
            // i % line is the position within a line, and dividing by block gives the prime it
            // belongs to. Each word must be below its own prime, as the forward drivers expect
            // reduced points.
            for (uint64_t i = 0; i < shared.size(); ++i) shared[i] = rng() % plan.primes[i % line / block].prime;
            TableHolder fwd, inv;
            // For odd factor 5 and s = 2 the jump exponent is 3d = 15·2^block_shift, just below
            // the 2^(4 + block_shift) of the odd family's level.
            alloc_ntt64_odd_twiddles_fwd(fwd, plan, 3, 3, 5, 2);
            alloc_ntt64_odd_twiddles_inv(inv, plan, 3, 3, 5, 2);
            const uint64_t bytes = ntt64_twiddles_bytes(plan, 3);
            const uint64_t* tb = static_cast<const uint64_t*>(fwd.block);
            // Starts at word 4 to leave out the header, whose records pointer differs between two
            // allocations even when the tables are equal.
            out[side].assign(tb + 4, tb + bytes / 8);  // the tables as built, then the drivers' results
            ntt64_pass_dif8_shared(&plan, scratch.data(), shared.data(), 1, static_cast<ntt64_twiddles_t*>(fwd.block));
            ntt64_pass_dif4_shared(&plan, scratch.data(), shared.data() + 4 * plan.shared_stride * plan.lanes, 1,
                                   static_cast<ntt64_twiddles_t*>(fwd.block));
            ntt64_pass_dit8_shared(&plan, scratch.data(), shared.data(), 1, static_cast<ntt64_twiddles_t*>(inv.block));
            out[side].insert(out[side].end(), shared.data(), shared.data() + shared.size());
            // The forward table once more, so the two forms must also leave it in the same state
            // after the passes.
            out[side].insert(out[side].end(), tb + 4, tb + bytes / 8);
        }
        // Checked first because the loop below indexes both vectors with the size of the first.
        ASSERT_EQ(out[0].size(), out[1].size());
        for (size_t i = 0; i < out[0].size(); ++i) ASSERT_EQ(out[0][i], out[1][i]) << f.name << " word " << i;
    }
}

}  // namespace
