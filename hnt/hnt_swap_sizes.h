#pragma once
// Sizes of the out-of-core HNT transform: how many levels run in memory (depth), how the remaining
// levels split into passes over the swap file, the thread levels, and the memory and swap bytes that
// follow. The out-of-core transform object keeps these fields; here they are computed.
#include <cstdint>

#include "hnt/hnt_sizes.h"

struct TwiddleTables;

class HNT_SwapTransformSizes {
public:
    const TwiddleTables* tables = nullptr;  // null while only sizing
    uint64_t memory_bytes = 0;              // working memory of the passes
    uint64_t disk_bytes = 0;                // swap bytes of one stored forward transform
    HNTParams params{};
    uint64_t pass_levels = 0;
    uint64_t max_pass_levels = 0;
    uint64_t depth = 0;  // levels done in memory
    uint64_t thread_levels = 0;
    uint64_t passes = 0;
    uint64_t min_io_bytes = 0;
    uint64_t element_bytes = 0;
    uint64_t pair_bytes = 0;
    uint64_t product_scratch_bytes = 0;
    uint64_t pass_buffer_bytes = 0;
    uint64_t block_bytes = 0;

    void set_depth(uint64_t d, uint64_t threads);
    void compute_sizes();
    // Sizing only, for the table row {k, m}.
    void init(uint64_t k, uint64_t m, uint64_t d, uint64_t min_io, uint64_t threads);
    // The shape for the length (code -4 beyond both parts) and the deepest depth from 5 up whose memory
    // fits the budget (at most k - 2; depth 4 when 5 does not fit).
    void setup(uint64_t length_bits, uint64_t memory_budget, uint64_t min_io, uint64_t threads,
               const TwiddleTables* tables);
    // Twice the largest disk_bytes and the largest memory_bytes over both parts' rows up to the first
    // that holds the length (depth 4); code -4 when the extension does not hold it.
    static void max_memory(uint64_t& out_disk, uint64_t& out_memory, uint64_t length_bits, uint64_t min_io,
                           uint64_t threads);
};
