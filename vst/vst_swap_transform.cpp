/*
 * Runs a VST convolution whose operands stay in swap files, using one buffer from the caller. The
 * constructor decides how many levels are done in memory and how many by disk passes, then derives
 * the buffer and file sizes. forward runs only the disk levels; the point-wise step does the
 * remaining levels in memory, multiplies and undoes them; inverse runs the disk levels back and
 * settles the carries. The three steps must therefore agree on memory_levels.
 */
#include "vst/vst_swap_transform.h"

#include <algorithm>

#include "bignum/fpb.h"
#include "runtime/exception.h"
#include "runtime/fatal.h"
#include "runtime/status_line.h"
#include "storage/swap_space.h"
#include "vst/vst_swap_ops.h"
#include "vst/vst_transform.h"

namespace {

// Smallest t with 2^t >= n: 5 gives 3, and both 0 and 1 give 0.
uint64_t ceil_log2(uint64_t n) {
    uint64_t t = 0;
    while ((uint64_t(1) << t) < n) t++;
    return t;
}

// Rounds up: 4097 becomes 8192, and an aligned pointer stays put. This can use up 4095 bytes,
// which the 4096 in work_bytes covers.
char* align4096(char* p) {
    return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + 4095) & ~uintptr_t(4095));
}

}  // namespace

// The row fixes the prime set and the length. t may be null when only the sizes are wanted; the
// sets then come from vst_global_sizing_sets.
VST_SwapTransform::VST_SwapTransform(const vst_length_t& row, uint64_t memory_limit, uint64_t min_io,
                                     uint64_t nthreads, const TwiddleTables* t) {
    length = row;
    bits = uint64_t(row.bits);
    tables = t;
    threads = nthreads;
    const VST_PrimeSet* sets = t ? t->vst_sets : vst_global_sizing_sets();
    set = &sets[vst_primeset_slot(int(row.k), int(row.odd))];
    // At least 4 block levels are needed: 2 for the disk passes and 2 for memory_levels, which the
    // loop below does not take under 2.
    if (uint64_t(row.L) < set->block_shift + 4) {
        nmp::InvalidTransformParametersException e;
        e.throw_copy();
    }
    block_levels = uint64_t(row.L) - set->block_shift;
    // Starts with the largest in-memory part, where io_bytes equals one whole transformed operand,
    // R << block_levels.
    memory_levels = block_levels - 2;
    choose_levels(min_io);
    // Each step down halves io_bytes and hands one more level to the disk passes. It stops at
    // set->levels or at 2 even when memory_limit is still not met, so work_bytes, not the limit,
    // tells what buffer is needed.
    while (set->levels < memory_levels && memory_limit < work_bytes && memory_levels > 2) {
        memory_levels--;
        choose_levels(min_io);
    }
}

void VST_SwapTransform::choose_levels(uint64_t min_io) {
    if (threads == 0) threads = 1;
    const uint64_t m = memory_levels, R = set->packed_block_bytes;
    // Half the in-memory levels, but at least 2. The loop below gives some up for longer
    // transfers: with m = 10, R = 16 KiB and min_io = 1 MiB, g = 5 gives 512 KiB and g = 4 gives 1
    // MiB. It stops at 3 even if the transfers are still short.
    uint64_t g = m / 2 >= 2 ? m / 2 : 2;
    // One disk transfer is a run of 2^(m - g) consecutive blocks: keep it at least min_io bytes.
    while ((R << (m - g)) < min_io && g > 3) g--;
    uint64_t h = block_levels - m;
    // Middle passes of at most 2 levels leave a single level over when an odd number remain, and a pass
    // of one level ends the program. Only m <= 5 gives g = 2: tables of fewer than 6 levels.
    if (h > g && g < 3) g = 3;
    split_levels = g;
    passes = 1;
    if (h > g) {
        // The pass count rounds up and the levels per pass round down: h = 10 with g = 4 gives 13
        // / 4 = 3 passes and h = 10 / 3 = 3.
        passes = (g + h - 1) / g;
        h /= passes;
    }
    pass_levels = h > 2 ? h : 2;
    const uint64_t room = m > pass_levels ? m - pass_levels : 0;
    // Thread groups can only split the in-memory levels left after pass_levels. 6 threads ask for
    // 3 levels; with room = 2 they get 2, and inverse then runs 4 threads.
    thread_levels = threads == 1 ? 0 : std::min(ceil_log2(threads), room);
    // Must come last, because carry_bytes depends on pass_levels and thread_levels.
    compute_sizes();
}

void VST_SwapTransform::compute_sizes() {
    const uint64_t R = set->packed_block_bytes;
    // Room for four runs of 2^memory_levels blocks.
    io_bytes = R << (memory_levels + 2);
    row_work_bytes = threads * set->row_work_vectors * 32;
    twiddle_row_bytes = threads * set->row_count * 128;
    block_row_bytes = threads * set->thread_stride_bytes;
    // A slot is count / 2 + 1 64-bit words: count = 4, pass_levels = 2 and thread_levels = 3 give
    // 24 << 5 = 768 bytes. The shift must match the level sum that inverse passes to
    // vst_make_swap_writer.
    carry_bytes = (8 * (set->count / 2 + 1)) << (pass_levels + thread_levels);
    work_bytes = carry_bytes + row_work_bytes + block_row_bytes + 4096 + twiddle_row_bytes + io_bytes;
    // File size of one transformed operand; unlike work_bytes it does not depend on memory_levels.
    operand_bytes = R << block_levels;
}

void VST_SwapTransform::forward(SwapFile* T_file, uint64_t T_offset, SwapFile* in_file, uint64_t in_offset,
                                uint64_t L, void* buffer, uint64_t bytes, StatusLine* status, bool negacyclic) {
    // The size check comes before the buffer is divided up, because available is unsigned and
    // would wrap around on a buffer that is too short.
    if (forward_min_bytes() > bytes) raise_work_buffer_too_small(bytes, forward_min_bytes());
    if (32 * L > bits) raise_convolution_too_small("VST", 32 * L, bits);
    // The reader lives in this stack frame and is reached through ctx, so nothing may use ctx once
    // me_forward has returned.
    alignas(VST_StreamReader) unsigned char storage[sizeof(VST_StreamReader)];
    VST_StreamReader* reader = vst_make_stream_reader(set, storage);
    char* b = static_cast<char*>(buffer);
    char* twiddles = b + row_work_bytes;
    char* blocks = twiddles + twiddle_row_bytes;
    char* stream = align4096(blocks + block_row_bytes);
    // The passes get all that is left of the buffer, not just io_bytes.
    const uint64_t available = b + bytes - stream;
    VST_PassContext ctx;
    // The initializer order is rows, blocks, twiddles, whereas the buffer holds the twiddles
    // before the blocks.
    ctx.work = vst_work_t{reinterpret_cast<double*>(b), reinterpret_cast<uint64_t*>(blocks),
                          reinterpret_cast<double*>(twiddles), threads};
    ctx.negacyclic = negacyclic;
    ctx.reader = reader;
    SwapFrontEndLabels labels(status, "VST-", passes, "F: ");
    VST_SwapPassOps ops(set);
    fpb_t::me_forward(ops, SwapView{in_file, in_offset}, 4 * L, set->packed_block_bytes, reader->bytes_per_block,
                      block_levels, memory_levels, pass_levels, split_levels, T_file, T_offset, stream, available,
                      threads, status, &ctx);
}

void VST_SwapTransform::forward_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* in_file, uint64_t in_offset,
                                     uint64_t L, void* buffer, uint64_t bytes, StatusLine* status) {
    // A plain product can use the cyclic transform: as long as it fits in bits, nothing wraps
    // around.
    forward(T_file, T_offset, in_file, in_offset, L, buffer, bytes, status, false);
}

namespace {

// The point-wise passes' buffer: row work, twiddle rows, then the blocks from the next 4096-byte boundary.
struct PointwiseArea {
    VST_PassContext ctx;
    char* stream;
    uint64_t available;
    StatusScope scope;
    // Checks the buffer size before forming any pointer into it. The area must stay alive through
    // the whole point-wise run, since the passes use its ctx.
    PointwiseArea(const VST_SwapTransform& t, void* buffer, uint64_t bytes, StatusLine* status, const char* label)
        : scope(status) {
        if (t.pointwise_min_bytes() > bytes) raise_work_buffer_too_small(bytes, t.pointwise_min_bytes());
        char* b = static_cast<char*>(buffer);
        char* twiddles = b + t.row_work_bytes;
        stream = align4096(twiddles + t.twiddle_row_bytes);
        available = uint64_t(b + bytes - stream);
        // The rows use no block area; it is never read.
        ctx.work = vst_work_t{reinterpret_cast<double*>(b), reinterpret_cast<uint64_t*>(twiddles),
                              reinterpret_cast<double*>(twiddles), t.threads};
        scope.push(label, 'R', kRedrawWhenDue);
    }
};

}  // namespace

void VST_SwapTransform::pointwise_sqr(SwapFile* out_file, uint64_t out_offset, SwapFile* in_file, uint64_t in_offset,
                                      void* buffer, uint64_t bytes, StatusLine* status) {
    PointwiseArea area(*this, buffer, bytes, status, "VST-PS: ");
    VST_SwapPassOps ops(set);
    // The blocks fall into 2^(block_levels - memory_levels) groups of 2^memory_levels blocks, each
    // handled in memory by itself: 12 block levels with 10 in memory give 4 groups of 1024.
    fpb_t::me_fsqr(ops, set->packed_block_bytes, memory_levels, uint64_t(1) << (block_levels - memory_levels),
                   out_file, out_offset, in_file, in_offset, area.stream, area.available, threads, status, &area.ctx);
}

void VST_SwapTransform::pointwise_mul(SwapFile* A_file, uint64_t A_offset, SwapFile* B_file, uint64_t B_offset,
                                      void* buffer, uint64_t bytes, StatusLine* status) {
    PointwiseArea area(*this, buffer, bytes, status, "VST-PM: ");
    VST_SwapPassOps ops(set);
    // The product replaces A's transform, so A_file is the one to hand to inverse.
    fpb_t::me_fmul(ops, set->packed_block_bytes, memory_levels, uint64_t(1) << (block_levels - memory_levels), A_file,
                   A_offset, B_file, B_offset, area.stream, area.available, threads, status, &area.ctx);
}

uint32_t VST_SwapTransform::inverse(SwapFile* T_file, uint64_t T_offset, SwapFile* out_file, uint64_t out_offset,
                                    uint64_t start, uint64_t end, void* buffer, uint64_t bytes, StatusLine* status,
                                    Finish finish) {
    // Each thread needs a carry group of its own and there are 2^thread_levels of them, so threads
    // beyond that number are not used.
    const uint64_t used = std::min(threads, uint64_t(1) << thread_levels);
    if (inverse_min_bytes() > bytes) raise_work_buffer_too_small(bytes, inverse_min_bytes());
    if (32 * end > bits) raise_convolution_too_small("VST", 32 * end, bits);
    alignas(VST_SwapPointWriter) unsigned char storage[sizeof(VST_SwapPointWriter)];
    VST_SwapPointWriter* writer =
        vst_make_swap_writer(set, storage, thread_levels + pass_levels, uint64_t(length.L));
    char* b = static_cast<char*>(buffer);
    char* twiddles = b + row_work_bytes;
    char* blocks = twiddles + twiddle_row_bytes;
    char* carries = blocks + block_row_bytes;
    char* stream = align4096(carries + carry_bytes);
    const uint64_t available = b + bytes - stream;
    const uint64_t E = set->packed_block_bytes, W = writer->bytes_per_block;
    // The last pass deals with both the residues (E bytes) and the output words (W bytes) of a
    // block, so both count towards what fits in the buffer.
    const uint64_t top = fpb_t::get_buffer_k(pass_levels, block_levels - 1, available, 2 * (W + E));
    if (memory_levels > top) fatal_error("ftp_t::inverse_t(): top_bk < bk");
    // me_inverse gets the same value as 1 << top below; the carry slots and the chunks must agree
    // on it.
    writer->bind_carries(top, reinterpret_cast<int64_t*>(carries));
    VST_PassContext ctx;
    ctx.work = vst_work_t{reinterpret_cast<double*>(b), reinterpret_cast<uint64_t*>(blocks),
                          reinterpret_cast<double*>(twiddles), used};
    ctx.negacyclic = finish == Finish::kNegacyclic;
    ctx.writer = writer;
    ctx.thread_levels = thread_levels;
    SwapFrontEndLabels labels(status, "VST-", passes, "I: ");
    VST_SwapPassOps ops(set);
    const uint64_t range =
        fpb_t::me_inverse(ops, SwapView{out_file, out_offset}, 4 * start, 4 * end, E, W, block_levels, memory_levels,
                          pass_levels, split_levels, T_file, T_offset, stream, available, uint64_t(1) << top, used,
                          status, &ctx);
    // Done before the finish step touches the output file again to settle the remaining carries.
    check_redundancy(range);
    // The passes are over, so the stream area can serve as a plain buffer of 32-bit words.
    const uint64_t words = available / 4, h = block_levels - pass_levels;
    switch (finish) {
        case Finish::kWindow:
            writer->merge_groups_swap(out_file, out_offset, start, end, pass_levels, h, stream, words);
            return 0;
        case Finish::kCyclic:
            // Modulo 2^bits - 1 a carry out of the top word counts as 1 and comes back in at word
            // 0.
            writer->finish_cyclic_swap(out_file, out_offset, bits / 32, pass_levels, h, stream, words);
            return 0;
        case Finish::kNegacyclic:
            writer->finish_negacyclic_swap(out_file, out_offset, bits / 32, pass_levels, h, stream, words);
            // The stored words exceed the residue modulo 2^bits + 1 by this value. The caller has
            // to take it off, as CRT_recombine_disk does with its c.
            return writer->wrapped();
    }
    return 0;
}

void VST_SwapTransform::inverse_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* out_file, uint64_t out_offset,
                                     uint64_t start, uint64_t end, void* buffer, uint64_t bytes, StatusLine* status) {
    inverse(T_file, T_offset, out_file, out_offset, start, end, buffer, bytes, status, Finish::kWindow);
}

// The cast is unchecked, so other must be a VST_SwapTransform. Only the length row is compared,
// not the memory or thread settings.
bool VST_SwapTransform::same_params(const SwapTransform& other) const {
    const VST_SwapTransform& o = static_cast<const VST_SwapTransform&>(other);
    return o.length.k == length.k && o.length.odd == length.odd && o.length.L == length.L;
}

void VST_SwapTransform::forward_cyclic_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* in_file,
                                            uint64_t in_offset, uint64_t L, void* buffer, uint64_t bytes,
                                            StatusLine* status) {
    forward(T_file, T_offset, in_file, in_offset, L, buffer, bytes, status, false);
}
void VST_SwapTransform::forward_cyclic_c64i(SwapFile* T_file, uint64_t T_offset, SwapFile* in_file,
                                            uint64_t in_offset, uint64_t L, void* buffer, uint64_t bytes,
                                            StatusLine* status) {
    // forward counts 32-bit words, two for each 64-bit word.
    forward(T_file, T_offset, in_file, in_offset, 2 * L, buffer, bytes, status, false);
}
void VST_SwapTransform::inverse_cyclic_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* out_file,
                                            uint64_t out_offset, void* buffer, uint64_t bytes, StatusLine* status) {
    inverse(T_file, T_offset, out_file, out_offset, 0, bits / 32, buffer, bytes, status, Finish::kCyclic);
}
void VST_SwapTransform::inverse_cyclic_c64i(SwapFile* T_file, uint64_t T_offset, SwapFile* out_file,
                                            uint64_t out_offset, void* buffer, uint64_t bytes, StatusLine* status) {
    // The output is the full bits / 32 words whatever the caller's word size, so there is no
    // length to convert.
    inverse_cyclic_c32i(T_file, T_offset, out_file, out_offset, buffer, bytes, status);
}
void VST_SwapTransform::forward_negacyclic_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* in_file,
                                                uint64_t in_offset, uint64_t L, void* buffer, uint64_t bytes,
                                                StatusLine* status) {
    forward(T_file, T_offset, in_file, in_offset, L, buffer, bytes, status, true);
}
void VST_SwapTransform::forward_negacyclic_c64i(SwapFile* T_file, uint64_t T_offset, SwapFile* in_file,
                                                uint64_t in_offset, uint64_t L, void* buffer, uint64_t bytes,
                                                StatusLine* status) {
    forward(T_file, T_offset, in_file, in_offset, 2 * L, buffer, bytes, status, true);
}
uint32_t VST_SwapTransform::inverse_negacyclic_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* out_file,
                                                    uint64_t out_offset, void* buffer, uint64_t bytes,
                                                    StatusLine* status) {
    return inverse(T_file, T_offset, out_file, out_offset, 0, bits / 32, buffer, bytes, status, Finish::kNegacyclic);
}
uint32_t VST_SwapTransform::inverse_negacyclic_c64i(SwapFile* T_file, uint64_t T_offset, SwapFile* out_file,
                                                    uint64_t out_offset, void* buffer, uint64_t bytes,
                                                    StatusLine* status) {
    return inverse_negacyclic_c32i(T_file, T_offset, out_file, out_offset, buffer, bytes, status);
}

void VST_SwapTransform::check_redundancy(uint64_t range_bits) const {
    vst_check_redundancy(set, uint64_t(length.L), range_bits);
}

// Worst case over the rows visited for bits: first is the swap space for two transformed operands,
// second the work buffer. The two maxima are taken separately and may come from different rows.
void vst_swap_transform_memory(uint64_t& first, uint64_t& second, uint64_t bits, uint64_t min_io, uint64_t threads) {
    first = second = 0;
    vst_for_each_row(bits, false, [&](const vst_length_t& row) {
        // Sizing needs no tables, and a limit of 0 takes memory_levels as low as the constructor
        // allows.
        VST_SwapTransform t(row, 0, min_io, threads, nullptr);
        first = std::max(first, 2 * t.operand_bytes);
        second = std::max(second, t.work_bytes);
    });
}

void vst_swap_crt_memory(uint64_t& first, uint64_t& second, uint64_t bits, uint64_t min_io, uint64_t threads) {
    first = second = 0;
    vst_for_each_row(bits, true, [&](const vst_length_t& row) {
        VST_SwapTransform t(row, 0, min_io, threads, nullptr);
        // Beside the two transforms lies one residue file of bits / 8 bytes: An of a folded
        // operand during the cyclic half, Cc during the negacyclic half.
        first = std::max(first, uint64_t(row.bits) / 8 + 2 * t.operand_bytes);
        second = std::max(second, t.work_bytes);
    });
}
