/*
 * Connects the out-of-core pass driver to the threaded VST row and column kernels. The context
 * pointer of each operation is a VST_PassContext, which supplies the work areas, the cyclic or
 * negacyclic choice and the reader or writer. The input and output passes first bind that shared
 * reader or writer to the current chunk, so the chunks of one pass must come through here one
 * after another.
 */
#include "vst/vst_swap_ops.h"

#include <new>

const VST_PointReader* VST_StreamReader::bind_source(const uint32_t* words, uint64_t blocks) {
    source = words;
    // The source is declared as whole blocks, so load_block takes no padding path for indices
    // below blocks. The caller must supply blocks · words_per_block readable words.
    source_words = blocks * words_per_block;
    return this;
}

VST_StreamReader* vst_make_stream_reader(const VST_PrimeSet* set, void* storage) {
    if (storage == nullptr || set->count < 4 || set->count > 9) return nullptr;
    // Until bind_source runs, source_words is 0 and load_block gives zero rows.
    VST_StreamReader* r = new (storage) VST_StreamReader;
    r->set = set;
    r->words_per_block = set->block_points * 24 * (set->count - 1) / 32;
    r->bytes_per_block = 4 * r->words_per_block;
    return r;
}

namespace {

VST_PassContext& ctx_of(void* context) { return *static_cast<VST_PassContext*>(context); }

vst_work_t work_of(void* context, uint64_t threads) {
    vst_work_t w = ctx_of(context).work;
    // The work areas are sized for the context's thread count, so a call may lower it but not
    // raise it: with 8 in the context, 3 stays 3, 16 becomes 8 and 0 becomes 1.
    if (threads < w.threads) w.threads = threads ? threads : 1;
    return w;
}

}  // namespace

void VST_SwapPassOps::sqr_blocks(uint64_t levels, uint64_t count, void* blocks, void*, uint64_t threads,
                                 void* context) {
    const vst_work_t w = work_of(context, threads);
    uint64_t* T = static_cast<uint64_t*>(blocks);
    vst_fwd_rows_mt(set, levels, count, w, T);
    // The null second operand makes this a squaring of T in place.
    vst_mul_inv_rows_mt(set, levels, count, w, T, nullptr);
}

void VST_SwapPassOps::mul_blocks(uint64_t levels, uint64_t count, void* blocks_a, void* blocks_b, void*,
                                 uint64_t threads, void* context) {
    const vst_work_t w = work_of(context, threads);
    uint64_t* X = static_cast<uint64_t*>(blocks_a);
    uint64_t* Y = static_cast<uint64_t*>(blocks_b);
    // Both operands are transformed in place, so blocks_b loses its input; the product ends up in
    // blocks_a.
    vst_fwd_rows_mt(set, levels, count, w, Y);
    vst_fwd_rows_mt(set, levels, count, w, X);
    vst_mul_inv_rows_mt(set, levels, count, w, X, Y);
}

void VST_SwapPassOps::forward_columns(uint64_t levels, uint64_t columns, void* elements, uint64_t total_levels,
                                      uint64_t first_column, void*, uint64_t threads, void* context) {
    const vst_column_run run{total_levels, levels, first_column, columns, columns};
    vst_fwd_column_run(set, run, work_of(context, threads), static_cast<uint64_t*>(elements));
}

void VST_SwapPassOps::inverse_columns(uint64_t levels, uint64_t columns, void* elements, uint64_t total_levels,
                                      uint64_t first_column, void*, uint64_t threads, void* context) {
    const vst_column_run run{total_levels, levels, first_column, columns, columns};
    vst_inv_column_run(set, run, work_of(context, threads), static_cast<uint64_t*>(elements));
}

void VST_SwapPassOps::fwd_input(uint64_t levels, uint64_t columns, const void* source, void* elements,
                                uint64_t total_levels, uint64_t first_column, uint64_t threads, void* context) {
    VST_PassContext& c = ctx_of(context);
    // A chunk holds 2^levels blocks for each column: 4 columns at 3 levels bind 32 blocks.
    const VST_PointReader* reader = c.reader->bind_source(static_cast<const uint32_t*>(source), columns << levels);
    const vst_column_run run{total_levels, levels, first_column, columns, columns};
    uint64_t* T = static_cast<uint64_t*>(elements);
    if (c.negacyclic) vst_in_neg_parallel(set, reader, run, work_of(context, threads), T);
    else vst_in_cyc_parallel(set, reader, run, work_of(context, threads), T);
}

uint64_t VST_SwapPassOps::inv_output(uint64_t levels, uint64_t columns, void* output, void* elements,
                                     uint64_t total_levels, uint64_t first_column, uint64_t threads, void* context) {
    VST_PassContext& c = ctx_of(context);
    VST_PointWriter* writer = c.writer->bind_output(static_cast<uint32_t*>(output), columns << levels);
    const vst_column_run run{total_levels, levels, first_column, columns, columns};
    uint64_t* T = static_cast<uint64_t*>(elements);
    const vst_work_t w = work_of(context, threads);
    const uint64_t range = c.negacyclic ? vst_out_neg_parallel(set, writer, run, w, T, c.thread_levels)
                                        : vst_out_cyc_parallel(set, writer, run, w, T, c.thread_levels);
    // Merging waits until the parallel pass has returned, because the thread groups leave carries
    // in slots of their own.
    c.writer->merge_groups(c.thread_levels);
    return range;
}
