/*
 * Cuts the term range [0, N) of a series from left to right into contiguous partitions and records
 * the word sizes of each. Both functions drive one Planner, which fixes N and the budget before
 * collecting partitions in order. Partition 0 must be appended before the stop test, which
 * measures the remainder against it.
 */
#include "series/series_plan.h"

#include "series/series.h"

using namespace series_units;

namespace {

struct Planner {
    const nb_BSS& series;
    SeriesPartitionPlan plan;
    double budget;

    // The budget is kept in nats: p = 1000 with ratio 0.5 gives 500 * kNatsPerWord.
    Planner(const nb_BSS& s, uint64_t p, double ratio) : series(s), budget(double(p) * ratio * kNatsPerWord) {
        plan.precision_words = p;
        plan.terms = s.terms_needed(p);
    }
    uint64_t N() const { return plan.terms; }
    uint64_t sum_words(uint64_t x) const { return nats_to_u64(series.log_size_range(x, N()) * kWordsPerNat) + 2; }
    void append(uint64_t s, uint64_t e, uint64_t tail, uint8_t truncated) {
        plan.partitions.push_back({sum_words(s), series.product_words(s, e), tail, s, e, truncated});
    }
    // The tail is the sum precision at e, the same value the next partition gets as its sum_words
    // when it starts there.
    void append_cut(uint64_t s, uint64_t e, uint8_t truncated) { append(s, e, sum_words(e), truncated); }
    // Cutting goes on while more than 1000 terms remain or the rest outgrows partition 0.
    bool more_cuts(uint64_t r) const {
        return N() - r > 1000 || series.product_words(r, N()) > plan.partitions[0].product_words;
    }
};

}  // namespace

SeriesPartitionPlan plan_partitions(const nb_BSS& series, uint64_t p, double ratio) {
    Planner pl(series, p, ratio);
    uint64_t s = 0;
    for (;;) {
        const uint64_t e = series.partition_end(s, pl.N(), pl.budget);
        pl.append_cut(s, e, 0);
        if (pl.more_cuts(e)) {
            s = e;
            continue;
        }
        // The remainder becomes one last partition; if e is already N, an empty one is avoided.
        if (e < pl.N()) pl.append(e, pl.N(), 0, 0);
        return pl.plan;
    }
}

SeriesPartitionPlan plan_partitions_ASR(const nb_BSS& series, uint64_t p, uint64_t M, uint64_t threads,
                                        double ratio) {
    Planner pl(series, p, ratio);
    const uint64_t N = pl.N();
    uint64_t r = series.partition_end(0, N, pl.budget);
    pl.append_cut(0, r, 0);
    if (r == N) return pl.plan;
    bool truncated = false, just_switched = false;
    double X = 0;
    while (pl.more_cuts(r)) {
        const uint64_t s = r;
        if (truncated) {
            const uint64_t e = series.end_for_size(s, N, X);
            pl.append_cut(s, e, 1);
            r = e;
            just_switched = false;
            continue;
        }
        const uint64_t e = series.partition_end(s, N, pl.budget);
        const uint64_t words = series.product_words(s, e);
        const RecursionMemory m = series.recursion_memory(words, 0, threads);
        const uint64_t bytes = m.scratch_bytes + 40 * m.words + 16 * pl.sum_words(s);
        if (bytes < M || M == 0) {
            // Nothing is appended on this pass: r stays put, so the next one cuts again from the
            // same s, now by X, the measured product size in nats, which stays fixed for all later
            // cuts.
            truncated = true;
            just_switched = true;
            X = double(words) * kNatsPerWord;
            continue;
        }
        pl.append_cut(s, e, 0);
        r = e;
    }
    // The remainder follows the recursion of the partition before it, with tail 0 because no terms
    // come after.
    if (r != N) pl.append(r, N, 0, just_switched ? 0 : pl.plan.partitions.back().truncated);
    return pl.plan;
}
