/*
 * Lays out and builds the storage for a transform over a whole prime set. init fills in geometry
 * and strides without allocating; alloc_ntt64_plan then sizes one block with ntt64_plan_bytes and
 * has build fill it with records, packs and tables. init must come first, and the same kernel set
 * must be running in both steps, because the sizes depend on its lane count. The other two
 * allocators make a separate record for one prime, with or without row kernels, and hand its block
 * to the holder.
 */
#include "ntt/ntt64_plan.h"

#include <new>

#include "runtime/heap.h"

namespace {

// Records, packs and tables are multiples of 32 bytes, so one 32-byte aligned block keeps them all
// aligned for every kernel set (the scalar sets would do with 8).
constexpr uint64_t kBlockAlignment = 32;

uint64_t log2_lanes(uint64_t lanes) { return lanes == 4 ? 2 : lanes == 2 ? 1 : 0; }

uint64_t swap_halves(uint64_t x) { return x << 32 | x >> 32; }

}  // namespace

void ntt64_plan_layout(ntt64_plan_t& out, uint64_t count, int64_t odd) {
    const uint64_t lanes = ntt64_lanes();
    out.count = count;
    // Rounds up: 3 primes give (2 >> 2) + 1 = 1 pack at four lanes and (2 >> 1) + 1 = 2 packs at
    // two. count must be at least 1, since count - 1 is unsigned.
    out.groups = ((count - 1) >> log2_lanes(lanes)) + 1;
    out.block_shift = ntt64_block_shift(odd, lanes);
    out.block_points = uint64_t(odd) << out.block_shift;
    // With odd 5 and four lanes the shift is 5, so a row has 5 << 5 = 160 points in 40 vectors.
    out.block_vectors = out.block_points / lanes;
}

void ntt64_plan_t::init(const ntt64_prime_set_t& s, uint64_t r) {
    lanes = ntt64_lanes();
    ntt64_plan_layout(*this, uint64_t(int8_t(s.count)), int8_t(s.odd));
    block_stride = block_vectors + 1;
    total_stride = count * block_stride;
    data_vectors = block_vectors;
    total_vectors = count * block_vectors;
    work_count = count;
    row_levels = r;
    work_stride = block_vectors + 1;
    work_total = count * (block_vectors + 1);
    shared_vectors = block_vectors;
    shared_stride = count * block_vectors;
    shared_bytes = shared_stride * 8 * lanes;
    set = &s;
    odd = int8_t(s.odd);
    max_k = int8_t(s.max_k);
    max_length = uint64_t(odd) << max_k;
    primes = nullptr;
    packs = nullptr;
}

uint64_t ntt64_plan_bytes(const ntt64_prime_set_t& set, uint64_t row_levels) {
    // The floor of 7 affects only the size: build lays the tables out with the real row_levels,
    // yet returns the end of the block as computed here.
    const uint64_t r = row_levels < 7 ? 7 : row_levels;
    const uint64_t count = uint64_t(int8_t(set.count));
    const uint64_t groups = ((count - 1) >> log2_lanes(ntt64_lanes())) + 1;
    return count * (sizeof(ntt64_prime_t) + ntt64_kernel_table_bytes(int8_t(set.odd), r)) +
           groups * sizeof(ntt64_pack4_t);
}

void* ntt64_plan_t::build(void* buffer) {
    char* base = static_cast<char*>(buffer);
    primes = reinterpret_cast<ntt64_prime_t*>(base);
    char* tables = base + count * sizeof(ntt64_prime_t) + groups * sizeof(ntt64_pack4_t);
    // Entries past the last record stay null, which tells the last pack's init where its primes
    // end.
    const ntt64_prime_core_t* list[11] = {};
    for (uint64_t i = 0; i < count; ++i) {
        ntt64_prime_t* r = new (base + i * sizeof(ntt64_prime_t)) ntt64_prime_t;
        r->init_with_kernels(*set, i);
        // Must follow init_with_kernels, which zeroes the level counts and table addresses.
        r->build_tables(tables, row_levels + block_shift, row_levels);
        tables += ntt64_kernel_table_bytes(odd, row_levels, lanes);
        list[i] = r;
    }
    packs = reinterpret_cast<ntt64_pack4_t*>(base + count * sizeof(ntt64_prime_t));
    // Packs come last because they copy the root tables out of initialized records.
    for (uint64_t g = 0; g < groups; ++g) (new (&packs[g]) ntt64_pack4_t)->init(list + lanes * g);
    return base + ntt64_plan_bytes(*set, row_levels);
}

void ntt64_pack4_t::init(const ntt64_prime_core_t* const* list) {
    const uint64_t lanes = list[0]->lanes;
    const ntt64_prime_core_t* rec[4];
    bool ended = false;
    for (uint64_t l = 0; l < 4; ++l) {
        // Once set, ended stays set, and the short circuit keeps list from being read past lanes
        // or past the first null. Three primes at four lanes fill lanes 0 to 2, and lane 3 repeats
        // prime 0.
        ended = ended || l >= lanes || list[l] == nullptr;
        rec[l] = ended ? list[0] : list[l];
        init_lane(int(l), rec[l]->prime);
    }
    for (int l = 0; l < 4; ++l) {
        const ntt64_scalar_mod_t m = scalar(l);
        const ntt64_pair_t* from[4] = {rec[l]->roots_fwd, rec[l]->roots_inv, rec[l]->pow2_roots_fwd,
                                       rec[l]->pow2_roots_inv};
        ntt64_pack_entry_t* to[4] = {roots_fwd, roots_inv, pow2_roots_fwd, pow2_roots_inv};
        for (int t = 0; t < 4; ++t)
            for (int j = 0; j < 64; ++j) {
                // All 64 entries are copied; those above a prime's max_k are zero because init
                // cleared the record.
                const uint64_t v = from[t][j].value, q = m.quotient(v);
                to[t][j].value[l] = v;
                to[t][j].value_swapped[l] = swap_halves(v);
                to[t][j].quot[l] = q;
                to[t][j].quot_swapped[l] = swap_halves(q);
            }
    }
}

void alloc_ntt64_plan(TableHolder& holder, ntt64_plan_t& plan) {
    holder.block = heap_alloc(nullptr, ntt64_plan_bytes(*plan.set, plan.row_levels), kBlockAlignment);
    // The holder already has the block here, so it stays owned if build throws.
    plan.build(holder.block);
}

namespace {

// Builds one record and its tables in a fresh block; the block is released if the build throws.
template <typename Build>
void alloc_record(TableHolder& holder, uint64_t bytes, Build&& build) {
    void* block = heap_alloc(nullptr, bytes, kBlockAlignment);
    try {
        build(block);
    } catch (...) {
        heap_free(block);
        holder.block = nullptr;
        throw;
    }
    // Set only after build has returned, so the holder never receives a half-built record.
    holder.block = block;
}

}  // namespace

void alloc_ntt64_prime_with_kernels(TableHolder& holder, const ntt64_prime_set_t& set, uint64_t index,
                                    uint64_t row_levels) {
    const int64_t odd = int8_t(set.odd);
    const uint64_t s = ntt64_block_shift(odd);
    alloc_record(holder, sizeof(ntt64_prime_t) + ntt64_kernel_table_bytes(odd, row_levels), [&](void* block) {
        ntt64_prime_t* r = new (block) ntt64_prime_t;
        r->init_with_kernels(set, index);
        // The record's size is a multiple of 32, so tables placed right behind it keep the block's
        // alignment.
        r->build_tables(static_cast<char*>(block) + sizeof(ntt64_prime_t), row_levels + s, row_levels);
    });
}

void alloc_ntt64_prime(TableHolder& holder, const ntt64_prime_set_t& set, uint64_t index, uint64_t levels,
                       uint64_t row_levels) {
    const int64_t odd = int8_t(set.odd);
    alloc_record(holder, sizeof(ntt64_prime_core_t) + ntt64_table_bytes(odd, levels, row_levels), [&](void* block) {
        ntt64_prime_core_t* r = new (block) ntt64_prime_core_t;
        r->init(set, index);
        r->build_tables(static_cast<char*>(block) + sizeof(ntt64_prime_core_t), levels, row_levels);
    });
}
