#pragma once
// Partition plans: the term range [0, N) of a long series cut into consecutive partitions. Each is
// summed exactly; the partitions are folded into a running sum from the last to the first with
// products kept to the precision the rest of the series still needs.

#include <cstdint>
#include <vector>

class nb_BSS;

struct SeriesPartition {
    uint64_t sum_words = 0;      // precision of the running sum from this partition's start
    uint64_t product_words = 0;  // size of the partition's exact products
    uint64_t tail_words = 0;     // precision of the rest after it; 0 in the last partition
    uint64_t start = 0;
    uint64_t end = 0;
    uint8_t truncated = 0;  // evaluate with the truncated-precision recursion
};

struct SeriesPartitionPlan {
    std::vector<SeriesPartition> partitions;  // contiguous, [0, N)
    uint64_t precision_words = 0;
    uint64_t reserved = 0;
    uint64_t terms = 0;  // N
};

// ratio scales the memory budget of p * ratio words (1.0, or 0.5 for reduced memory).
SeriesPartitionPlan plan_partitions(const nb_BSS& series, uint64_t p, double ratio);
// Plans of the truncated-precision series: memory_bytes bounds one exact partition (0 = no bound).
SeriesPartitionPlan plan_partitions_ASR(const nb_BSS& series, uint64_t p, uint64_t memory_bytes, uint64_t threads,
                                        double ratio);
