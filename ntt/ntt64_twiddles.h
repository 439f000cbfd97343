#pragma once
// Walking-twiddle tables of the integer NTT: for every prime of a built plan and every row i < 2^b of a
// pass, the start of one walking twiddle sequence (ntt64_twwalk_t, ntt64_kernel_set.h) that the pass
// drivers hand to the butterflies.
//
// With G = 2W lanes per record (cur_even: lanes 0 .. W-1, cur_odd: W .. 2W-1), a builder called with row
// levels a on a plan of block shift s0 and block_points d has the base root h = roots_fwd[a + s0] (order
// d·2^a; roots_fwd[a + s0 + 1] for the odd-exponent family), the twist u = pow2_roots_fwd[a]^c
// (pow2_roots_fwd[a + 1]^c) and the jump y = h^(d·(2^s - 1)) for s > 0, h^-d for s < 0. Row i's record,
// at position bitrev_b(i) among its prime's 2^b, holds for the exponent e = i (odd family: 2i + 1)
//   step = h^(G·e), cur lane j = (h^j·u)^e, jump = y^e (jump builders with s != 0),
// so point t of the walk gets h^(t·e)·u^e. The inverse builders hold the inverses. A table block is
// count·(E << b) + 32 bytes: the 32-byte head (ntt64_twiddles_t), then the records.

#include <cstdint>

#include "ntt/ntt64_kernel_set.h"
#include "ntt/ntt64_plan.h"
#include "runtime/table_holder.h"

// Lane l of out[g] (W words per pack) = r(k)^c modulo lane l's prime, r(k) entry k of the packs' roots_fwd
// (power0), roots_inv (power1), pow2_roots_fwd (power2) or pow2_roots_inv (power3). c >= 2^k is fatal.
void ntt64_root_power0(const ntt64_pack4_t* packs, uint64_t groups, uint64_t k, uint64_t c, uint64_t* out);
void ntt64_root_power1(const ntt64_pack4_t* packs, uint64_t groups, uint64_t k, uint64_t c, uint64_t* out);
void ntt64_root_power2(const ntt64_pack4_t* packs, uint64_t groups, uint64_t k, uint64_t c, uint64_t* out);
void ntt64_root_power3(const ntt64_pack4_t* packs, uint64_t groups, uint64_t k, uint64_t c, uint64_t* out);

// E: bytes of one walking record of a W-lane kernel set (48, 160 or 320).
uint64_t ntt64_twwalk_bytes(uint64_t lanes);
// Bytes of a table block for the plan with 2^b records per prime.
uint64_t ntt64_twiddles_bytes(const ntt64_plan_t& plan, uint64_t b);

// The builders: head, records (vector-aligned), a built plan, row levels a, log2 records b (>= 2), then the
// twist exponent c (twist and jump builders) and the jump selector s (jump builders). A twist builder with
// c = 0 is the plain one, a jump builder with s = 0 the twist one (has_jump 0, jump columns untouched).
#define NTT64_BUILDER_ARGS ntt64_twiddles_t *head, void *records, const ntt64_plan_t &plan, uint64_t a, uint64_t b
void ntt64_build_twiddles_fwd(NTT64_BUILDER_ARGS);
void ntt64_build_twiddles_twist_fwd(NTT64_BUILDER_ARGS, uint64_t c);
void ntt64_build_twiddles_jump_fwd(NTT64_BUILDER_ARGS, uint64_t c, int64_t s);
void ntt64_build_twiddles_inv(NTT64_BUILDER_ARGS);
void ntt64_build_twiddles_twist_inv(NTT64_BUILDER_ARGS, uint64_t c);
void ntt64_build_twiddles_jump_inv(NTT64_BUILDER_ARGS, uint64_t c, int64_t s);
void ntt64_build_odd_twiddles_fwd(NTT64_BUILDER_ARGS);
void ntt64_build_odd_twiddles_twist_fwd(NTT64_BUILDER_ARGS, uint64_t c);
void ntt64_build_odd_twiddles_jump_fwd(NTT64_BUILDER_ARGS, uint64_t c, int64_t s);
void ntt64_build_odd_twiddles_inv(NTT64_BUILDER_ARGS);
void ntt64_build_odd_twiddles_twist_inv(NTT64_BUILDER_ARGS, uint64_t c);
void ntt64_build_odd_twiddles_jump_inv(NTT64_BUILDER_ARGS, uint64_t c, int64_t s);
#undef NTT64_BUILDER_ARGS

// One block holding one table built by the family's jump builder (c = 0 and s = 0: the plain table).
// The holder owns the block; the table head is at holder.block.
void alloc_ntt64_twiddles_fwd(TableHolder& holder, const ntt64_plan_t& plan, uint64_t a, uint64_t b, uint64_t c,
                              int64_t s);
void alloc_ntt64_twiddles_inv(TableHolder& holder, const ntt64_plan_t& plan, uint64_t a, uint64_t b, uint64_t c,
                              int64_t s);
void alloc_ntt64_odd_twiddles_fwd(TableHolder& holder, const ntt64_plan_t& plan, uint64_t a, uint64_t b, uint64_t c,
                                  int64_t s);
void alloc_ntt64_odd_twiddles_inv(TableHolder& holder, const ntt64_plan_t& plan, uint64_t a, uint64_t b, uint64_t c,
                                  int64_t s);
