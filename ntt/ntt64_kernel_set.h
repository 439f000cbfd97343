#pragma once
// The integer NTT kernels of one instruction-set level, reached through nb::this_kernels().ntt (filled by
// ntt/kernels/ntt_kernel_set.cpp in every kernel set). W = `lanes` points per vector: 4 in the AVX2 set,
// 2 in the AVX and XOP sets, 1 in the SSE4.1 and SSE3 sets; every layout below is in vectors of W points.
// ntt64_kernels.h gives each entry its own name (ntt64_dif4, ntt64_butterfly_dif, ...) with its contract.

#include <cstdint>

#include "ntt/ntt64_prime.h"

struct ntt64_plan_t;

// One walking twiddle sequence of a W-lane set: six words (W = 1) or ten vectors. The butterflies advance
// cur_even (the twiddles of the next even vector) and cur_odd by one step per vector pair.
template <int W>
struct ntt64_twwalk_t {
    uint64_t step[W], step_swapped[W], step_quot[W], step_quot_swapped[W];
    uint64_t jump[W], jump_swapped[W], jump_quot[W], jump_quot_swapped[W];
    uint64_t cur_even[W], cur_odd[W];
};
template <>
struct ntt64_twwalk_t<1> {
    uint64_t step, step_quot, jump, jump_quot, cur_even, cur_odd;
};

// The head of a twiddle table (32 bytes; the records follow it). Prime k's records are records
// k·2^log2_records ... k·2^log2_records + 2^log2_records - 1; row i's record sits at position bitrev(i).
struct ntt64_twiddles_t {
    void* records;
    uint64_t log2_records;
    uint64_t count;
    uint8_t has_jump;  // the jump columns were filled
};
static_assert(sizeof(ntt64_twiddles_t) == 32);

using ntt64_step_fn = void (*)(const ntt64_prime_t* record, uint64_t* work, uint64_t work_step, uint64_t level,
                               uint64_t pos);
using ntt64_step_first_fn = void (*)(const ntt64_prime_t* record, uint64_t* work, uint64_t work_step, uint64_t level);
using ntt64_move_fn = void (*)(const ntt64_plan_t* plan, const ntt64_prime_t* record, uint64_t* work,
                               uint64_t work_step, uint64_t* shared, uint64_t shared_step, uint64_t level,
                               uint64_t pos);
using ntt64_move_first_fn = void (*)(const ntt64_plan_t* plan, const ntt64_prime_t* record, uint64_t* work,
                                     uint64_t work_step, uint64_t* shared, uint64_t shared_step, uint64_t level);
using ntt64_fwd_tail_fn = void (*)(const ntt64_plan_t* plan, const ntt64_prime_t* prime, uint64_t* work, uint64_t* out);
using ntt64_sqr_head_fn = void (*)(const ntt64_plan_t* plan, const ntt64_prime_t* prime, uint64_t* work,
                                   const uint64_t* src);
using ntt64_mul_head_fn = void (*)(const ntt64_plan_t* plan, const ntt64_prime_t* prime, uint64_t* work,
                                   const uint64_t* src1, const uint64_t* src2);
using ntt64_butterfly_dif_fn = void (*)(const ntt64_prime_t* prime, const uint64_t* x, const uint64_t* y,
                                        uint64_t* out_sum, uint64_t* out_diff, void* tw);
using ntt64_butterfly_dit_fn = void (*)(const ntt64_prime_t* prime, uint64_t* out_sum, uint64_t* out_diff,
                                        const uint64_t* a, const uint64_t* b, void* tw);
using ntt64_pass_fn = void (*)(const ntt64_plan_t* plan, const ntt64_prime_t* prime, uint64_t* work, uint64_t a,
                               uint64_t* shared, uint64_t b, void* tw);
using ntt64_pass_shared_fn = void (*)(const ntt64_plan_t* plan, uint64_t* scratch, uint64_t* shared, uint64_t a,
                                      ntt64_twiddles_t* twiddles);
// W lanes of x times the factor given by its values, their halves exchanged, quotients and exchanged
// quotients (a pack entry's layout), lane l modulo k->p[l]; results reduced.
using ntt64_lane_mul_fn = void (*)(const ntt64_lanes_t* k, uint64_t* x, const uint64_t* w, const uint64_t* w_swapped,
                                   const uint64_t* wq, const uint64_t* wq_swapped);
// q[l] = floor(x[l]·2^64 / p[l]) for W lanes, x[l] < p[l], from the reciprocal.
using ntt64_lane_quotient_fn = void (*)(const ntt64_lanes_t* k, const uint64_t* x, uint64_t* q);

// Arrays of two are indexed by radix (0: radix 4, 1: radix 8); arrays of four by odd factor / 2.
struct NttKernelSet {
    uint64_t lanes;
    ntt64_row_fwd_fn row_fwd[4];
    ntt64_row_sqr_fn row_sqr[4];
    ntt64_row_mul_fn row_mul[4];
    ntt64_step_fn dif[2], dit[2], cols_dif[2], cols_dit[2];
    ntt64_step_first_fn cols_dif_first[2], cols_dit_first[2];
    ntt64_move_fn load_dif[2], store_dit[2], load_cols_dif[2], store_cols_dit[2];
    ntt64_move_first_fn load_cols_dif_first[2], store_cols_dit_first[2];
    ntt64_fwd_tail_fn fwd_tail[2];
    ntt64_sqr_head_fn sqr_head[2];
    ntt64_mul_head_fn mul_head[2];
    ntt64_butterfly_dif_fn butterfly_dif;
    ntt64_butterfly_dit_fn butterfly_dit;
    ntt64_pass_fn pass_dif_store[2], pass_dit_load[2];
    ntt64_pass_shared_fn pass_dif_shared[2], pass_dit_shared[2];
    ntt64_lane_mul_fn lane_mul;
    ntt64_lane_quotient_fn lane_quotient;
};
