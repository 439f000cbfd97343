#pragma once
// The integer NTT kernels of the running kernel set under their own names. Vectors hold W points (the
// record's `lanes`); every address is vector-aligned, every block has block_vectors vectors. Forward
// kernels take and leave values in [0, p); inverse kernels take and leave values in [0, 2p) (a zero residue
// may come out as p). No kernel scales by 1/N, checks its arguments or allocates.

#include <cstdint>

#include "ntt/ntt64_kernel_set.h"
#include "ntt/ntt64_plan.h"
#include "runtime/kernel_table.h"

inline const NttKernelSet& ntt64_kernels() { return *nb::this_kernels().ntt; }

// --- Steps in place on a prime's working array (block i of the step at work + i·work_step·block_stride
// vectors): radix 4 or 8 at sub-transform level L >= 2 or 3, position pos < 2^(L-2) or 2^(L-3).
// Per-word twiddles (a transform of block_points·2^L points; needs levels >= block_shift + L):
inline void ntt64_dif4(const ntt64_prime_t* r, uint64_t* work, uint64_t step, uint64_t level, uint64_t pos) {
    ntt64_kernels().dif[0](r, work, step, level, pos);
}
inline void ntt64_dit4(const ntt64_prime_t* r, uint64_t* work, uint64_t step, uint64_t level, uint64_t pos) {
    ntt64_kernels().dit[0](r, work, step, level, pos);
}
inline void ntt64_dif8(const ntt64_prime_t* r, uint64_t* work, uint64_t step, uint64_t level, uint64_t pos) {
    ntt64_kernels().dif[1](r, work, step, level, pos);
}
inline void ntt64_dit8(const ntt64_prime_t* r, uint64_t* work, uint64_t step, uint64_t level, uint64_t pos) {
    ntt64_kernels().dit[1](r, work, step, level, pos);
}
// Per-row twiddles (a transform of 2^L points at every point position; needs row_levels >= L):
inline void ntt64_cols_dif4(const ntt64_prime_t* r, uint64_t* work, uint64_t step, uint64_t level, uint64_t pos) {
    ntt64_kernels().cols_dif[0](r, work, step, level, pos);
}
inline void ntt64_cols_dit4(const ntt64_prime_t* r, uint64_t* work, uint64_t step, uint64_t level, uint64_t pos) {
    ntt64_kernels().cols_dit[0](r, work, step, level, pos);
}
inline void ntt64_cols_dif8(const ntt64_prime_t* r, uint64_t* work, uint64_t step, uint64_t level, uint64_t pos) {
    ntt64_kernels().cols_dif[1](r, work, step, level, pos);
}
inline void ntt64_cols_dit8(const ntt64_prime_t* r, uint64_t* work, uint64_t step, uint64_t level, uint64_t pos) {
    ntt64_kernels().cols_dit[1](r, work, step, level, pos);
}
inline void ntt64_cols_dif4_first(const ntt64_prime_t* r, uint64_t* work, uint64_t step, uint64_t level) {
    ntt64_kernels().cols_dif_first[0](r, work, step, level);
}
inline void ntt64_cols_dit4_first(const ntt64_prime_t* r, uint64_t* work, uint64_t step, uint64_t level) {
    ntt64_kernels().cols_dit_first[0](r, work, step, level);
}
inline void ntt64_cols_dif8_first(const ntt64_prime_t* r, uint64_t* work, uint64_t step, uint64_t level) {
    ntt64_kernels().cols_dif_first[1](r, work, step, level);
}
inline void ntt64_cols_dit8_first(const ntt64_prime_t* r, uint64_t* work, uint64_t step, uint64_t level) {
    ntt64_kernels().cols_dit_first[1](r, work, step, level);
}

// --- The same steps moving blocks: load kernels read the shared array (block i at
// shared + i·shared_step·shared_stride vectors, left unchanged) and leave the results in the working array
// (block i at work + i·work_step·work_stride); store kernels write their last level to the shared array.
#define NTT64_MOVE_ARGS                                                                                     \
    const ntt64_plan_t *plan, const ntt64_prime_t *r, uint64_t *work, uint64_t work_step, uint64_t *shared, \
        uint64_t shared_step, uint64_t level
inline void ntt64_load_dif4(NTT64_MOVE_ARGS, uint64_t pos) {
    ntt64_kernels().load_dif[0](plan, r, work, work_step, shared, shared_step, level, pos);
}
inline void ntt64_store_dit4(NTT64_MOVE_ARGS, uint64_t pos) {
    ntt64_kernels().store_dit[0](plan, r, work, work_step, shared, shared_step, level, pos);
}
inline void ntt64_load_dif8(NTT64_MOVE_ARGS, uint64_t pos) {
    ntt64_kernels().load_dif[1](plan, r, work, work_step, shared, shared_step, level, pos);
}
inline void ntt64_store_dit8(NTT64_MOVE_ARGS, uint64_t pos) {
    ntt64_kernels().store_dit[1](plan, r, work, work_step, shared, shared_step, level, pos);
}
inline void ntt64_load_cols_dif4(NTT64_MOVE_ARGS, uint64_t pos) {
    ntt64_kernels().load_cols_dif[0](plan, r, work, work_step, shared, shared_step, level, pos);
}
inline void ntt64_store_cols_dit4(NTT64_MOVE_ARGS, uint64_t pos) {
    ntt64_kernels().store_cols_dit[0](plan, r, work, work_step, shared, shared_step, level, pos);
}
inline void ntt64_load_cols_dif8(NTT64_MOVE_ARGS, uint64_t pos) {
    ntt64_kernels().load_cols_dif[1](plan, r, work, work_step, shared, shared_step, level, pos);
}
inline void ntt64_store_cols_dit8(NTT64_MOVE_ARGS, uint64_t pos) {
    ntt64_kernels().store_cols_dit[1](plan, r, work, work_step, shared, shared_step, level, pos);
}
inline void ntt64_load_cols_dif4_first(NTT64_MOVE_ARGS) {
    ntt64_kernels().load_cols_dif_first[0](plan, r, work, work_step, shared, shared_step, level);
}
inline void ntt64_store_cols_dit4_first(NTT64_MOVE_ARGS) {
    ntt64_kernels().store_cols_dit_first[0](plan, r, work, work_step, shared, shared_step, level);
}
inline void ntt64_load_cols_dif8_first(NTT64_MOVE_ARGS) {
    ntt64_kernels().load_cols_dif_first[1](plan, r, work, work_step, shared, shared_step, level);
}
inline void ntt64_store_cols_dit8_first(NTT64_MOVE_ARGS) {
    ntt64_kernels().store_cols_dit_first[1](plan, r, work, work_step, shared, shared_step, level);
}
#undef NTT64_MOVE_ARGS

// --- Forward tails and inverse heads over 4 or 8 consecutive working blocks (needs levels >= block_shift
// + 2 or + 3); out/src/src1/src2 point at this prime's block of the first of 4 or 8 shared lines.
inline void ntt64_fwd_tail4(const ntt64_plan_t* plan, const ntt64_prime_t* r, uint64_t* work, uint64_t* out) {
    ntt64_kernels().fwd_tail[0](plan, r, work, out);
}
inline void ntt64_fwd_tail8(const ntt64_plan_t* plan, const ntt64_prime_t* r, uint64_t* work, uint64_t* out) {
    ntt64_kernels().fwd_tail[1](plan, r, work, out);
}
inline void ntt64_sqr_head4(const ntt64_plan_t* plan, const ntt64_prime_t* r, uint64_t* work, const uint64_t* src) {
    ntt64_kernels().sqr_head[0](plan, r, work, src);
}
inline void ntt64_sqr_head8(const ntt64_plan_t* plan, const ntt64_prime_t* r, uint64_t* work, const uint64_t* src) {
    ntt64_kernels().sqr_head[1](plan, r, work, src);
}
inline void ntt64_mul_head4(const ntt64_plan_t* plan, const ntt64_prime_t* r, uint64_t* work, const uint64_t* src1,
                            const uint64_t* src2) {
    ntt64_kernels().mul_head[0](plan, r, work, src1, src2);
}
inline void ntt64_mul_head8(const ntt64_plan_t* plan, const ntt64_prime_t* r, uint64_t* work, const uint64_t* src1,
                            const uint64_t* src2) {
    ntt64_kernels().mul_head[1](plan, r, work, src1, src2);
}

// --- Butterflies with walking twiddles over two blocks; tw: two consecutive ntt64_twwalk_t records (A for
// the sum side, B for the difference side), advanced by block_vectors/2 steps.
inline void ntt64_butterfly_dif(const ntt64_prime_t* r, const uint64_t* x, const uint64_t* y, uint64_t* out_sum,
                                uint64_t* out_diff, void* tw) {
    ntt64_kernels().butterfly_dif(r, x, y, out_sum, out_diff, tw);
}
inline void ntt64_butterfly_dit(const ntt64_prime_t* r, uint64_t* out_sum, uint64_t* out_diff, const uint64_t* a,
                                const uint64_t* b, void* tw) {
    ntt64_kernels().butterfly_dit(r, out_sum, out_diff, a, b, tw);
}

// --- Pass drivers: one prime between its working blocks (a apart) and shared blocks (b apart) with R
// consecutive walking records at tw; or every prime of a built plan in place on the shared array (blocks a
// lines apart) through R scratch blocks (stride work_stride), with a twiddle table of log2_records >= log2 R.
inline void ntt64_pass_dif4_store(const ntt64_plan_t* plan, const ntt64_prime_t* r, uint64_t* work, uint64_t a,
                                  uint64_t* shared, uint64_t b, void* tw) {
    ntt64_kernels().pass_dif_store[0](plan, r, work, a, shared, b, tw);
}
inline void ntt64_pass_dif8_store(const ntt64_plan_t* plan, const ntt64_prime_t* r, uint64_t* work, uint64_t a,
                                  uint64_t* shared, uint64_t b, void* tw) {
    ntt64_kernels().pass_dif_store[1](plan, r, work, a, shared, b, tw);
}
inline void ntt64_pass_dit4_load(const ntt64_plan_t* plan, const ntt64_prime_t* r, uint64_t* work, uint64_t a,
                                 uint64_t* shared, uint64_t b, void* tw) {
    ntt64_kernels().pass_dit_load[0](plan, r, work, a, shared, b, tw);
}
inline void ntt64_pass_dit8_load(const ntt64_plan_t* plan, const ntt64_prime_t* r, uint64_t* work, uint64_t a,
                                 uint64_t* shared, uint64_t b, void* tw) {
    ntt64_kernels().pass_dit_load[1](plan, r, work, a, shared, b, tw);
}
inline void ntt64_pass_dif4_shared(const ntt64_plan_t* plan, uint64_t* scratch, uint64_t* shared, uint64_t a,
                                   ntt64_twiddles_t* tw) {
    ntt64_kernels().pass_dif_shared[0](plan, scratch, shared, a, tw);
}
inline void ntt64_pass_dif8_shared(const ntt64_plan_t* plan, uint64_t* scratch, uint64_t* shared, uint64_t a,
                                   ntt64_twiddles_t* tw) {
    ntt64_kernels().pass_dif_shared[1](plan, scratch, shared, a, tw);
}
inline void ntt64_pass_dit4_shared(const ntt64_plan_t* plan, uint64_t* scratch, uint64_t* shared, uint64_t a,
                                   ntt64_twiddles_t* tw) {
    ntt64_kernels().pass_dit_shared[0](plan, scratch, shared, a, tw);
}
inline void ntt64_pass_dit8_shared(const ntt64_plan_t* plan, uint64_t* scratch, uint64_t* shared, uint64_t a,
                                   ntt64_twiddles_t* tw) {
    ntt64_kernels().pass_dit_shared[1](plan, scratch, shared, a, tw);
}
