#pragma once
// The block operations of one out-of-core transform. The streamed passes (ooc_passes.h, fpb.h) move
// chunks of a transform array between a swap file and memory; what a chunk's processing means belongs to
// the transform, which implements this interface (the VST's prime set passes; the HNT's ring element
// passes). An array of 2^d elements of E bytes each is cut as follows:
//
//   first forward pass      2^g rows x 2^(d-g) columns: forward_input_columns reads operand words into a
//                           chunk of whole columns and runs the outer g levels on every column
//   middle passes           each row (sub-array) again as 2^e rows x 2^(b-e) columns: forward_columns,
//                           down to sub-arrays of 2^s elements
//   point-wise pass         iterations of 2^s consecutive elements: sqr_blocks / mul_blocks run the inner
//                           s levels forward, the point-wise product and the inverse of those levels
//   middle / last passes    the mirror: inverse_columns, then inverse_output_columns writes product words
//
// A chunk holds its 2^levels rows of `columns` consecutive elements, row-major; its column c is the
// array's column first_column + c, which selects the twiddles. `scratch` is what the pass leaves of the
// buffer after its two chunks; `context` is the transform's own, handed through unchanged.

#include <cstdint>

class BlockPassOps {
public:
    virtual ~BlockPassOps() = default;
    virtual void sqr_blocks(uint64_t levels, uint64_t count, void* blocks, void* scratch, uint64_t threads,
                            void* context) = 0;
    // The point-wise product replaces blocks_a; blocks_b is only read from its file (changed in memory).
    virtual void mul_blocks(uint64_t levels, uint64_t count, void* blocks_a, void* blocks_b, void* scratch,
                            uint64_t threads, void* context) = 0;
    virtual void forward_columns(uint64_t levels, uint64_t columns, void* elements, uint64_t total_levels,
                                 uint64_t first_column, void* scratch, uint64_t threads, void* context) = 0;
    virtual void inverse_columns(uint64_t levels, uint64_t columns, void* elements, uint64_t total_levels,
                                 uint64_t first_column, void* scratch, uint64_t threads, void* context) = 0;
    // `input` holds the chunk's operand elements in the same row-major shape.
    virtual void forward_input_columns(uint64_t levels, uint64_t columns, const void* input, void* elements,
                                       uint64_t total_levels, uint64_t first_column, void* scratch,
                                       uint64_t threads, void* context) = 0;
    // Writes the chunk's product elements into `output`; nonzero when an element did not fit.
    virtual uint64_t inverse_output_columns(uint64_t levels, uint64_t columns, void* output, void* elements,
                                            uint64_t total_levels, uint64_t first_column, void* scratch,
                                            uint64_t threads, void* context) = 0;
};
