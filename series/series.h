#pragma once
// nb_BSS: what the series engines, the partition planner and the memory estimates know of one series
// without knowing its terms.
//
// Sizes are natural logarithms (nats) of the magnitude of exact integers. A size becomes 64-bit words
// through 1/(64 ln 2); p words of precision are 64 ln 2 * p nats. Every operation is a pure function
// of the object's fields and its arguments, so the fork-join branches of the engines share one object.

#include <cstdint>

struct SeriesPartitionPlan;

namespace series_units {
inline constexpr double kWordsPerNat = 0.022542110013890053;  // 1 / (64 ln 2)
inline constexpr double kNatsPerWord = 44.3614195558365;      // 64 ln 2
inline constexpr double kDigitsPerNat = 0.4342944819032518;   // 1 / ln 10
inline constexpr double kDigitsPerWord = 19.265919722494797;  // 64 log10 2
inline constexpr double kLn2 = 0.6931471805599453;
}  // namespace series_units

// Stirling's estimate of ln(x!) without correction terms; 0 for x <= 1.
double stirling_ln_factorial(double x);

// Truncation toward zero into an unsigned word; negative values and NaN give 0.
uint64_t nats_to_u64(double x);

// Memory of a partitioned in-memory evaluation; callers take scratch + 16 sum + 32 recursion bytes.
struct SeriesMemory {
    uint64_t scratch_bytes = 0;
    uint64_t sum_words = 0;
    uint64_t recursion_words = 0;
};

// Memory of one in-memory recursion: words per number buffer and scratch bytes.
struct RecursionMemory {
    uint64_t words = 0;
    uint64_t scratch_bytes = 0;
};

class nb_BSS {
public:
    uint8_t alternating;   // a right part starting an odd distance after its left part is subtracted
    uint64_t extra_words;  // word overhead added to every half size of the memory formulas
    uint64_t leaf_terms;   // ranges shorter than this go to the leaf

    nb_BSS(bool alternating_, uint64_t extra_words_, uint64_t leaf_terms_)
        : alternating(alternating_ ? 1 : 0), extra_words(extra_words_), leaf_terms(leaf_terms_) {}
    virtual ~nb_BSS() = default;
    nb_BSS(const nb_BSS&) = default;
    nb_BSS& operator=(const nb_BSS&) = default;

    virtual SeriesMemory memory_cost(const SeriesPartitionPlan& plan, uint64_t first, uint64_t threads) const;
    virtual uint64_t terms_needed(uint64_t p) const = 0;
    // Size of the exact products of the terms [0, x).
    virtual double log_size_at(double x) const = 0;
    // Precision the terms [a, b) contribute: ln(|term(a)| / |term(b)|).
    virtual double log_size_range(uint64_t a, uint64_t b) const = 0;
    // Precision still needed from index m on; only the truncated-precision series has one.
    virtual uint64_t PrecisionAtIndex(uint64_t m, uint64_t p) const;

    uint64_t product_words(uint64_t a, uint64_t b) const;
    uint64_t product_digits(uint64_t a, uint64_t b) const;
    // First index in (a, b] whose product size from 0 reaches the middle of the range's size.
    uint64_t split_point(uint64_t a, uint64_t b) const;
    // End of a partition from lo: its products reach the budget or what the rest still contributes.
    uint64_t partition_end(uint64_t lo, uint64_t hi, double budget_nats) const;
    uint64_t end_for_size(uint64_t lo, uint64_t hi, double size_nats) const;
    // The sign rule of every merge of [a, m) with [m, b).
    bool subtract_at(uint64_t a, uint64_t m) const { return alternating != 0 && ((a ^ m) & 1) != 0; }

    RecursionMemory parallel_memory(uint64_t words, uint64_t branches, uint64_t thread_cap) const;
    RecursionMemory recursion_memory(uint64_t words, uint64_t top_levels, uint64_t threads) const;

protected:
    // The shared body of memory_cost; first_scratch is the scratch of the first partition's fold.
    SeriesMemory partition_memory(const SeriesPartitionPlan& plan, uint64_t first, uint64_t threads,
                                  uint64_t first_scratch) const;
};
