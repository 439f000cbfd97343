#pragma once
// Block-streaming passes of out-of-core transforms: the passes that touch every element of a stored
// transform once. The first forward pass reads operand words through a view (zeros beyond what is
// stored), the point-wise passes square or multiply iterations of 2^s elements, the last inverse pass
// writes product words through a window of the output. Each streams blocks through two halves of the
// caller's buffer (storage/stream_pipeline.h); what a block's processing means is the transform's BlockPassOps.
//
// Sizes and offsets are bytes: u one point-wise element, d one transformed element, e one input element,
// c one transformed element read back. A stored transform has 2^F elements: 2^g rows of 2^(F-g) columns
// in the first and last passes, 2^(F-s) iterations of 2^s consecutive elements in the point-wise ones.

#include <cstdint>

#include "bignum/block_pass.h"
#include "runtime/status_line.h"
#include "storage/swap_space.h"

class SwapTransform;

struct fpb_t {
    // n = the smallest n >= 0 with unit * 2^(n+1) >= bytes, capped at kmax: about the largest level count
    // whose two blocks fit. Below kmin the program ends ("fpb_t::get_buffer_k(): Buffer is not large
    // enough.").
    static uint64_t get_buffer_k(uint64_t kmin, uint64_t kmax, uint64_t bytes, uint64_t unit);
    // min(bytes / unit, 2^logmax) rounded down to a multiple of 2^shift; 0 ends the program
    // ("fpb_t::get_buffer_L(): Buffer is not large enough.").
    static uint64_t get_buffer_L(uint64_t shift, uint64_t logmax, uint64_t bytes, uint64_t unit);

    // Point-wise square of `it` iterations (at least 4) from the in file into the out file (may be the same
    // place): blocks of a power-of-two number of iterations, at most half of them, so there are at least two.
    static void me_fsqr(BlockPassOps& ops, uint64_t u, uint64_t s, uint64_t it, SwapFile* out_file,
                        uint64_t out_offset, SwapFile* in_file, uint64_t in_offset, void* buffer, uint64_t bytes,
                        uint64_t threads, StatusLine* status, void* context);
    // Point-wise product: A is replaced, B only read.
    static void me_fmul(BlockPassOps& ops, uint64_t u, uint64_t s, uint64_t it, SwapFile* A_file,
                        uint64_t A_offset, SwapFile* B_file, uint64_t B_offset, void* buffer, uint64_t bytes,
                        uint64_t threads, StatusLine* status, void* context);

    // The first forward pass: g levels over the 2^F elements, the operand read through `view` of which
    // `stored` bytes exist.
    static void me_forward_first(BlockPassOps& ops, const SwapView& view, uint64_t stored, uint64_t d, uint64_t e,
                                 uint64_t F, uint64_t g, SwapFile* out_file, uint64_t out_offset, void* buffer,
                                 uint64_t bytes, uint64_t threads, StatusLine* status, void* context);
    // The first pass, then the middle levels down to 2^s-element blocks in passes of at most l levels.
    static void me_forward(BlockPassOps& ops, const SwapView& view, uint64_t stored, uint64_t d, uint64_t e,
                           uint64_t F, uint64_t s, uint64_t g, uint64_t l, SwapFile* out_file, uint64_t out_offset,
                           void* buffer, uint64_t bytes, uint64_t threads, StatusLine* status, void* context);
    // The last inverse pass in blocks of `block_points` elements (a multiple of 2^g, at most 2^(F-1)),
    // writing only the output bytes in [window_start, window_end) of the view. Returns the OR of the
    // blocks' results (nonzero: a failed product).
    static uint64_t me_inverse_last(BlockPassOps& ops, const SwapView& view, uint64_t window_start,
                                    uint64_t window_end, uint64_t c, uint64_t d, uint64_t F, uint64_t g,
                                    SwapFile* in_file, uint64_t in_offset, void* buffer, uint64_t block_points,
                                    uint64_t threads, StatusLine* status, void* context);
    // The middle levels (passes of at most l levels over 2^s-element blocks), then the last pass.
    static uint64_t me_inverse(BlockPassOps& ops, const SwapView& view, uint64_t window_start, uint64_t window_end,
                               uint64_t c, uint64_t d, uint64_t F, uint64_t s, uint64_t g, uint64_t l,
                               SwapFile* in_file, uint64_t in_offset, void* buffer, uint64_t bytes,
                               uint64_t block_points, uint64_t threads, StatusLine* status, void* context);
};

// A work buffer below what an out-of-core front end's fixed areas need: nm_exception code 0x10000000 with
// both sizes, printed and thrown, before any I/O.
[[noreturn]] void raise_work_buffer_too_small(uint64_t bytes, uint64_t required);

// The labels of one front end of an out-of-core transform, in 'R': its prefix ("VST-", "HNT-"), the pass
// count and the direction ("F: ", "I: ").
struct SwapFrontEndLabels {
    StatusScope scope;
    SwapFrontEndLabels(StatusLine* status, const char* prefix, uint64_t passes, const char* direction);
};

// The same object, or the same class with equal parameters: stored transforms of one combine with the
// other's.
bool swap_transforms_compatible(const SwapTransform* x, const SwapTransform* y);
// Splits the length a - b into pieces = ceil((a - b) / limit) pieces when it exceeds limit (else 1) and
// returns the piece length floor((a - b) / pieces), at least 2; stores pieces when the pointer is set.
uint64_t split_count(uint64_t a, uint64_t b, uint64_t limit, uint64_t* pieces);
// 0 when x < 2; else k = the exponent of the smallest power of two >= x when k <= kmax (x unchanged),
// otherwise x = 2^kmax and kmax is returned.
uint64_t clamp_pow2(uint64_t* x, uint64_t kmax);
