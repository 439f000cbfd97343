#pragma once
// The middle levels of an out-of-core transform, in passes over a swap file. An array of 2^b elements of
// E bytes (element i at offset + i*E) is cut into 2^e rows of m = 2^(b-e) columns; column c is elements
// c, c+m, c+2m ... A pass streams chunks of whole columns through two halves of the buffer and runs e
// levels on them (BlockPassOps::forward_columns or inverse_columns); the array is rewritten in place.
// The recursion splits b - c levels into the fewest passes of at most dmax levels (at least 2 each) and
// recurses on the 2^e sub-arrays a pass leaves, so that sub-arrays of 2^c elements remain for the
// point-wise pass.

#include <cstdint>

#include "bignum/block_pass.h"

class SwapFile;
class StatusLine;

// One pass of e levels over the 2^d elements at `offset`. A buffer of fewer than 2*E*2^e bytes ends the
// program ("fpb_t::get_buffer_L(): Buffer is not large enough.").
void nmd_ooc_forward_pass(BlockPassOps& ops, uint64_t E, uint64_t d, uint64_t e, SwapFile* file, uint64_t offset,
                          void* buffer, uint64_t bytes, uint64_t threads, StatusLine* status, void* context);
void nmd_ooc_inverse_pass(BlockPassOps& ops, uint64_t E, uint64_t d, uint64_t e, SwapFile* file, uint64_t offset,
                          void* buffer, uint64_t bytes, uint64_t threads, StatusLine* status, void* context);

// The forward levels of `count` consecutive arrays of 2^b elements, from the outermost down to (not
// including) the innermost c; progress "( i / count )" in 'Y' per array.
void nmd_ooc_forward(BlockPassOps& ops, uint64_t E, uint64_t b, uint64_t c, uint64_t dmax, uint64_t count,
                     SwapFile* file, uint64_t offset, void* buffer, uint64_t bytes, uint64_t threads,
                     StatusLine* status, void* context);
// The mirror: sub-arrays first, then the pass over the whole array.
void nmd_ooc_inverse(BlockPassOps& ops, uint64_t E, uint64_t b, uint64_t c, uint64_t dmax, uint64_t count,
                     SwapFile* file, uint64_t offset, void* buffer, uint64_t bytes, uint64_t threads,
                     StatusLine* status, void* context);

// Levels of the next pass when r levels remain and a pass takes at most dmax: r / ceil(r / dmax), at
// least 2 (7 levels with dmax 3 give 2, then 2, then 3).
uint64_t ooc_pass_levels(uint64_t r, uint64_t dmax);
