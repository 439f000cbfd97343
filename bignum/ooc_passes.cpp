/*
 * Runs the wide-stride levels of a transform whose data lies in a swap file, with only some of the
 * columns in memory at a time. recurse picks a level count with ooc_pass_levels, runs a pass over
 * an array and descends into the sub-arrays; the inverse descends first and runs the pass
 * afterwards. Both directions share their templates, switched by kForward, and the arithmetic is
 * left to BlockPassOps. The passes run one after another, so they can all use the same buffer.
 */
#include "bignum/ooc_passes.h"

#include "bignum/fpb.h"
#include "storage/stream_pipeline.h"
#include "runtime/fatal.h"
#include "storage/swap_space.h"

namespace {

template <bool kForward>
void column_pass(BlockPassOps& ops, uint64_t E, uint64_t d, uint64_t e, SwapFile* file, uint64_t offset,
                 void* buffer, uint64_t bytes, uint64_t threads, StatusLine* status, void* context) {
    const uint64_t m = uint64_t(1) << (d - e), rows = uint64_t(1) << e;
    // h counts the elements in one half of the buffer. An element is charged 2 * E bytes because
    // both halves hold h of them.
    const uint64_t h = fpb_t::get_buffer_L(e, d - 1, bytes, 2 * E);
    const uint64_t t = h >> e, n = (m - 1) / t + 1;  // t <= m/2, so n >= 2
    char* base = static_cast<char*>(buffer);
    char* half[2] = {base, base + h * E};
    void* scratch = base + 2 * h * E;
    const uint64_t workers = threads < h / 2 ? threads : h / 2;
    // The last chunk takes what is left over: m = 16 columns with t = 6 give n = 3 chunks of 6, 6
    // and 4.
    auto cols = [&](uint64_t j) { return j + 1 < n ? t : m - (n - 1) * t; };
    // Chunk j starts at column j * t, and each of its rows lies m * E bytes after the one before.
    // x picks the buffer half, so a chunk is read, worked on and written back in the same half.
    stream_chunks(
        status, n,
        [&](uint64_t j, int x) { file->read_strided(offset + j * t * E, m * E, rows, cols(j) * E, half[x]); },
        [&](uint64_t j, int x) {
            // The columns arrive packed together, so d and the first column j * t tell ops where
            // they sit in the whole array.
            if (kForward)
                ops.forward_columns(e, cols(j), half[x], d, j * t, scratch, workers, context);
            else
                ops.inverse_columns(e, cols(j), half[x], d, j * t, scratch, workers, context);
        },
        [&](uint64_t j, int x) { file->write_strided(offset + j * t * E, m * E, rows, cols(j) * E, half[x]); });
}

}  // namespace

uint64_t ooc_pass_levels(uint64_t r, uint64_t dmax) {
    // Dividing by the rounded-up pass count evens out the passes: 10 levels with dmax 4 need 3
    // passes and go as 3, 3, 4. dmax must not be zero.
    uint64_t l = r <= dmax ? r : r / ((r + dmax - 1) / dmax);
    // A single remaining level also gives 2, which recurse rejects as more than it has left.
    return l < 2 ? 2 : l;
}

void nmd_ooc_forward_pass(BlockPassOps& ops, uint64_t E, uint64_t d, uint64_t e, SwapFile* file, uint64_t offset,
                          void* buffer, uint64_t bytes, uint64_t threads, StatusLine* status, void* context) {
    column_pass<true>(ops, E, d, e, file, offset, buffer, bytes, threads, status, context);
}

void nmd_ooc_inverse_pass(BlockPassOps& ops, uint64_t E, uint64_t d, uint64_t e, SwapFile* file, uint64_t offset,
                          void* buffer, uint64_t bytes, uint64_t threads, StatusLine* status, void* context) {
    column_pass<false>(ops, E, d, e, file, offset, buffer, bytes, threads, status, context);
}

namespace {

template <bool kForward>
void recurse(BlockPassOps& ops, uint64_t E, uint64_t b, uint64_t c, uint64_t dmax, uint64_t count, SwapFile* file,
             uint64_t offset, void* buffer, uint64_t bytes, uint64_t threads, StatusLine* status, void* context) {
    if (b <= c) return;
    const uint64_t l = ooc_pass_levels(b - c, dmax);
    // A pass below the innermost levels would leave blocks the point-wise pass does not expect.
    if (l > b - c) fatal_assertion_failure(L"Invalid Function Parameters:", L"", L"");
    // Each array goes through all its levels before the next one starts.
    for (uint64_t i = 0; i < count; i++) {
        StatusScope scope(status);
        scope.push_progress(int64_t(i), int64_t(count), 'Y', kRedrawWhenDue);
        const uint64_t at = offset + i * (E << b);
        // The forward pass has to come first, as it is what makes the sub-arrays independent. With
        // b = 27, c = 20 and dmax = 3, one array becomes 4 of 2^25 elements, each of those 4 of
        // 2^23, and each of those 8 of 2^20.
        if (kForward) {
            nmd_ooc_forward_pass(ops, E, b, l, file, at, buffer, bytes, threads, status, context);
            recurse<true>(ops, E, b - l, c, dmax, uint64_t(1) << l, file, at, buffer, bytes, threads, status,
                          context);
        } else {
            recurse<false>(ops, E, b - l, c, dmax, uint64_t(1) << l, file, at, buffer, bytes, threads, status,
                           context);
            nmd_ooc_inverse_pass(ops, E, b, l, file, at, buffer, bytes, threads, status, context);
        }
    }
}

}  // namespace

void nmd_ooc_forward(BlockPassOps& ops, uint64_t E, uint64_t b, uint64_t c, uint64_t dmax, uint64_t count,
                     SwapFile* file, uint64_t offset, void* buffer, uint64_t bytes, uint64_t threads,
                     StatusLine* status, void* context) {
    recurse<true>(ops, E, b, c, dmax, count, file, offset, buffer, bytes, threads, status, context);
}

void nmd_ooc_inverse(BlockPassOps& ops, uint64_t E, uint64_t b, uint64_t c, uint64_t dmax, uint64_t count,
                     SwapFile* file, uint64_t offset, void* buffer, uint64_t bytes, uint64_t threads,
                     StatusLine* status, void* context) {
    recurse<false>(ops, E, b, c, dmax, count, file, offset, buffer, bytes, threads, status, context);
}
