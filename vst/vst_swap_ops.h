#pragma once
// The block operations of the out-of-core VST transform: what the streamed passes (bignum/fpb.h,
// bignum/ooc_passes.h) run on the chunks they hold. An element is one packed block of residues of every
// prime (packed_block_bytes); the first forward pass reads operand blocks through a stream reader bound to
// each chunk, the last inverse pass writes word blocks through the swap writer. The chunk's columns keep
// their place in the whole transform (first_column), which selects the twiddles, so a chunk computes
// exactly what the in-memory passes compute on those columns.

#include <cstdint>

#include "bignum/block_pass.h"
#include "vst/vst_passes.h"
#include "vst/vst_swap_writer.h"

// What the streaming input pass binds each chunk through; bytes_per_block sizes its chunks.
class VST_SourceBinder {
public:
    uint64_t bytes_per_block = 0;
    // The chunk's operand words, `blocks` blocks of them; returns the reader over them (block indices count
    // from the chunk's start).
    virtual const VST_PointReader* bind_source(const uint32_t* words, uint64_t blocks) = 0;

protected:
    ~VST_SourceBinder() = default;
};

class VST_StreamReader : public VST_PointReader, public VST_SourceBinder {
public:
    const VST_PointReader* bind_source(const uint32_t* words, uint64_t blocks) override;
};

// A stream reader with no source yet; null for null storage or a prime count outside 4 … 9.
VST_StreamReader* vst_make_stream_reader(const VST_PrimeSet* set, void* storage);

// Handed unchanged to every block operation of one pass.
struct VST_PassContext {
    vst_work_t work;                         // per-thread row work, block and twiddle-row areas
    bool negacyclic = false;
    VST_SourceBinder* reader = nullptr;      // forward passes
    VST_SwapPointWriter* writer = nullptr;   // inverse passes
    uint64_t thread_levels = 0;              // carry slot groups per row: 2^thread_levels
};

class VST_SwapPassOps : public BlockPassOps {
public:
    explicit VST_SwapPassOps(const VST_PrimeSet* s) : set(s) {}
    const VST_PrimeSet* set;

    void sqr_blocks(uint64_t levels, uint64_t count, void* blocks, void* scratch, uint64_t threads,
                    void* context) override;
    void mul_blocks(uint64_t levels, uint64_t count, void* blocks_a, void* blocks_b, void* scratch,
                    uint64_t threads, void* context) override;
    void forward_columns(uint64_t levels, uint64_t columns, void* elements, uint64_t total_levels,
                         uint64_t first_column, void* scratch, uint64_t threads, void* context) override;
    void inverse_columns(uint64_t levels, uint64_t columns, void* elements, uint64_t total_levels,
                         uint64_t first_column, void* scratch, uint64_t threads, void* context) override;
    // The first forward pass over a chunk: binds the stream reader to the chunk's operand blocks and runs
    // the input pass (cyclic or negacyclic by the context) over its columns, which keep their twiddle
    // indices in the whole transform (first_column on).
    void fwd_input(uint64_t levels, uint64_t columns, const void* source, void* elements, uint64_t total_levels,
                   uint64_t first_column, uint64_t threads, void* context);
    // The last inverse pass over a chunk through the swap writer bound to it; returns the writer's range
    // bits, the chunk's carry slots merged into its words.
    uint64_t inv_output(uint64_t levels, uint64_t columns, void* output, void* elements, uint64_t total_levels,
                        uint64_t first_column, uint64_t threads, void* context);

    void forward_input_columns(uint64_t levels, uint64_t columns, const void* input, void* elements,
                               uint64_t total_levels, uint64_t first_column, void*, uint64_t threads,
                               void* context) override {
        fwd_input(levels, columns, input, elements, total_levels, first_column, threads, context);
    }
    uint64_t inverse_output_columns(uint64_t levels, uint64_t columns, void* output, void* elements,
                                    uint64_t total_levels, uint64_t first_column, void*, uint64_t threads,
                                    void* context) override {
        return inv_output(levels, columns, output, elements, total_levels, first_column, threads, context);
    }
};
