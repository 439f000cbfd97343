/*
 * Convolves operands too large for memory by keeping their transforms in swap files. The fpb_t
 * drivers take an HNT_BlockOps, whose methods do the arithmetic on blocks and columns in memory,
 * and an HntPassContext that brings them the buffers of the current call. Each front end cuts its
 * work buffer the same way: the driver's space in front, the fixed slices at the tail. A product
 * takes forward_c32i on each operand, then one point-wise call, then inverse_c32i, all with the
 * same shape and split into passes.
 */
#include "hnt/hnt_swap_transform.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "bignum/block_pass.h"
#include "bignum/fpb.h"
#include "hnt/hnt_element.h"
#include "hnt/hnt_gather.h"
#include "hnt/hnt_levels.h"
#include "hnt/hnt_output.h"
#include "hnt/hnt_threads.h"
#include "runtime/exception.h"
#include "runtime/fatal.h"
#include "runtime/status_line.h"
#include "runtime/threads.h"
#include "storage/stream_kernels.h"
#include "storage/swap_space.h"

namespace {

// What the block operations of one front end share.
struct HntPassContext {
    uint32_t* pairs = nullptr;  // 2^thread_levels slices of 2n + 2 words
    // This and the next two fields are set only for the point-wise call; plan points to a local of
    // that call and must not be kept beyond it.
    void* product_scratch = nullptr;
    uint64_t slice_bytes = 0;
    const hnt_element_plan* plan = nullptr;
    uint32_t* area = nullptr;  // the last pass's row overlaps, one element per row
    // The output window [start, end) in words and the shape, set only for the inverse.
    hnt_buffered_output_t out{};
};

// The context pointer is cast back unchecked, so the driver must be given an HntPassContext. The
// thread counts and scratch passed in by the driver are not used for the arithmetic: threads come
// from levels, and scratch from the context's pair slices.
class HNT_BlockOps : public BlockPassOps {
public:
    HNT_BlockOps(uint64_t n_, uint64_t b_, uint64_t thread_levels_) : n(n_), b(b_), levels(uint32_t(thread_levels_)) {}
    uint64_t n, b;
    uint32_t levels;

    void sqr_blocks(uint64_t d, uint64_t count, void* blocks, void*, uint64_t, void* context) override {
        const HntPassContext& c = *static_cast<HntPassContext*>(context);
        uint32_t* T = static_cast<uint32_t*>(blocks);
        // No reordering is needed between the three steps: the squaring treats each element by
        // itself, and the inverse levels start from the order the forward levels leave.
        hnt_mt_forward_top(T, n, n + 1, uint32_t(d), count, c.pairs, levels);
        hnt_mt_pointwise_sqr(T, n, count << d, c.product_scratch, c.slice_bytes, *c.plan, levels);
        hnt_mt_inverse_top(T, n, n + 1, uint32_t(d), count, c.pairs, levels);
    }
    void mul_blocks(uint64_t d, uint64_t count, void* a, void* bb, void*, uint64_t, void* context) override {
        const HntPassContext& c = *static_cast<HntPassContext*>(context);
        uint32_t* A = static_cast<uint32_t*>(a);
        uint32_t* B = static_cast<uint32_t*>(bb);
        // Both blocks are transformed in place, so B's input is lost, and the product is left in
        // A.
        hnt_mt_forward_top(B, n, n + 1, uint32_t(d), count, c.pairs, levels);
        hnt_mt_forward_top(A, n, n + 1, uint32_t(d), count, c.pairs, levels);
        hnt_mt_pointwise_mul(A, B, n, count << d, c.product_scratch, c.slice_bytes, *c.plan, levels);
        hnt_mt_inverse_top(A, n, n + 1, uint32_t(d), count, c.pairs, levels);
    }
    void forward_columns(uint64_t e, uint64_t t, void* el, uint64_t total, uint64_t first, void*, uint64_t,
                         void* context) override {
        columns<false>(e, t, static_cast<uint32_t*>(el), total, first, *static_cast<HntPassContext*>(context));
    }
    void inverse_columns(uint64_t e, uint64_t t, void* el, uint64_t total, uint64_t first, void*, uint64_t,
                         void* context) override {
        columns<true>(e, t, static_cast<uint32_t*>(el), total, first, *static_cast<HntPassContext*>(context));
    }
    void forward_input_columns(uint64_t e, uint64_t t, const void* input, void* el, uint64_t total, uint64_t first,
                               void* scratch, uint64_t threads, void* context) override {
        // The 2^e rows of t columns are filled before any butterfly runs, b operand words going
        // into each element of n + 1 words. With n = 8 that is 3 words into 9.
        const uint64_t count = t << e;
        hnt_gather_elements(static_cast<uint32_t*>(el), n, n + 1, count, static_cast<const uint32_t*>(input), count * b,
                            b);
        forward_columns(e, t, el, total, first, scratch, threads, context);
    }
    // Rows are independent (each keeps its overlap in its own area element): they share the threads.
    uint64_t inverse_output_columns(uint64_t e, uint64_t t, void* output, void* el, uint64_t total, uint64_t first,
                                    void* scratch, uint64_t threads, void* context) override {
        // Must come first: the coefficients to be carried and written exist only after these last
        // inverse levels.
        inverse_columns(e, t, el, total, first, scratch, threads, context);
        const HntPassContext& c = *static_cast<HntPassContext*>(context);
        // K is the number of elements in a full row, so r * K + first + j is an element's index in
        // the whole array. For total = 6 and e = 2, K = 16, and r = 1, first = 4, j = 2 gives
        // element 22.
        const uint64_t rows = uint64_t(1) << e, K = uint64_t(1) << (total - e);
        auto* x = static_cast<const uint32_t*>(el);
        auto* out = static_cast<uint32_t*>(output);
        std::atomic<uint32_t> bad{0};
        auto row_range = [&](uint64_t slice, uint64_t workers) {
            uint32_t* u = c.pairs + slice * (2 * n + 2);
            uint32_t r_bad = 0;
            // Rows are dealt out in turn, so with 8 rows and 4 workers slice 1 takes rows 1 and 5.
            // One row must stay on one thread with j ascending, because its area element carries
            // the overlap from each column to the next.
            for (uint64_t r = slice; r < rows; r += workers)
                for (uint64_t j = 0; j < t; j++)
                    r_bad |= hnt_out_element_buffered(c.out, out + (r * t + j) * b, x + (r * t + j) * (n + 1),
                                                      c.area + r * (n + 1), r * K + first + j, u);
            // Relaxed order is enough, as the flags are only merged here and read after share has
            // returned.
            bad.fetch_or(r_bad, std::memory_order_relaxed);
        };
        share(rows, row_range);
        return bad.load();
    }

private:
    // f(slice, workers) on up to 2^levels threads, each with its own pair slice.
    template <typename F>
    void share(uint64_t items, F& f) const {
        // Capped by the item count so that no thread starts with an empty share; with no items f
        // still runs once, and its loop ends at once.
        const uint64_t workers = std::min<uint64_t>(uint64_t(1) << levels, items);
        if (workers < 2) return f(0, 1);
        auto each = [&](uint64_t slice) { f(slice, workers); };
        Threads::fork_each(0, workers, each);
    }

    // Column c of a pass of e levels in an array of 2^total elements is twisted by (first + c)·(128n >> total).
    template <bool kInverse>
    void columns(uint64_t e, uint64_t t, uint32_t* el, uint64_t total, uint64_t first, const HntPassContext& c) {
        // 2^(64n) = 1 in this ring, so 128n is the order of psi and twists count half bits. With n
        // = 8 and total = 6, dk = 1024 >> 6 = 16, and column 5 is twisted by 80 half bits, which
        // is 2^40. Because 128n = m << k, the shift is exact for total up to k. A column's
        // elements lie t elements apart, since t neighbouring columns are stored row by row.
        const uint64_t full = 128 * n, dk = full >> total, stride = t * (n + 1);
        auto run = [&](uint64_t slice, uint64_t workers) {
            uint32_t* scratch = c.pairs + slice * (2 * n + 2);
            for (uint64_t j = slice; j < t; j += workers) {
                const uint64_t twist = ((first + j) * dk) % full;
                if (kInverse)
                    hnt_dit_tw(el + j * (n + 1), n, stride, uint32_t(e), twist, scratch);
                else
                    hnt_dif_tw(el + j * (n + 1), n, stride, uint32_t(e), twist, scratch);
            }
        };
        share(t, run);
    }
};

}  // namespace

HNT_SwapTransform::HNT_SwapTransform(uint64_t length_bits, uint64_t memory_limit, uint64_t min_io, uint64_t threads,
                                     const TwiddleTables* tables_) {
    tables = tables_;
    // Fewer than 2^4 elements leave the point-wise pass fewer than four blocks.
    for (;;) {
        HNTParams p;
        hnt_select_params(p, length_bits);
        if (p.k >= 4) break;
        // The + 1 keeps lengths below 16 growing. 1000 bits become 1063, and the loop ends when a
        // row with k >= 4 is selected or when selection raises because the tables are exhausted.
        length_bits += length_bits / 16 + 1;
    }
    // Uses the raised length, so it selects the row just accepted.
    sizes.setup(length_bits, memory_limit, min_io, threads, tables_);
    work_bytes = sizes.memory_bytes;
    operand_bytes = sizes.disk_bytes;
}

void HNT_SwapTransform::forward_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* in_file, uint64_t in_offset,
                                     uint64_t L, void* buffer, uint64_t bytes, StatusLine* status) {
    const HNTParams& p = sizes.params;
    if (32 * L > p.capacity_bits) raise_convolution_too_small("HNT", 32 * L, p.capacity_bits);
    // Cutting to a multiple of 32 keeps the slices taken from the tail on the buffer's own
    // alignment, as their sizes are rounded by hnt_align. 1000 bytes become 992.
    const uint64_t rounded = bytes & ~uint64_t(31);
    if (rounded < forward_min_bytes()) raise_work_buffer_too_small(bytes, forward_min_bytes());
    // The size check has to stand before this line, because the unsigned subtraction would wrap
    // for a buffer shorter than the pair slices.
    const uint64_t available = rounded - sizes.pair_bytes;
    HntPassContext ctx;
    ctx.pairs = reinterpret_cast<uint32_t*>(static_cast<char*>(buffer) + available);
    SwapFrontEndLabels labels(status, "HNT-", sizes.passes, "F: ");
    HNT_BlockOps ops(p.n, p.input_words, sizes.thread_levels);
    // The driver is told only about the first available bytes, so its blocks cannot run into the
    // pair slices behind them. Lengths go in as bytes: 4 * L for the input and 4 * input_words for
    // each element's share.
    fpb_t::me_forward(ops, SwapView{in_file, in_offset}, 4 * L, sizes.element_bytes, 4 * p.input_words, p.k,
                      sizes.depth, sizes.pass_levels, sizes.max_pass_levels, T_file, T_offset, buffer, available, 0,
                      status, &ctx);
}

// For kMul, A and B are the operands and mul_blocks leaves the product in A; for squaring, A is
// the output and B the input. The buffer holds the driver's space, then the pair slices, then the
// product scratch.
template <bool kMul>
void HNT_SwapTransform::pointwise(SwapFile* A_file, uint64_t A_offset, SwapFile* B_file, uint64_t B_offset,
                                  void* buffer, uint64_t bytes, StatusLine* status) {
    const HNTParams& p = sizes.params;
    const uint64_t rounded = bytes & ~uint64_t(31);
    if (rounded < pointwise_min_bytes()) raise_work_buffer_too_small(bytes, pointwise_min_bytes());
    const uint64_t available = rounded - sizes.pair_bytes - sizes.product_scratch_bytes;
    char* b = static_cast<char*>(buffer);
    hnt_element_plan plan;
    if (hnt_pointwise_setup(plan, p.n, tables) != 0) fatal_assertion_failure(L"Invalid Function Parameters:", L"", L"");
    HntPassContext ctx;
    ctx.pairs = reinterpret_cast<uint32_t*>(b + available);
    ctx.product_scratch = b + available + sizes.pair_bytes;
    // Each of the 2^thread_levels threads gets an equal share of the scratch, so this must use the
    // same level count that the scratch was sized for and that ops is given below.
    ctx.slice_bytes = sizes.product_scratch_bytes >> sizes.thread_levels;
    ctx.plan = &plan;
    StatusScope scope(status);
    scope.push(kMul ? "HNT-PM: " : "HNT-PS: ", 'R', kRedrawWhenDue);
    HNT_BlockOps ops(p.n, p.input_words, sizes.thread_levels);
    // The number of blocks of 2^depth elements: k = 20 and depth = 8 give 4096 blocks of 256.
    const uint64_t it = uint64_t(1) << (p.k - sizes.depth);
    if (kMul)
        fpb_t::me_fmul(ops, sizes.element_bytes, sizes.depth, it, A_file, A_offset, B_file, B_offset, buffer, available,
                       0, status, &ctx);
    else
        fpb_t::me_fsqr(ops, sizes.element_bytes, sizes.depth, it, A_file, A_offset, B_file, B_offset, buffer, available,
                       0, status, &ctx);
}

void HNT_SwapTransform::pointwise_sqr(SwapFile* out_file, uint64_t out_offset, SwapFile* in_file, uint64_t in_offset,
                                      void* buffer, uint64_t bytes, StatusLine* status) {
    pointwise<false>(out_file, out_offset, in_file, in_offset, buffer, bytes, status);
}

void HNT_SwapTransform::pointwise_mul(SwapFile* A_file, uint64_t A_offset, SwapFile* B_file, uint64_t B_offset,
                                      void* buffer, uint64_t bytes, StatusLine* status) {
    pointwise<true>(A_file, A_offset, B_file, B_offset, buffer, bytes, status);
}

void HNT_SwapTransform::inverse_c32i(SwapFile* T_file, uint64_t T_offset, SwapFile* out_file, uint64_t out_offset,
                                     uint64_t start, uint64_t end, void* buffer, uint64_t bytes, StatusLine* status) {
    const HNTParams& p = sizes.params;
    if (32 * end > p.capacity_bits) raise_convolution_too_small("HNT", 32 * end, p.capacity_bits);
    const uint64_t rounded = bytes & ~uint64_t(31);
    if (rounded < inverse_min_bytes()) raise_work_buffer_too_small(bytes, inverse_min_bytes());
    // The tail holds the pair slices and, last of all, the row overlaps.
    const uint64_t available = rounded - sizes.pair_bytes - sizes.pass_buffer_bytes;
    char* b = static_cast<char*>(buffer);
    HntPassContext ctx;
    ctx.pairs = reinterpret_cast<uint32_t*>(b + available);
    ctx.area = reinterpret_cast<uint32_t*>(b + rounded - sizes.pass_buffer_bytes);
    // The first column of a row has no element before it, so its overlap has to start at zero.
    std::memset(ctx.area, 0, sizes.pass_buffer_bytes);
    ctx.out = hnt_buffered_output_t{start, end, p.input_words, uint32_t(p.k), p.n};
    SwapFrontEndLabels labels(status, "HNT-", sizes.passes, "I: ");
    const uint64_t E = sizes.element_bytes, d = 4 * p.input_words;
    // The column count is fixed here instead of inside the driver because the overlap additions
    // below size their buffer from it too.
    const uint64_t K = fpb_t::get_buffer_L(sizes.pass_levels, p.k - 1, available, 2 * (E + d));
    HNT_BlockOps ops(p.n, p.input_words, sizes.thread_levels);
    const uint64_t bad = fpb_t::me_inverse(ops, SwapView{out_file, out_offset}, 4 * start, 4 * end, E, d, p.k,
                                           sizes.depth, sizes.pass_levels, sizes.max_pass_levels, T_file, T_offset,
                                           buffer, available, K, 0, status, &ctx);
    // The flags of all output columns arrive as one value, so this is raised after the whole
    // inverse has run and before the overlaps are added.
    if (bad) {
        nm_exception e;
        e.code = nm_code::check_failed;
        e.message = kHntCoefficientOutOfRange;
        e.raise_mode = RAISE_PRINT_THROW;
        e.raise();
    }
    // Has to follow the inverse, when each row's overlap is final. It reuses the front of the
    // buffer while still reading ctx.area at its end, so K * (n + 1) words must stay below the
    // area.
    hnt_disk_accumulate_output(out_file, out_offset, start, end, p.input_words, p.k, p.n, ctx.area,
                               sizes.pass_levels, buffer, K * (p.n + 1));
}

// The cast is unchecked, so other must be an HNT transform. k and m fix every other parameter, but
// the depth and the split into passes are not compared.
bool HNT_SwapTransform::same_params(const SwapTransform& other) const {
    const auto& o = static_cast<const HNT_SwapTransform&>(other);
    return o.sizes.params.k == sizes.params.k && o.sizes.params.m == sizes.params.m;
}

// Elements are n words long but only b words apart, so a row's last one reaches n - b words into
// the next row; those words wait in area and are added here. With n = 8, b = 3, k = 6 and P = 2 a
// row has 16 elements, r = 48, and row 0's overlap goes to words 48 to 52.
void hnt_disk_accumulate_output(SwapFile* out, uint64_t out_offset, uint64_t start, uint64_t end, uint64_t b,
                                uint64_t k, uint64_t n, const uint32_t* area, uint64_t P, void* buffer,
                                uint64_t buffer_words) {
    const uint64_t r = b << (k - P);
    uint64_t count = n - b;
    // The last row's overlap is left out: it would start at word b << k, the full capacity, which
    // the window never passes.
    for (uint64_t j = 1; j < (uint64_t(1) << P); j++) {
        const uint64_t u = j * r;
        if (u >= end) break;
        if (u + count <= start) continue;
        // The cut is not undone for later rows, because it happens only where the window ends and
        // the next row then starts at or beyond end.
        count = std::min(count, end - u);
        // The part below the window start is not stored: only the words from start on are added.
        const uint64_t skip = u < start ? start - u : 0, at = u + skip;
        // The target length is end - at, not the overlap's length, so a carry can travel on to the
        // window's end. With start = 50 in the example above, skip = 2 and the 3 words from 50 on
        // are added at file position 0 of the window.
        nmd_add_carry_u32(out, out_offset + 4 * (at - start), end - at, area + (j - 1) * (n + 1) + skip, count - skip,
                          buffer, buffer_words, 0);
    }
}
