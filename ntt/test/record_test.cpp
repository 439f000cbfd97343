// Prime records and their twiddle tables, for each lane count, checked against powers worked out with
// 128-bit arithmetic: root tables, inverse lengths, odd-factor and lane tables, level powers, geometry,
// per-row and per-word tables in the layout of each lane count; the set-up checks.
#include "ntt/ntt64_prime.h"

#include <gtest/gtest.h>

#include <string>

#include "ntt/test/support/ntt_test_support.h"
#include "runtime/console.h"
#include "runtime/test_support/work_dir.h"

namespace {

using namespace ntt_test;

const uint64_t kLaneCounts[] = {1, 2, 4};

void expect_pair(ntt64_pair_t got, uint64_t value, uint64_t p, const std::string& what) {
    EXPECT_EQ(got.value, value) << what;
    // The quotient is floor(value·2^64 / p), which fits one word only for value < p; callers pass
    // reduced values.
    EXPECT_EQ(got.quot, uint64_t((u128(value) << 64) / p)) << what << " (quotient)";
}
void expect_lane(const ntt64_quad_t& q, int lane, uint64_t value, uint64_t p, const std::string& what) {
    expect_pair({q.value[lane], q.quot[lane]}, value, p, what + " lane " + std::to_string(lane));
}

TEST(NttRecord, RootTablesInverseLengthsAndConstants) {
    for (uint64_t lanes : kLaneCounts) {
        ScopedNtt ntt(reference_set(lanes));
        for (const ntt64_prime_set_t* s : all_sets())
            for (int i = 0; i < s->count; ++i) {
                const uint64_t p = s->primes[i], odd = s->odd, K = s->max_k, g = s->roots[i];
                SCOPED_TRACE(std::to_string(p) + " W=" + std::to_string(lanes));
                Record r(*s, i, 0);
                EXPECT_EQ(r->prime, p);
                EXPECT_EQ(r->lanes, lanes);
                EXPECT_EQ(uint64_t(r->odd), odd);
                EXPECT_EQ(r->max_length, odd << K);
                EXPECT_EQ(r->bit_mask, (uint64_t(1) << 63) - 1);
                // All four lanes are filled whatever the lane count, so the loop does not stop at
                // lanes.
                for (int l = 0; l < 4; ++l) {
                    EXPECT_EQ(r->p[l], p);
                    EXPECT_EQ(r->two_p[l], 2 * p);
                    EXPECT_EQ(r->neg_p_hi[l], -int64_t(p >> 32));
                    // The subtraction wraps, giving 2^64 - p.
                    EXPECT_EQ(r->neg_p[l], 0 - p);
                    EXPECT_EQ((u128(r->recip_hi[l]) << 64) | r->recip_lo[l], ~u128(0) / p);
                    EXPECT_EQ(r->recip_lo_swapped[l], r->recip_lo[l] << 32 | r->recip_lo[l] >> 32);
                }
                // Raising g to the odd factor removes that factor from its order, so godd has
                // order 2^K and heads the pure power-of-two tables.
                const uint64_t ginv = invmod(g, p), godd = powmod(g, odd, p), goddinv = invmod(godd, p);
                for (uint64_t j = 0; j <= K; ++j) {
                    // Entry j is the root raised to 2^(K-j), so roots_fwd[j] has order odd·2^j and
                    // pow2_roots_fwd[j] has order 2^j. For odd 5 and K = 53, entry 1 is g^(2^52),
                    // of order 10; entry K is the root itself.
                    const uint64_t e = uint64_t(1) << (K - j);
                    expect_pair(r->roots_fwd[j], powmod(g, e, p), p, "roots_fwd " + std::to_string(j));
                    expect_pair(r->roots_inv[j], powmod(ginv, e, p), p, "roots_inv " + std::to_string(j));
                    expect_pair(r->pow2_roots_fwd[j], powmod(godd, e, p), p, "pow2_roots_fwd " + std::to_string(j));
                    expect_pair(r->pow2_roots_inv[j], powmod(goddinv, e, p), p, "pow2_roots_inv");
                    // Entry j undoes a transform of length odd·2^j, so the odd factor belongs to
                    // the inverted number.
                    expect_pair(r->inv_lengths[j], invmod(mulmod(odd, powmod(2, j, p), p), p), p, "inv_lengths");
                }
                EXPECT_EQ(powmod(r->roots_fwd[0].value, odd, p), 1u);
                // The element of order 2 is -1, and the one of order 4 squares to it.
                EXPECT_EQ(r->pow2_roots_fwd[1].value, p - 1);
                EXPECT_EQ(mulmod(r->pow2_roots_fwd[2].value, r->pow2_roots_fwd[2].value, p), p - 1);
            }
    }
}

TEST(NttRecord, OddLaneAndLevelTablesFollowTheLaneCount) {
    for (uint64_t lanes : kLaneCounts) {
        ScopedNtt ntt(reference_set(lanes));
        // lw is the base-2 logarithm of the lane count, so roots_fwd[lw] has order odd·W: 20 for
        // odd 5 and four lanes.
        const int lw = lanes == 4 ? 2 : lanes == 2 ? 1 : 0;
        for (const ntt64_prime_set_t* s : all_sets())
            for (int i = 0; i < s->count; ++i) {
                const uint64_t p = s->primes[i], odd = s->odd, K = s->max_k;
                SCOPED_TRACE(std::to_string(p) + " W=" + std::to_string(lanes));
                Record r(*s, i, 0);
                const uint64_t z = r->roots_fwd[0].value;
                const uint64_t u = r->roots_fwd[lw].value, uinv = r->roots_inv[lw].value;
                EXPECT_EQ(powmod(u, odd * lanes, p), 1u);
                // Odd 5 has four entries, for the powers 1 to 4. Odd 1 would have none, yet one
                // entry is kept and checked; the maximum with 2 also stops the unsigned count from
                // being 0.
                for (uint64_t m = 0; m < std::max<uint64_t>(odd, 2) - 1; ++m) {
                    for (int l = 0; l < 4; ++l) expect_lane(r->zeta_pows[m], l, powmod(z, m + 1, p), p, "zeta");
                    for (uint64_t l = 0; l < lanes; ++l) {
                        // Lane l of entry m holds u^(l·(m+1)), so lane 0 is 1 and lane 3 of entry
                        // 1 is u^6. Only the lanes in use are checked, unlike the zeta powers,
                        // which fill all four.
                        expect_lane(r->odd_twist_fwd[m], int(l), powmod(u, l * (m + 1), p), p, "twist");
                        expect_lane(r->odd_twist_inv[m], int(l), powmod(uinv, l * (m + 1), p), p, "twist inv");
                    }
                }
                if (odd == 1) expect_lane(r->zeta_pows[0], 0, 1, p, "zeta of odd 1");
                const uint64_t i4 = r->pow2_roots_fwd[2].value, v = r->pow2_roots_fwd[3].value;
                if (lanes == 4) {
                    // v has order 8 and v^2 = i4 has order 4. The first vector repeats {1, i4} in
                    // both halves, while the second runs through 1, v, v^2, v^3.
                    const uint64_t first[4] = {1, mulmod(v, v, p), 1, mulmod(v, v, p)};
                    for (int l = 0; l < 4; ++l) {
                        expect_lane(r->lane_tw_fwd[0], l, first[l], p, "lane_tw_fwd[0]");
                        expect_lane(r->lane_tw_fwd[1], l, powmod(v, l, p), p, "lane_tw_fwd[1]");
                        expect_lane(r->lane_tw_inv[1], l, powmod(invmod(v, p), l, p), p, "lane_tw_inv[1]");
                    }
                    EXPECT_EQ(r->lane_tw_fwd[0].value[1], i4);
                } else if (lanes == 2) {
                    expect_lane(r->lane_tw_fwd[0], 0, 1, p, "lane_tw");
                    expect_lane(r->lane_tw_fwd[0], 1, i4, p, "lane_tw");
                    expect_lane(r->lane_tw_inv[0], 1, invmod(i4, p), p, "lane_tw inv");
                }
                // Level j: position 0 holds h^(2W), position q holds h^q, h = roots_fwd[j].
                for (uint64_t j : {uint64_t(0), uint64_t(1), uint64_t(7), K - 1, K}) {
                    const uint64_t h = r->roots_fwd[j].value, hi = r->roots_inv[j].value;
                    for (uint64_t q = 0; q < 2 * lanes; ++q) {
                        // For four lanes the two vectors hold h^8, h^1, h^2, h^3 and h^4 to h^7.
                        // The power h^0 = 1 is not stored; its place carries the step over all
                        // eight positions.
                        const uint64_t e = q == 0 ? 2 * lanes : q;
                        // Position q splits into a vector and a lane: with four lanes, position 5
                        // is lane 1 of vector 1.
                        expect_lane(r->level_pows_fwd[j][q / lanes], int(q % lanes), powmod(h, e, p), p, "level");
                        expect_lane(r->level_pows_inv[j][q / lanes], int(q % lanes), powmod(hi, e, p), p, "level");
                    }
                }
            }
    }
}

TEST(NttRecord, BlockGeometryOfEveryOddFactorAndLaneCount) {
    // points is odd·2^shift and vectors is points / lanes: 5·2^5 = 160 and 160 / 4 = 40. Halving
    // the lanes lowers the shift by one, so the vector count depends on the odd factor alone. Odd
    // 1 has a shift one larger than the others.
    const struct {
        int64_t odd;
        uint64_t lanes, shift, points, vectors;
    } rows[] = {{1, 4, 6, 64, 16}, {3, 4, 5, 96, 24}, {5, 4, 5, 160, 40}, {7, 4, 5, 224, 56},
                {1, 2, 5, 32, 16}, {3, 2, 4, 48, 24}, {5, 2, 4, 80, 40},  {7, 2, 4, 112, 56},
                {1, 1, 4, 16, 16}, {3, 1, 3, 24, 24}, {5, 1, 3, 40, 40},  {7, 1, 3, 56, 56}};
    for (const auto& r : rows) {
        uint64_t g[3];
        ntt64_block_geometry(g, r.odd, r.lanes);
        EXPECT_EQ(g[0], r.shift);
        EXPECT_EQ(g[1], r.points);
        EXPECT_EQ(g[2], r.vectors);
    }
    // A shift of 0 is the answer for an odd factor without a block form; 1, 3, 5 and 7 are the
    // ones listed above.
    for (int64_t odd : {0, 2, 4, 6, 8, 9}) EXPECT_EQ(ntt64_block_shift(odd, 4), 0u) << odd;
    EXPECT_EQ(ntt64_clamp_levels(10, 5), 5u);
    // The row levels are capped at the first argument less two: 9 becomes 8 for 10 and 2 for 4.
    EXPECT_EQ(ntt64_clamp_levels(10, 9), 8u);
    EXPECT_EQ(ntt64_clamp_levels(4, 9), 2u);

    ScopedNtt ntt(reference_set(4));
    Record r(ntt64_set5, 0, 2);
    EXPECT_EQ(r->block_shift, 5u);
    EXPECT_EQ(r->block_points, 160u);
    EXPECT_EQ(r->block_vectors, 40u);
    // One vector beyond the 40 of the block; 41 vectors of 32 bytes are the 1312 bytes of the next
    // line.
    EXPECT_EQ(r->block_stride, 41u);
    EXPECT_EQ(r->block_stride_bytes, 1312u);
    // These three pointers are the forward, square and multiply kernels of the installed set, in
    // this order; the row kernel tests call them through the record.
    EXPECT_EQ(r->kernel_a, reference_set(4).row_fwd[2]);
    EXPECT_EQ(r->kernel_b, reference_set(4).row_sqr[2]);
    EXPECT_EQ(r->kernel_c, reference_set(4).row_mul[2]);
}

TEST(NttRecord, TableBytesByLaneCount) {
    // Row tables take 32·2^rows bytes and per-word tables 32·odd·2^levels, both directions
    // included: 32·4 + 32·5·128 = 20608.
    EXPECT_EQ(ntt64_table_bytes(5, 7, 2, 4), 20608u);
    // Four lanes have no per-word table up to level 2, two lanes none up to level 1, so only the
    // 32 bytes of the row part remain. One level more for two lanes, or level 1 for a single lane,
    // brings the per-word term back.
    EXPECT_EQ(ntt64_table_bytes(5, 2, 0, 4), 32u);
    EXPECT_EQ(ntt64_table_bytes(5, 2, 0, 2), 32u + 5 * 64 * 2);
    EXPECT_EQ(ntt64_table_bytes(5, 1, 0, 2), 32u);
    EXPECT_EQ(ntt64_table_bytes(5, 1, 0, 1), 32u + 5 * 32 * 2);
    EXPECT_EQ(ntt64_table_bytes(3, 0, 3, 1), 256u);
    // For odd 1 and four lanes the block shift is 6, so two row levels mean per-word levels up to
    // 8: 128 + 32·2^8 bytes.
    EXPECT_EQ(ntt64_kernel_table_bytes(1, 2, 4), 128u + 128u * 64);
}

// Per-row level L: entry 2^(L-1) + i = v^i, v of order 2^L; per-word level m: entry odd·2^(m-1) + i = w^i,
// w of order odd·2^m, in groups of W values then W quotients.
TEST(NttRecord, TwiddleTablesHoldThePowersInTheLaneLayout) {
    for (uint64_t lanes : kLaneCounts) {
        ScopedNtt ntt(reference_set(lanes));
        for (const ntt64_prime_set_t* s : all_sets()) {
            const uint64_t p = s->primes[1], odd = s->odd;
            SCOPED_TRACE(std::to_string(p) + " W=" + std::to_string(lanes));
            const uint64_t levels = 7, rows = 4;
            // The size is in bytes and the buffer in 8-byte words.
            Words buffer(ntt64_table_bytes(odd, levels, rows) / 8);
            ntt64_prime_t r;
            r.init(*s, 1);
            r.build_tables(buffer.data(), levels, rows);
            EXPECT_EQ(r.levels, levels);
            EXPECT_EQ(r.row_levels, rows);
            EXPECT_EQ(r.row_tw_fwd[0], buffer.data());
            // The inverse row table starts after the 2^rows forward pairs, two words each: word 32
            // for four levels.
            EXPECT_EQ(r.row_tw_inv[0], buffer.data() + (2u << rows));
            EXPECT_EQ(r.row_tw_fwd[0][0], 1u);
            for (uint64_t L = 1; L <= rows; ++L) {
                // Level 3 starts at entry 4, which is word 8. The levels from 1 up fill the
                // entries from 1 on, leaving entry 0 for level 0.
                EXPECT_EQ(r.row_tw_fwd[L], buffer.data() + 2 * (uint64_t(1) << (L - 1)));
                const uint64_t v = r.pow2_roots_fwd[L].value, vi = r.pow2_roots_inv[L].value;
                for (uint64_t i = 0; i < uint64_t(1) << (L - 1); ++i) {
                    // Row tables keep value and quotient side by side for each lane count; only
                    // the per-word tables are grouped by lanes.
                    expect_pair({r.row_tw_fwd[L][2 * i], r.row_tw_fwd[L][2 * i + 1]}, powmod(v, i, p), p, "row");
                    expect_pair({r.row_tw_inv[L][2 * i], r.row_tw_inv[L][2 * i + 1]}, powmod(vi, i, p), p, "row");
                }
            }
            // The per-word tables follow both row tables, each of 2·2^rows words.
            const uint64_t* word_fwd = buffer.data() + (4u << rows);
            // Below this level, odd·2^(m-1) entries are not a multiple of the lane count and
            // cannot fill whole groups. With four lanes, level 2 points at the lane table instead
            // and level 1 is null.
            const uint64_t first = lanes == 4 ? 3 : lanes == 2 ? 2 : 1;
            for (uint64_t m = 1; m <= levels; ++m) {
                if (m < first) {
                    const bool lane_level = lanes == 4 && m == 2;
                    EXPECT_EQ(r.word_tw_fwd[m], lane_level ? r.lane_tw_fwd[0].value : nullptr) << m;
                    continue;
                }
                const uint64_t start = odd << (m - 1), w = r.roots_fwd[m].value, wi = r.roots_inv[m].value;
                EXPECT_EQ(r.word_tw_fwd[m], word_fwd + 2 * start);  // byte positions as in the pair layout
                // The inverse half lies 2·odd·2^levels words further on, with the same offsets
                // inside it.
                EXPECT_EQ(r.word_tw_inv[m], word_fwd + 2 * (odd << levels) + 2 * start);
                for (uint64_t e = 0; e < start; ++e) {
                    // g is the first word of the group and l the lane. With four lanes, entry 6
                    // has g = 8 and l = 2, so its value is at word 10 and its quotient at word 14.
                    const uint64_t g = 2 * (e - e % lanes), l = e % lanes;
                    expect_pair({r.word_tw_fwd[m][g + l], r.word_tw_fwd[m][g + lanes + l]}, powmod(w, e, p), p, "word");
                    expect_pair({r.word_tw_inv[m][g + l], r.word_tw_inv[m][g + lanes + l]}, powmod(wi, e, p), p,
                                "word");
                }
            }
            EXPECT_EQ(r.word_tw_fwd[levels + 1], nullptr);
        }
    }
    // Four lanes and no level above 2: no per-word table at all.
    ScopedNtt ntt(reference_set(4));
    ntt64_prime_t r;
    r.init(ntt64_set3, 0);
    Words buffer(ntt64_table_bytes(3, 2, 0) / 8);
    r.build_tables(buffer.data(), 2, 0);
    // Level 2 is null here as well, although the seven-level build above points it at the lane
    // table.
    for (int m = 0; m < 64; ++m) EXPECT_EQ(r.word_tw_fwd[m], nullptr) << m;
}

TEST(NttRecord, ScaleBlockMultipliesByTheInverseLength) {
    ScopedNtt ntt(reference_set(1));
    Record r(ntt64_set3, 2, 0);
    const uint64_t p = r->prime;
    std::mt19937_64 rng(kSeed);
    std::vector<uint64_t> x = random_residues(rng, r->block_points, p);
    Words block(r->block_points);
    for (uint64_t i = 0; i < x.size(); ++i) block[i] = x[i];
    r->scale_block(block.data(), 5);
    // The argument 5 selects the length 3·2^5 = 96, independent of the 24 points in the block. The
    // products are compared without a reduction, so the results must come out below p.
    const uint64_t inv = invmod(3 * 32, p);
    for (uint64_t i = 0; i < x.size(); ++i) EXPECT_EQ(block[i], mulmod(x[i], inv, p));
}

TEST(NttRecord, MisalignedRecordWarnsAndStillWorks) {
    ScopedNtt ntt(reference_set(4));
    // The eight spare words leave room for the shift by two words, so the record still ends inside
    // the storage.
    Words storage(sizeof(ntt64_prime_core_t) / 8 + 8);
    // 16 bytes off a 32-byte boundary: wrong for the four-lane set, still fine for the set-up's own moves.
    auto* r = reinterpret_cast<ntt64_prime_core_t*>(storage.data() + 2);
    // The warning is printed by init, so the capture has to be open before it.
    Console::ScopedCapture cap;
    r->init(ntt64_set1, 0);
    EXPECT_NE(cap.text().find("Data Misalignment. Possible performance penalty."), std::string::npos);
    // For odd 1, entry 1 is the root of order 2, which is p - 1: the record was filled in despite
    // the warning.
    EXPECT_EQ(r->roots_fwd[1].value, ntt64_set1.primes[0] - 1);
}

// A bad prime or root ends the program through the assertion report.
TEST(NttRecordDeathTest, InvalidPrimeRootOrLevelsEndTheProgram) {
    // 2^61 + 1 lies below the range from 2^62 to 2^63 that the primes keep to.
    const uint64_t small[1] = {(uint64_t(1) << 61) + 1}, root[1] = {3}, inv[1] = {1};
    const ntt64_prime_set_t below = {1, 1, 20, small, root, inv, nullptr, nullptr, 0};
    // The primes of this set are good, so init gets as far as the roots; 1 has order 1 and not
    // 2^55.
    const uint64_t roots_bad[3] = {1, 1, 1};
    const ntt64_prime_set_t bad_root = {3,       1,       55, ntt64_set1.primes, roots_bad, ntt64_set1.inv_two_odd,
                                        nullptr, nullptr, 0};
    const auto init = [](const ntt64_prime_set_t& s) {
        // EXPECT_EXIT matches its pattern against the standard error of the child process, so the
        // console is redirected inside the statement that runs there.
        console_on_stderr();
        ntt64_prime_core_t r;
        r.init(s, 0);
    };
    EXPECT_EXIT(init(below), ::testing::ExitedWithCode(1), "Invalid Function Parameters:");
    EXPECT_EXIT(init(bad_root), ::testing::ExitedWithCode(1), "Invalid Function Parameters:");
    // The outer parentheses keep the comma operator from being read as a separator of macro
    // arguments. Three levels less two leave only one.
    EXPECT_EXIT((console_on_stderr(), ntt64_clamp_levels(3, 9)), ::testing::ExitedWithCode(1),
                "Invalid Function Parameters:");
}

}  // namespace
