// Plans and packs: the plan fields of each lane count, the block size and layout (records, packs, tables),
// the packs' lanes and their per-lane quotients, the single-record allocators.
#include "ntt/ntt64_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ntt/test/support/ntt_test_support.h"

namespace {

using namespace ntt_test;

TEST(NttPlan, FieldsOfTheOddFiveSetWithFourRows) {
    ScopedNtt ntt(reference_set(4));
    ntt64_plan_t plan;
    plan.init(ntt64_set5, 2);
    // 5·2^5 = 160 points in four lanes make 40 vectors, and the stride is one vector more, 41.
    // Times three primes this gives 123 and 120, and 120 vectors of 32 bytes are the 3840 bytes at
    // the end.
    const uint64_t want[] = {3, 1, 5, 160, 40, 41, 123, 40, 120, 3, 2, 41, 123, 40, 120, 3840};
    const uint64_t got[] = {plan.count,         plan.groups,         plan.block_shift,   plan.block_points,
                            plan.block_vectors, plan.block_stride,   plan.total_stride,  plan.data_vectors,
                            plan.total_vectors, plan.work_count,     plan.row_levels,    plan.work_stride,
                            plan.work_total,    plan.shared_vectors, plan.shared_stride, plan.shared_bytes};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], want[i]) << "field " << i;
    EXPECT_EQ(plan.set, &ntt64_set5);
    EXPECT_EQ(plan.odd, 5);
    EXPECT_EQ(plan.max_k, 53);
    EXPECT_EQ(plan.max_length, uint64_t(5) << 53);
    // init works out sizes only; both pointers stay null until a block is built for the plan.
    EXPECT_EQ(plan.primes, nullptr);
    EXPECT_EQ(plan.packs, nullptr);

    // Three primes need two packs of two lanes or three packs of one. The vector count stays at 40
    // while the vectors shrink, so two lanes give 40·2 = 80 points and 40·3·16 = 1920 bytes.
    const struct {
        uint64_t lanes, groups, points, shared_bytes;
    } other[] = {{2, 2, 80, 40 * 3 * 16}, {1, 3, 40, 40 * 3 * 8}};
    for (const auto& o : other) {
        // init takes no lane count: it follows the kernel set in force, so the scope has to be
        // open before init runs.
        ScopedNtt n(reference_set(o.lanes));
        ntt64_plan_t p;
        p.init(ntt64_set5, 2);
        EXPECT_EQ(p.groups, o.groups);
        EXPECT_EQ(p.block_points, o.points);
        EXPECT_EQ(p.block_vectors, 40u);
        EXPECT_EQ(p.shared_bytes, o.shared_bytes);
    }
}

TEST(NttPlan, BlockSizeIsRaisedToSevenRows) {
    ScopedNtt ntt(reference_set(4));
    // Seven row levels and block shift 5 take the per-word tables to level 12: 5·2^12 entries at
    // 32 bytes for both directions, written here as 5·128·1024. The row tables take 32·2^7 bytes,
    // and three primes in four lanes need one pack.
    const uint64_t want = 3 * (sizeof(ntt64_prime_t) + 32 * 128 + 5 * 128 * 1024) + sizeof(ntt64_pack4_t);
    EXPECT_EQ(ntt64_plan_bytes(ntt64_set5, 2), want);
    EXPECT_EQ(ntt64_plan_bytes(ntt64_set5, 7), want);
    EXPECT_GT(ntt64_plan_bytes(ntt64_set5, 8), want);
}

// The block: records, packs, then each record's tables in turn; the packs' lanes and quotients.
TEST(NttPlan, BuiltBlockHoldsRecordsPacksAndTables) {
    for (uint64_t lanes : {4, 2, 1}) {
        ScopedNtt ntt(reference_set(lanes));
        SCOPED_TRACE("W=" + std::to_string(lanes));
        ntt64_plan_t plan;
        plan.init(ntt64_set3, 8);
        TableHolder holder;
        alloc_ntt64_plan(holder, plan);
        char* block = static_cast<char*>(holder.block);
        ASSERT_EQ(reinterpret_cast<char*>(plan.primes), block);
        ASSERT_EQ(reinterpret_cast<char*>(plan.packs), block + 3 * sizeof(ntt64_prime_t));
        const uint64_t tables = ntt64_kernel_table_bytes(3, 8);
        char* area = block + 3 * sizeof(ntt64_prime_t) + plan.groups * sizeof(ntt64_pack4_t);
        for (int i = 0; i < 3; ++i) {
            const ntt64_prime_t& r = plan.primes[i];
            EXPECT_EQ(r.prime, ntt64_set3.primes[i]);
            EXPECT_EQ(r.levels, 8 + r.block_shift);
            EXPECT_EQ(r.row_levels, 8u);
            EXPECT_EQ(reinterpret_cast<const char*>(r.row_tw_fwd[0]), area + i * tables);
        }
        // A copy of the plan builds over the same block so that the returned end can be checked.
        // The records and packs read below are therefore as this second build left them.
        ntt64_plan_t again = plan;
        EXPECT_EQ(again.build(block),
                  block + 3 * (sizeof(ntt64_prime_t) + tables) + plan.groups * sizeof(ntt64_pack4_t));
        // Lane l of pack g is prime lanes·g + l, or the pack's first prime past the last one.
        for (uint64_t g = 0; g < plan.groups; ++g)
            for (uint64_t l = 0; l < lanes; ++l) {
                // With four lanes, pack 0 holds primes 0, 1, 2 and then 0 again; with two lanes,
                // pack 1 holds prime 2 twice.
                const uint64_t i = lanes * g + l < 3 ? lanes * g + l : lanes * g;
                const ntt64_pack4_t& pk = plan.packs[g];
                const uint64_t p = ntt64_set3.primes[i];
                EXPECT_EQ(pk.p[l], p) << g << " " << l;
                EXPECT_EQ((u128(pk.recip_hi[l]) << 64) | pk.recip_lo[l], ~u128(0) / p);
                // Index 54 is max_k of this set, the last entry of each root table.
                for (int j : {0, 1, 17, 54}) {
                    // Both arrays list the tables in the same order, so t picks a pack table and
                    // the record table it was filled from.
                    const ntt64_pack_entry_t* tables4[4] = {pk.roots_fwd, pk.roots_inv, pk.pow2_roots_fwd,
                                                            pk.pow2_roots_inv};
                    const ntt64_pair_t* from[4] = {plan.primes[i].roots_fwd, plan.primes[i].roots_inv,
                                                   plan.primes[i].pow2_roots_fwd, plan.primes[i].pow2_roots_inv};
                    for (int t = 0; t < 4; ++t) {
                        const ntt64_pack_entry_t& e = tables4[t][j];
                        EXPECT_EQ(e.value[l], from[t][j].value);
                        EXPECT_EQ(e.quot[l], uint64_t((u128(e.value[l]) << 64) / p));
                        // Swapping exchanges the 32-bit halves: 0x0000000100000002 becomes
                        // 0x0000000200000001.
                        EXPECT_EQ(e.value_swapped[l], e.value[l] << 32 | e.value[l] >> 32);
                        EXPECT_EQ(e.quot_swapped[l], e.quot[l] << 32 | e.quot[l] >> 32);
                    }
                }
            }
    }
}

TEST(NttPlan, SingleRecordAllocators) {
    ScopedNtt ntt(reference_set(4));
    {
        TableHolder h;
        alloc_ntt64_prime_with_kernels(h, ntt64_set1, 2, 5);
        const auto* r = static_cast<const ntt64_prime_t*>(h.block);
        EXPECT_EQ(r->prime, ntt64_set1.primes[2]);
        EXPECT_EQ(r->levels, 11u);  // per-word levels up to row_levels + 6
        EXPECT_EQ(r->row_levels, 5u);
        EXPECT_EQ(reinterpret_cast<const char*>(r->row_tw_fwd[0]), static_cast<char*>(h.block) + sizeof(ntt64_prime_t));
        // Level 11 is the last one built here, and the pointer of the next level must stay null.
        EXPECT_NE(r->word_tw_fwd[11], nullptr);
        EXPECT_EQ(r->word_tw_fwd[12], nullptr);
    }
    {
        TableHolder h;
        // This allocator takes the per-word levels, 9, and the row levels, 3, separately, and its
        // tables start right after a core record.
        alloc_ntt64_prime(h, ntt64_set5, 1, 9, 3);
        const auto* r = static_cast<const ntt64_prime_core_t*>(h.block);
        EXPECT_EQ(r->prime, ntt64_set5.primes[1]);
        EXPECT_EQ(r->levels, 9u);
        EXPECT_EQ(r->row_levels, 3u);
        EXPECT_EQ(reinterpret_cast<const char*>(r->row_tw_fwd[0]),
                  static_cast<char*>(h.block) + sizeof(ntt64_prime_core_t));
        // The first entry of a level is power 0 of its root, so its value is 1 in the inverse
        // table too.
        EXPECT_EQ(r->word_tw_inv[9][0], 1u);
    }
}

}  // namespace
