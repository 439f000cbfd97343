#pragma once
// The binary-splitting skeleton that every series engine runs, and the right-to-left walk of a
// partitioned sum. An engine says how a range's numbers are carved into halves and how two halves
// merge; the skeleton says when a range forks, how a fork shares threads and scratch, and what the top
// of a block shows on the status line.
//
//   top ──── at least fork_terms() terms and depth > 0: the halves in turn ("0", "1"), each with all
//    │       threads in half of each buffer, then "-  " with the digits of the left half, and the merge
//    └─ recursion ── more than one thread and at least fork_terms() terms: a fork (halves of the
//        │           buffers, of the scratch and of the threads), then the merge on at most cap threads
//        └─ serial ── a leaf when short; else the left half, the right half above its results, merge
//
// An engine E (read-only, shared by the threads of a fork) supplies:
//   using Node                          the views of one range's numbers and what else a range carries
//   const nb_BSS& series                sizes and split points
//   split(a, b)                         where [a, b) is cut (split_midpoint, or an engine's own rule)
//   is_leaf(a, b), leaf(mp, x, a, b)    a range evaluated directly
//   above(x, m)                         serial: the right half over the space above the left results in x
//   merge_serial(mp, x, right, a, m, b) serial: left in x, right in `right`; [a, b) into x
//   fork_halves(x, m, c, left, right)   a fork's two disjoint halves, half_capacity(c) words each
//   top_halves(x, m, c, left, right)    the top's halves, evaluated in turn (they may share a buffer)
//   merge(mp, x, left, right, a, m)     [a, b) into x from two separate halves
//   label_words(left)                   the size of the number whose digits the top shows
//
// The swap tier walks its checkpointed halves and partitions through halves_in_turn and
// sum_partitions with its own Steps: begin(i) opens step i of its frame (saving, or on a resumed run
// reloading, what the step keeps) and says whether the step's work is still to do. In memory every
// step runs (EveryStep).
#include <cstdint>

#include "bignum/convolution.h"
#include "runtime/status_line.h"
#include "runtime/threads.h"
#include "series/engine_views.h"
#include "series/modular_check.h"
#include "series/series.h"
#include "series/series_plan.h"

class EventLog;

namespace bsr {

// Ranges of fewer terms neither fork nor split at the top. bench/fork_threshold.cpp times the series at
// thresholds around it: no difference at 2*10^4 digits, nor at 10^7 digits of Pi within the noise (no
// forks at all: 1.7x slower); at 10^5 to 10^6 digits on 8 threads 125 to 500 terms were 1.2x to 2x faster,
// since partitions of a few thousand terms leave ranges just under 1000 terms serial on two threads.
inline constexpr uint64_t kForkTerms = 1000;

// kForkTerms; only the benchmark that measures the threshold sets another value.
extern uint64_t g_fork_terms;
inline uint64_t fork_terms() { return g_fork_terms; }

// Whether [a, b) is forked on mp's threads.
inline bool forks(const MulParams& mp, uint64_t a, uint64_t b) { return mp.threads > 1 && b - a >= fork_terms(); }

// The split point of equal product size, or the midpoint of a short range where the search costs
// more than the balance gains.
inline uint64_t split_midpoint(const nb_BSS& series, uint64_t a, uint64_t b) {
    return b - a > 100 ? series.split_point(a, b) : a + (b - a) / 2;
}

// What most engines share: their series, split_midpoint and leaves shorter than the series' leaf_terms.
template <class Series>
struct Engine {
    const Series& series;

    uint64_t split(uint64_t a, uint64_t b) const { return split_midpoint(series, a, b); }
    bool is_leaf(uint64_t a, uint64_t b) const { return b - a < series.leaf_terms; }
};

// The views of a P/Q range with its scratch (the e and BBP engines), handed in by the entry points and
// written back.
struct PQT {
    ExactFloatR P, Q, T;

    void out(ExactFloatR& P_, ExactFloatR& Q_, ExactFloatR& T_) const { P_ = P, Q_ = Q, T_ = T; }
};

// The merge after a fork: all of mp's scratch, at most cap threads.
inline MulParams capped(const MulParams& mp, uint64_t cap) {
    return {mp.tables, mp.scratch, mp.scratch_bytes, mp.threads < cap ? mp.threads : cap};
}

// Digits of a number of `words` words, as the status line counts them.
inline int64_t digits_of(uint64_t words) { return int64_t(double(words) * series_units::kDigitsPerWord + 1); }

// The steps of an in-memory walk: all of them run, nothing is kept between them.
struct EveryStep {
    static constexpr bool begin(int) { return true; }
    static constexpr bool begin(int, uint64_t) { return true; }
};

template <class E>
void serial(const E& e, const MulParams& mp, typename E::Node& x, uint64_t a, uint64_t b) {
    if (e.is_leaf(a, b)) {
        e.leaf(mp, x, a, b);
        return;
    }
    const uint64_t m = e.split(a, b);
    serial(e, mp, x, a, m);
    typename E::Node right = e.above(x, m);
    serial(e, mp, right, m, b);
    e.merge_serial(mp, x, right, a, m, b);
}

// c: the capacity of each of x's buffers in words; cap: the thread cap of the merges above the forks.
template <class E>
void recursion(const E& e, const MulParams& mp, typename E::Node& x, uint64_t a, uint64_t b, uint64_t c,
               uint64_t cap);

// The halves of a fork: the first on another thread with t - t/2 threads and the first half of the
// scratch, the second on this one with t/2 threads and the second half (engine_views::halve). An error
// of either is raised after both have ended, the second's first.
template <class E>
void parallel(const E& e, const MulParams& mp, typename E::Node& x, uint64_t a, uint64_t b, uint64_t c,
              uint64_t cap) {
    const uint64_t m = e.split(a, b);
    const uint64_t h = engine_views::half_capacity(c);
    typename E::Node left, right;
    e.fork_halves(x, m, c, left, right);
    MulParams first, second;
    engine_views::halve(mp, first, second);
    auto run_left = [&] { recursion(e, first, left, a, m, h, cap); };
    auto run_right = [&] { recursion(e, second, right, m, b, h, cap); };
    nmp::Threads::run_both(run_left, run_right);
    e.merge(capped(mp, cap), x, left, right, a, m);
}

template <class E>
void recursion(const E& e, const MulParams& mp, typename E::Node& x, uint64_t a, uint64_t b, uint64_t c,
               uint64_t cap) {
    if (forks(mp, a, b))
        parallel(e, mp, x, a, b, c, cap);
    else
        serial(e, mp, x, a, b);
}

// The halves of a range one after the other, labelled "0" and "1" on the status line, then the merge:
// steps 0, 1 and 2 of the range.
template <class Steps, class Left, class Right, class Merge>
void halves_in_turn(Steps& steps, StatusLine* line, Left&& left, Right&& right, Merge&& merge) {
    if (steps.begin(0)) {
        StatusScope half(line);
        half.push("0", 'G', kRedrawNone);
        left();
    }
    if (steps.begin(1)) {
        StatusScope half(line);
        half.push("1", 'G', kRedrawNone);
        right();
    }
    if (steps.begin(2)) merge();
}

// The top of a block: depth levels of halves in turn (half of each buffer, all threads each, which
// halves the memory of the largest blocks), then the recursion with every thread.
template <class E>
void top(const E& e, const MulParams& mp, typename E::Node& x, uint64_t a, uint64_t b, uint64_t c,
         uint64_t depth, StatusLine* line) {
    StatusScope scope(line);
    if (b - a >= fork_terms() && depth != 0) {
        const uint64_t m = e.split(a, b);
        const uint64_t h = engine_views::half_capacity(c);
        typename E::Node left, right;
        e.top_halves(x, m, c, left, right);
        EveryStep steps;
        halves_in_turn(
            steps, line, [&] { top(e, mp, left, a, m, h, depth - 1, line); },
            [&] { top(e, mp, right, m, b, h, depth - 1, line); },
            [&] {
                scope.push("-  ", 'G', kRedrawNone);
                scope.push_count(digits_of(e.label_words(left)), 'Y', kRedrawWhenDue);
                e.merge(mp, x, left, right, a, m);
            });
        return;
    }
    scope.push(" -> ", 'B', kRedrawNone);
    scope.push_count(int64_t(e.series.product_digits(a, b)), 'Y', kRedrawWhenDue);
    recursion(e, mp, x, a, b, c, mp.threads);
}

// The partitions from .. K-1 of a plan summed from right to left into the running sums; partitions
// [done, K) are in them already (K: the sums are empty, and the last partition is evaluated straight
// into them). Per partition, step 1 evaluates it (with a progress line and its labels) and step 2
// folds it into the running sums. A Sum supplies:
//   const char* label                             the progress line's name of the series
//   evaluate(part, depth, into_sums)              partition part, top depth `depth`
//   fold(part, scope)                             the partition evaluated last into the running sums
// The top of a partition splits (depth 1) when its products are at least half of partition from's.
template <class Sum, class Steps = EveryStep>
void sum_partitions(Sum& sum, EventLog* log, const SeriesPartitionPlan& plan, uint64_t from, uint64_t done,
                    StatusLine* line, Steps steps = {}) {
    const auto& parts = plan.partitions;
    const uint64_t N = plan.terms;
    const uint64_t W1 = parts[from].product_words;
    for (uint64_t k = done; k-- > from;) {
        const SeriesPartition& part = parts[k];
        const bool into_sums = k + 1 == done && done == parts.size();
        if (steps.begin(1, k)) {
            log_progress(log, sum.label, k, N - part.end, N);
            StatusScope scope(line);
            engine_views::push_partition_labels(scope, k, N - part.end, N);
            sum.evaluate(part, W1 <= 2 * part.product_words ? 1 : 0, into_sums);
        }
        if (!into_sums && steps.begin(2, k)) {
            StatusScope scope(line);
            engine_views::push_partition_labels(scope, k, N - part.end, N);
            sum.fold(part, scope);
        }
    }
}

// The labels of an in-memory fold: the digits of the running sum it grows.
inline void push_fold_labels(StatusScope& scope, uint64_t words) {
    scope.push("  ", 'Y', kRedrawNone);
    scope.push_count(digits_of(words), 'Y', kRedrawWhenDue);
}

// What the Sums of the two P/Q engines share: the running sums P, Q and the two work buffers A, B,
// whose whole lengths the fold takes for its products.
template <class Series>
struct PQSum {
    const Series& series;
    EventLog* log;
    const MulParams& mp;
    BigFloat &P, &Q, &A, &B;
    StatusLine* line;
    const char* label = "Series: ";

    BigFloat U() const { return engine_views::whole_buffer(A); }
    BigFloat V() const { return engine_views::whole_buffer(B); }
};

}  // namespace bsr
