#pragma once
// Passes of a VST transform of 2^A blocks (scalar forms).
//
//   forward:  input pass (B levels over the 2^(A−B) columns: read points, DIF across the column, the
//             last level fused with the inter-pass twiddle walk, pack)
//             → rows (2^B rows of 2^(A−B) blocks; a row of more than `levels` levels is split into a
//             column pass and sub-rows; a row pass unpacks one prime's row, runs DIF between blocks,
//             the block kernel, packs)
//   inverse:  rows (block kernel with the point-wise square or product, DIT between blocks)
//             → output pass (unpack, inverse walk fused with the first DIT level, DIT, point writer).
// The forward result stays in the permuted order that the inverse expects.

#include <cstdint>
#include <type_traits>

#include "vst/vst_reader.h"
#include "vst/vst_twrows.h"
#include "vst/vst_writer.h"

// The running build's vectorised leaves, or null while the scalar path is forced (the tests hold the
// scalar code as the oracle of the vectorised one).
const VstKernelSet* vst_leaves();
void vst_force_scalar(bool on);

// f(std::integral_constant<uint64_t, k>{}) for a set's prime count k (4 to 9): point loops with the count
// as a constant unroll their short inner loops.
template <typename F>
auto vst_by_count(uint64_t k, F&& f) {
    switch (k) {
        case 4: return f(std::integral_constant<uint64_t, 4>{});
        case 5: return f(std::integral_constant<uint64_t, 5>{});
        case 6: return f(std::integral_constant<uint64_t, 6>{});
        case 7: return f(std::integral_constant<uint64_t, 7>{});
        case 8: return f(std::integral_constant<uint64_t, 8>{});
        default: return f(std::integral_constant<uint64_t, 9>{});
    }
}

// Per-thread work memory of a transform.
struct vst_work_t {
    double* row_work;       // row_work_vectors vectors per thread
    uint64_t* block_area;   // thread_stride_bytes per thread
    double* twiddle_rows;   // row_count·128 bytes per thread
    uint64_t threads;
    vst_work_t after(const VST_PrimeSet* set, uint64_t t) const;
};

// DIF (DIT) levels between units of one prime; unit u at base + u·c padded blocks; a piece of L levels of
// a run of f, twiddle index g. first/last select the levels run (1-based, inclusive).
void vst_dif_levels(const vst_prime_t* ctx, double* base, uint64_t c, uint64_t L, uint64_t f, uint64_t g,
                    bool row, uint64_t first, uint64_t last);
void vst_dit_levels(const vst_prime_t* ctx, double* base, uint64_t c, uint64_t L, uint64_t f, uint64_t g,
                    bool row, uint64_t first, uint64_t last);

void vst_fwd_rows(const VST_PrimeSet* set, uint64_t a, double* work, uint64_t* row, double* tw);
void vst_sqr_inv_rows(const VST_PrimeSet* set, uint64_t a, double* work, uint64_t* row, double* tw);
void vst_mul_inv_rows(const VST_PrimeSet* set, uint64_t a, double* work, uint64_t* row, const uint64_t* other,
                      double* tw);

// A run of columns of a pass of B levels in a transform of 2^A blocks: column i (0 <= i < count) takes
// the twiddles of column first + (i << shift), and its 2^B elements sit at block positions
// at + i·step + j·stride of the data (the reader's and the writer's block indices are these positions). An
// in-memory pass is the run {A, B, 0, 2^(A−B), 2^(A−B)}; an out-of-core pass holds a chunk of columns. A
// thread builds the twiddle rows once for each stretch of consecutive columns it takes; with a shift they
// are range rows, advanced by 2^shift twiddle indices from column to column.
//
// A pass of more levels than its work area holds is cut in two: an input or output pass of B levels
// beyond the set's level_budget (all primes of a column together) runs o = min(level_budget, B/2) levels as
// an input (output) pass over the column's 2^(B−o) sub-columns, their twiddle indices 2^(A−B) apart, and
// the other B − o levels as column passes of one twiddle index over the 2^o groups; a column pass of more
// than `levels` levels (one prime's column) likewise, d = min(levels, a − 2) levels over the 2^(a−d)
// sub-columns and a − d levels over the groups, recursively. The forward direction runs the outer part
// first, the inverse the inner part.
struct vst_column_run {
    uint64_t A, B, first, count, stride;
    uint64_t shift = 0;
    uint64_t step = 1;
    uint64_t at = 0;
};

// The input (output) pass over a run, columns shared between the work's threads. The output keeps the
// columns of one carry slot (count >> thread_levels of them) on one thread, in order; it takes runs of
// whole columns only (shift 0): the sub-columns of a split column (vst_out_rows) go through one thread
// whole, and no carry-slot order is defined for them across threads. A shifted run ends the program.
void vst_input_run(const VST_PrimeSet* set, const VST_PointReader* reader, const vst_column_run& run,
                   const vst_work_t& work, uint64_t* T, bool negacyclic);
uint64_t vst_output_run(const VST_PrimeSet* set, VST_PointWriter* writer, const vst_column_run& run,
                        const vst_work_t& work, uint64_t* T, bool negacyclic, uint64_t thread_levels);
inline void vst_in_cyc_parallel(const VST_PrimeSet* set, const VST_PointReader* reader, const vst_column_run& run,
                                const vst_work_t& work, uint64_t* T) {
    vst_input_run(set, reader, run, work, T, false);
}
inline void vst_in_neg_parallel(const VST_PrimeSet* set, const VST_PointReader* reader, const vst_column_run& run,
                                const vst_work_t& work, uint64_t* T) {
    vst_input_run(set, reader, run, work, T, true);
}
inline uint64_t vst_out_cyc_parallel(const VST_PrimeSet* set, VST_PointWriter* writer, const vst_column_run& run,
                                     const vst_work_t& work, uint64_t* T, uint64_t thread_levels) {
    return vst_output_run(set, writer, run, work, T, false, thread_levels);
}
inline uint64_t vst_out_neg_parallel(const VST_PrimeSet* set, VST_PointWriter* writer, const vst_column_run& run,
                                     const vst_work_t& work, uint64_t* T, uint64_t thread_levels) {
    return vst_output_run(set, writer, run, work, T, true, thread_levels);
}

// One column of an input (output) pass of b levels beyond the level budget, on one thread: its elements at
// positions p + j·S, twiddle index t in a transform of 2^A blocks.
void vst_in_rows(const VST_PrimeSet* set, const VST_PointReader* reader, uint64_t A, uint64_t b, uint64_t p,
                 uint64_t S, uint64_t t, const vst_work_t& work, uint64_t* T, bool negacyclic);
uint64_t vst_out_rows(const VST_PrimeSet* set, VST_PointWriter* writer, uint64_t A, uint64_t b, uint64_t p,
                      uint64_t S, uint64_t t, const vst_work_t& work, uint64_t* T, bool negacyclic);
inline void vst_in_cyc_rows(const VST_PrimeSet* set, const VST_PointReader* reader, uint64_t A, uint64_t b,
                            uint64_t p, uint64_t S, uint64_t t, const vst_work_t& work, uint64_t* T) {
    vst_in_rows(set, reader, A, b, p, S, t, work, T, false);
}
inline void vst_in_neg_rows(const VST_PrimeSet* set, const VST_PointReader* reader, uint64_t A, uint64_t b,
                            uint64_t p, uint64_t S, uint64_t t, const vst_work_t& work, uint64_t* T) {
    vst_in_rows(set, reader, A, b, p, S, t, work, T, true);
}
inline uint64_t vst_out_cyc_rows(const VST_PrimeSet* set, VST_PointWriter* writer, uint64_t A, uint64_t b,
                                 uint64_t p, uint64_t S, uint64_t t, const vst_work_t& work, uint64_t* T) {
    return vst_out_rows(set, writer, A, b, p, S, t, work, T, false);
}
inline uint64_t vst_out_neg_rows(const VST_PrimeSet* set, VST_PointWriter* writer, uint64_t A, uint64_t b,
                                 uint64_t p, uint64_t S, uint64_t t, const vst_work_t& work, uint64_t* T) {
    return vst_out_rows(set, writer, A, b, p, S, t, work, T, true);
}

// A column pass of a levels (any number) over the elements at positions p + j·s, twiddle index t in a
// transform of 2^c blocks, on one thread; the rows are built in tw.
void vst_col_fwd_levels(const VST_PrimeSet* set, uint64_t a, double* work, uint64_t* T, uint64_t p, uint64_t s,
                        uint64_t c, uint64_t t, double* tw);
void vst_col_inv_levels(const VST_PrimeSet* set, uint64_t a, double* work, uint64_t* T, uint64_t p, uint64_t s,
                        uint64_t c, uint64_t t, double* tw);

// Column passes of a run (B levels, the inter-pass twiddles applied), columns shared between threads.
void vst_fwd_column_run(const VST_PrimeSet* set, const vst_column_run& run, const vst_work_t& work, uint64_t* T);
void vst_inv_column_run(const VST_PrimeSet* set, const vst_column_run& run, const vst_work_t& work, uint64_t* T);
// n consecutive rows of 2^a blocks on the work's threads; with fewer rows than threads each row's own
// column pass and sub-rows are shared out. The same words as vst_fwd_rows row by row.
void vst_fwd_rows_mt(const VST_PrimeSet* set, uint64_t a, uint64_t n, const vst_work_t& work, uint64_t* T);
void vst_mul_inv_rows_mt(const VST_PrimeSet* set, uint64_t a, uint64_t n, const vst_work_t& work, uint64_t* T1,
                         const uint64_t* T2);

// Whole transforms; B may exceed the level budget (input and output columns then go through the rows
// forms).
void vst_forward(const VST_PrimeSet* set, const VST_PointReader* reader, uint64_t A, uint64_t B,
                 const vst_work_t& work, uint64_t* T, bool negacyclic);
uint64_t vst_inverse(const VST_PrimeSet* set, VST_PointWriter* writer, uint64_t A, uint64_t B,
                     const vst_work_t& work, uint64_t* T1, const uint64_t* T2, bool negacyclic);
