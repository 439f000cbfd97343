/*
 * Streams stored transforms through memory block by block: strided first and last passes over 2^g
 * rows, and point-wise passes over runs of consecutive iterations. Each pass sizes its blocks,
 * lays two sets of block areas and one shared work area into the caller's buffer, and gives
 * stream_chunks three lambdas that read, process and write block j in half x. The arithmetic
 * belongs to BlockPassOps; the code here settles offsets, strides and lengths. Forward runs the
 * first pass before the middle levels and inverse runs the last pass after them, with the swap
 * file carrying the data between.
 */
#include "bignum/fpb.h"

#include <string>
#include <typeinfo>

#include "bignum/convolution_transform.h"
#include "bignum/ooc_passes.h"
#include "storage/stream_pipeline.h"
#include "runtime/exception.h"
#include "runtime/fatal.h"
#include "runtime/text_format.h"

namespace {

// x must be nonzero, as __builtin_clzll(0) is undefined; blocks() rejects c == 0 before calling.
// For x = 5 there are 61 leading zeros, giving 1 << 2 = 4.
uint64_t floor_pow2(uint64_t x) { return uint64_t(1) << (63 - __builtin_clzll(x)); }

// The blocks of a point-wise pass whose buffer holds `parts` blocks at once (two, or four for a product):
// r bytes per iteration, B iterations per block (a power of two, at most 1/parts of them), b bytes, n blocks.
struct Blocks {
    uint64_t r, B, b, n;
};
// With it = 10, parts = 2 and an ample buffer, c = 5, B = 4 and n = 3: blocks of 4, 4 and 2
// iterations. B is at most it / parts, so n is at least parts.
Blocks blocks(uint64_t u, uint64_t s, uint64_t it, uint64_t bytes, uint64_t parts, const std::string& name) {
    if (it < 4) fatal_error(name + "Insufficient Iterations (it < 4)");
    const uint64_t r = u << s;
    // Both limits count elements; the shift by s then keeps whole iterations only, so parts * b
    // stays within bytes.
    const uint64_t fit = bytes / (parts * u), all = (it << s) / parts;
    const uint64_t c = (fit < all ? fit : all) >> s;
    if (c == 0) fatal_error(name + "Buffer is not large enough.");
    const uint64_t B = floor_pow2(c);
    return {r, B, r * B, (it + B - 1) / B};
}

}  // namespace

uint64_t fpb_t::get_buffer_k(uint64_t kmin, uint64_t kmax, uint64_t bytes, uint64_t unit) {
    uint64_t n = 0;
    while (n < 63 && unit * (uint64_t(2) << n) < bytes) n++;
    const uint64_t k = n < kmax ? n : kmax;
    if (k < kmin) fatal_error("fpb_t::get_buffer_k(): Buffer is not large enough.");
    return k;
}

uint64_t fpb_t::get_buffer_L(uint64_t shift, uint64_t logmax, uint64_t bytes, uint64_t unit) {
    uint64_t points = bytes / unit;
    // A logmax of 63 or more skips the cap, which keeps the shift count in range.
    if (logmax < 63 && points > (uint64_t(1) << logmax)) points = uint64_t(1) << logmax;
    // Whole multiples of 2^shift give every row of a block the same number of columns: 62 points
    // with shift 3 become 56, or 7 columns in 8 rows.
    points &= ~((uint64_t(1) << shift) - 1);
    if (points == 0) fatal_error("fpb_t::get_buffer_L(): Buffer is not large enough.");
    return points;
}

void fpb_t::me_fsqr(BlockPassOps& ops, uint64_t u, uint64_t s, uint64_t it, SwapFile* out_file, uint64_t out_offset,
                    SwapFile* in_file, uint64_t in_offset, void* buffer, uint64_t bytes, uint64_t threads,
                    StatusLine* status, void* context) {
    const Blocks k = blocks(u, s, it, bytes, 2, "fpb_t::me_fsqr(): ");
    const uint64_t r = k.r, B = k.B, b = k.b, n = k.n;
    char* base = static_cast<char*>(buffer);
    char* half[2] = {base, base + b};
    // bytes covers the two halves only. When 2 * b equals bytes, the work area starts right at
    // buffer + bytes, so the caller must provide its room beyond that.
    void* work = base + 2 * b;
    auto iters = [&](uint64_t j) { return j + 1 < n ? B : it - (n - 1) * B; };
    // Block j is written at the same relative offset it was read from, which is what lets input
    // and output be the same place.
    stream_chunks(
        status, n, [&](uint64_t j, int x) { in_file->read(in_offset + j * b, iters(j) * r, half[x]); },
        [&](uint64_t j, int x) { ops.sqr_blocks(s, iters(j), half[x], work, threads, context); },
        [&](uint64_t j, int x) { out_file->write(out_offset + j * b, iters(j) * r, half[x]); });
}

void fpb_t::me_fmul(BlockPassOps& ops, uint64_t u, uint64_t s, uint64_t it, SwapFile* A_file, uint64_t A_offset,
                    SwapFile* B_file, uint64_t B_offset, void* buffer, uint64_t bytes, uint64_t threads,
                    StatusLine* status, void* context) {
    const Blocks k = blocks(u, s, it, bytes, 4, "fpb_t::me_fmul(): ");
    const uint64_t r = k.r, B = k.B, b = k.b, n = k.n;
    char* base = static_cast<char*>(buffer);
    // The areas alternate A, B, A, B, so each half holds both operands of one block and the
    // product replaces the A part.
    char* a[2] = {base, base + 2 * b};
    char* bb[2] = {base + b, base + 3 * b};
    void* work = base + 4 * b;
    auto iters = [&](uint64_t j) { return j + 1 < n ? B : it - (n - 1) * B; };
    stream_chunks(
        status, n,
        [&](uint64_t j, int x) {
            A_file->read(A_offset + j * b, iters(j) * r, a[x]);
            B_file->read(B_offset + j * b, iters(j) * r, bb[x]);
        },
        [&](uint64_t j, int x) { ops.mul_blocks(s, iters(j), a[x], bb[x], work, threads, context); },
        [&](uint64_t j, int x) { A_file->write(A_offset + j * b, iters(j) * r, a[x]); });
}

void fpb_t::me_forward_first(BlockPassOps& ops, const SwapView& view, uint64_t stored, uint64_t d, uint64_t e,
                             uint64_t F, uint64_t g, SwapFile* out_file, uint64_t out_offset, void* buffer,
                             uint64_t bytes, uint64_t threads, StatusLine* status, void* context) {
    const uint64_t R = uint64_t(1) << g, K = uint64_t(1) << (F - g);
    // A point needs d + e bytes in each half. The cap of 2^(F-1) points makes at least two blocks;
    // with g = F no multiple of 2^g remains and the program ends.
    const uint64_t P = get_buffer_L(g, F - 1, bytes, 2 * (d + e));
    // t need not be a power of two. With F = 10, g = 3 and P = 200: R = 8, K = 128, t = 25 and n =
    // 6, the last block having 3 columns.
    const uint64_t t = P / R, n = (K + t - 1) / t;
    char* base = static_cast<char*>(buffer);
    char* T[2] = {base, base + (d + e) * P};
    char* in[2] = {T[0] + d * P, T[1] + d * P};
    void* work = base + 2 * (d + e) * P;
    auto cols = [&](uint64_t j) { return j + 1 < n ? t : K - (n - 1) * t; };
    // Block j gathers the same columns from all R rows, one row being K elements apart from the
    // next. Input and output strides differ because elements grow from e to d bytes.
    stream_chunks(
        status, n,
        [&](uint64_t j, int x) { view.read_window_strided(stored, j * t * e, K * e, R, cols(j) * e, in[x]); },
        [&](uint64_t j, int x) { ops.forward_input_columns(g, cols(j), in[x], T[x], F, j * t, work, threads, context); },
        [&](uint64_t j, int x) { out_file->write_strided(out_offset + j * t * d, K * d, R, cols(j) * d, T[x]); });
}

void fpb_t::me_forward(BlockPassOps& ops, const SwapView& view, uint64_t stored, uint64_t d, uint64_t e, uint64_t F,
                       uint64_t s, uint64_t g, uint64_t l, SwapFile* out_file, uint64_t out_offset, void* buffer,
                       uint64_t bytes, uint64_t threads, StatusLine* status, void* context) {
    me_forward_first(ops, view, stored, d, e, F, g, out_file, out_offset, buffer, bytes, threads, status, context);
    // The first pass must be complete here: it leaves 2^g consecutive rows of 2^(F-g) elements,
    // and the remaining levels work on these in out_file.
    nmd_ooc_forward(ops, d, F - g, s, l, uint64_t(1) << g, out_file, out_offset, buffer, bytes, threads, status,
                    context);
}

uint64_t fpb_t::me_inverse_last(BlockPassOps& ops, const SwapView& view, uint64_t window_start, uint64_t window_end,
                                uint64_t c, uint64_t d, uint64_t F, uint64_t g, SwapFile* in_file, uint64_t in_offset,
                                void* buffer, uint64_t block_points, uint64_t threads, StatusLine* status,
                                void* context) {
    const uint64_t R = uint64_t(1) << g, K = uint64_t(1) << (F - g);
    // block_points is not checked: below 2^g, t would be 0 and the next division would divide by
    // zero.
    const uint64_t P = block_points, t = P / R, n = (K + t - 1) / t;
    char* base = static_cast<char*>(buffer);
    char* T[2] = {base, base + (c + d) * P};
    char* out[2] = {T[0] + c * P, T[1] + c * P};
    void* work = base + 2 * (c + d) * P;
    uint64_t result = 0;
    auto cols = [&](uint64_t j) { return j + 1 < n ? t : K - (n - 1) * t; };
    stream_chunks(
        status, n,
        [&](uint64_t j, int x) { in_file->read_strided(in_offset + j * t * c, K * c, R, cols(j) * c, T[x]); },
        [&](uint64_t j, int x) {
            // Failures are gathered across blocks without stopping the stream, so output may
            // already be written when the caller sees a nonzero result.
            result |= ops.inverse_output_columns(g, cols(j), out[x], T[x], F, j * t, work, threads, context);
        },
        [&](uint64_t j, int x) {
            view.write_window_strided(window_start, window_end, j * t * d, K * d, R, cols(j) * d, out[x]);
        });
    return result;
}

uint64_t fpb_t::me_inverse(BlockPassOps& ops, const SwapView& view, uint64_t window_start, uint64_t window_end,
                           uint64_t c, uint64_t d, uint64_t F, uint64_t s, uint64_t g, uint64_t l, SwapFile* in_file,
                           uint64_t in_offset, void* buffer, uint64_t bytes, uint64_t block_points, uint64_t threads,
                           StatusLine* status, void* context) {
    // The middle levels leave their result in in_file, where the last pass reads it. They size
    // blocks from bytes, the last pass from block_points.
    nmd_ooc_inverse(ops, c, F - g, s, l, uint64_t(1) << g, in_file, in_offset, buffer, bytes, threads, status,
                    context);
    return me_inverse_last(ops, view, window_start, window_end, c, d, F, g, in_file, in_offset, buffer, block_points,
                           threads, status, context);
}

void raise_work_buffer_too_small(uint64_t bytes, uint64_t required) {
    nm_exception e;
    e.code = int32_t(0x10000000);
    e.message = "The work memory is too small for the out-of-core transform.";
    e.text = "    Work Memory  : " + format_u64(bytes, kStyleGroupedBytes) + "\n" +
             "    Required     : " + format_u64(required, kStyleGroupedBytes);
    e.raise_mode = RAISE_PRINT_THROW;
    e.raise();
    throw e;  // not reached: mode 3 always throws
}

SwapFrontEndLabels::SwapFrontEndLabels(StatusLine* status, const char* prefix, uint64_t passes,
                                       const char* direction)
    : scope(status) {
    // Only the last push asks for a redraw, so the three labels appear together.
    scope.push(prefix, 'R', kRedrawNone);
    scope.push_i64_grouped(int64_t(passes), 'R', kRedrawNone);
    scope.push(direction, 'R', kRedrawWhenDue);
}

bool swap_transforms_compatible(const SwapTransform* x, const SwapTransform* y) {
    if (x == y) return true;
    // The class check comes before same_params, so that only objects of the same dynamic class are
    // compared.
    if (x == nullptr || y == nullptr || typeid(*x) != typeid(*y)) return false;
    return x->same_params(*y);
}

// Needs a >= b, since the difference is unsigned, and a nonzero limit. A length of 10 with limit 4
// gives 3 pieces of 3; the remainder of 1 is left to the caller.
uint64_t split_count(uint64_t a, uint64_t b, uint64_t limit, uint64_t* pieces) {
    const uint64_t len = a - b;
    const uint64_t n = len > limit ? (len + limit - 1) / limit : 1;
    if (pieces) *pieces = n;
    const uint64_t piece = len / n;
    return piece < 2 ? 2 : piece;
}

// x = 5 with kmax = 10 returns 3 and leaves x at 5; with kmax = 2 it returns 2 and lowers x to 4.
uint64_t clamp_pow2(uint64_t* x, uint64_t kmax) {
    if (*x < 2) return 0;
    uint64_t k = 0;
    while (k < 63 && (uint64_t(1) << k) < *x) k++;
    if (k <= kmax) return k;
    *x = uint64_t(1) << kmax;
    return kmax;
}
