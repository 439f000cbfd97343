#pragma once
// Plans of a whole prime set and the four-lane packs.
//
// A plan describes the transform of every prime of a set over 2^row_levels blocks: the block geometry, the
// strides of the arrays the kernels walk (a prime's working array, every block followed by a spare vector;
// the shared array, whose lines hold one block of every prime side by side) and, once built, its prime
// records and packs. The built storage is one block: the full prime records, the packs, then each record's
// tables, record 0's first. The plan record itself lies in the caller's storage.

#include <cstdint>

#include "ntt/ntt64_prime.h"
#include "runtime/table_holder.h"

// One root table entry of a pack: the lane values, the same with their 32-bit halves exchanged, the
// quotients (each for its lane's prime), the quotients with halves exchanged.
struct alignas(32) ntt64_pack_entry_t {
    uint64_t value[4];
    uint64_t value_swapped[4];
    uint64_t quot[4];
    uint64_t quot_swapped[4];
};

// Up to W primes, one per lane, with their root tables interleaved (W = 4, 2 or 1 by kernel set).
struct alignas(32) ntt64_pack4_t : ntt64_lanes_t {
    ntt64_pack_entry_t roots_fwd[64];
    ntt64_pack_entry_t roots_inv[64];
    ntt64_pack_entry_t pow2_roots_fwd[64];
    ntt64_pack_entry_t pow2_roots_inv[64];

    // Lane l takes list entry l; from the first null entry on, lanes take entry 0.
    void init(const ntt64_prime_core_t* const* list);
};

struct ntt64_plan_t {
    uint64_t count;   // primes
    uint64_t groups;  // packs: ceil(count / W)
    uint64_t block_shift;
    uint64_t block_points;    // odd << block_shift, points per row
    uint64_t block_vectors;   // block_points / W
    uint64_t block_stride;    // block_vectors + 1
    uint64_t total_stride;    // count · block_stride
    uint64_t data_vectors;    // block_vectors
    uint64_t total_vectors;   // count · block_vectors
    uint64_t work_count;      // count
    uint64_t row_levels;      // log2 of the rows
    uint64_t work_stride;     // block_vectors + 1: row stride, in vectors, of a prime's working array
    uint64_t work_total;      // count · (block_vectors + 1)
    uint64_t shared_vectors;  // block_vectors: prime i's block starts at i · shared_vectors in a shared line
    uint64_t shared_stride;   // count · block_vectors: line stride, in vectors, of the shared array
    uint64_t shared_bytes;    // shared_stride · 8W
    const ntt64_prime_set_t* set;
    int64_t odd;
    int64_t max_k;
    uint64_t max_length;    // odd << max_k
    ntt64_prime_t* primes;  // count records (set by build)
    ntt64_pack4_t* packs;   // groups packs (set by build)
    uint64_t lanes;         // W of the kernel set the plan was laid out for

    // Every field but primes and packs, for the running kernel set.
    void init(const ntt64_prime_set_t& set, uint64_t row_levels);
    // Builds the records, their tables and the packs into buffer (ntt64_plan_bytes bytes, vector-aligned);
    // returns buffer + ntt64_plan_bytes(set, row_levels).
    void* build(void* buffer);
};

// The first five plan fields (count, groups, block_shift, block_points, block_vectors).
void ntt64_plan_layout(ntt64_plan_t& out, uint64_t count, int64_t odd);
// Bytes of a plan's block; row counts below 2^7 are sized as 2^7.
uint64_t ntt64_plan_bytes(const ntt64_prime_set_t& set, uint64_t row_levels);

// Allocate-and-build operations; the holder owns the block (freed when it is destroyed).
void alloc_ntt64_plan(TableHolder& holder, ntt64_plan_t& plan);
// One full record for prime `index` with tables for 2^row_levels rows of its block geometry.
void alloc_ntt64_prime_with_kernels(TableHolder& holder, const ntt64_prime_set_t& set, uint64_t index,
                                    uint64_t row_levels);
// One record without geometry and kernels, with per-word levels up to `levels`.
void alloc_ntt64_prime(TableHolder& holder, const ntt64_prime_set_t& set, uint64_t index, uint64_t levels,
                       uint64_t row_levels);
