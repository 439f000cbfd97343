/*
 * Turns a series' two size functions, log_size_at and log_size_range, into the figures the planner
 * and the engines need: product sizes, split and partition indices, buffer and scratch sizes. The
 * index searches share one bisection over a monotone size test. The memory estimates build on each
 * other: memory_cost prices the first fold, partition_memory takes maxima over the partitions, and
 * recursion_memory adds the top levels to the forked levels of parallel_memory.
 */
#include "series/series.h"

#include <algorithm>
#include <cmath>

#include "bignum/convolution.h"
#include "runtime/exception.h"
#include "series/series_plan.h"

using namespace series_units;

double stirling_ln_factorial(double x) {
    if (x <= 1) return 0;
    return (x + 0.5) * (std::log(x) - 1) + 1.4189385332046727;
}

uint64_t nats_to_u64(double x) {
    // Written as a negation so that NaN also takes this exit. From 2^64 on the cast would be
    // undefined, so the result saturates instead.
    if (!(x > 0)) return 0;
    if (x >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<uint64_t>(x);
}

namespace {

// Smallest index in (lo, hi] where the monotone test holds (hi when it holds nowhere before).
template <typename Test>
uint64_t bisect(uint64_t lo, uint64_t hi, Test holds) {
    // lo is never tested, and hi has either passed the test or is the caller's bound, so an
    // interval of one index returns hi untested.
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (holds(mid))
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

uint64_t conv_bytes(uint64_t words, uint64_t threads) { return conv_memory_c64i(words, threads, false); }

}  // namespace

uint64_t nb_BSS::PrecisionAtIndex(uint64_t, uint64_t) const {
    nm_exception e;
    e.code = 0;
    e.message = "nb_BSS::PrecisionAtIndex() is required to use ASR.";
    e.title = "Generic Exception";
    e.raise_mode = RAISE_PRINT_THROW;
    e.raise();
    return 0;
}

uint64_t nb_BSS::product_words(uint64_t a, uint64_t b) const {
    // The 2 is added before truncation: 100 nats are 2.25 words and give 4.
    return nats_to_u64((log_size_at(double(b)) - log_size_at(double(a))) * kWordsPerNat + 2);
}

uint64_t nb_BSS::product_digits(uint64_t a, uint64_t b) const {
    return nats_to_u64((log_size_at(double(b)) - log_size_at(double(a))) * kDigitsPerNat + 1);
}

uint64_t nb_BSS::split_point(uint64_t a, uint64_t b) const {
    const double target = (log_size_at(double(a)) + log_size_at(double(b))) / 2;
    return bisect(a, b, [&](uint64_t mid) { return log_size_at(double(mid)) >= target; });
}

uint64_t nb_BSS::partition_end(uint64_t lo, uint64_t hi, double budget) const {
    const double L0 = log_size_at(double(lo));
    // As mid grows, the partition's size rises and the contribution of the rest falls, so the test
    // turns true once. With a budget of 1000 nats but only 400 left to contribute, 400 is enough.
    return bisect(lo, hi, [&](uint64_t mid) {
        return std::min(budget, log_size_range(mid, hi)) <= log_size_at(double(mid)) - L0;
    });
}

uint64_t nb_BSS::end_for_size(uint64_t lo, uint64_t hi, double size) const {
    const double L0 = log_size_at(double(lo));
    return bisect(lo, hi, [&](uint64_t mid) { return log_size_at(double(mid)) - L0 >= size; });
}

// Each parallel level halves the buffers and the threads and gives every branch its own 32-byte
// aligned scratch slice; below them the serial recursion keeps a result and the chain of right halves.
RecursionMemory nb_BSS::parallel_memory(uint64_t w, uint64_t b, uint64_t c) const {
    const uint64_t X = extra_words;
    const uint64_t t = std::min(c, b);
    uint64_t s = w / 2 + X;
    uint64_t scratch = conv_bytes(2 * s, t);
    int level = 0;
    while (b > 1) {
        s = s / 2 + X;
        level++;
        // There are 2^level slices. b is rounded up when halved, so 5 branches go 5, 3, 2, 1:
        // three levels and eight slices.
        scratch = std::max(scratch, (conv_bytes(2 * s, std::min(t, b)) + 32) << level);
        b = (b + 1) / 2;
    }
    // 64 halvings exhaust any 64-bit size, leaving only the share of extra_words in s. The chain
    // is needed once per branch, hence the shift below.
    uint64_t acc = s;
    for (int i = 0; i < 64; i++) {
        s = s / 2 + X;
        acc += s;
    }
    return {acc << level, scratch};
}

RecursionMemory nb_BSS::recursion_memory(uint64_t w, uint64_t n, uint64_t t) const {
    if (t <= 1) return parallel_memory(w, t, t);
    if (n == 0) return parallel_memory(w, 2 * t, t);
    const uint64_t X = extra_words;
    const uint64_t s0 = w / 2 + X;
    const uint64_t scratch0 = conv_bytes(2 * s0, t);
    // Each top level adds its buffers once instead of doubling them. With n = 1 the loop adds
    // nothing, and parallel_memory itself halves s0.
    uint64_t acc = s0, s = s0;
    for (uint64_t i = 1; i < n; i++) {
        s = s / 2 + X;
        acc += s;
    }
    const RecursionMemory par = parallel_memory(s, 2 * t, t);
    return {acc + par.words, std::max(scratch0, par.scratch_bytes)};
}

SeriesMemory nb_BSS::partition_memory(const SeriesPartitionPlan& plan, uint64_t s, uint64_t t,
                                      uint64_t first_scratch) const {
    const auto& parts = plan.partitions;
    SeriesMemory m;
    m.sum_words = parts[s].sum_words + extra_words;
    m.scratch_bytes = first_scratch;
    for (uint64_t i = s; i < parts.size(); i++) {
        const RecursionMemory r = recursion_memory(parts[i].product_words, 1, t);
        m.scratch_bytes = std::max(m.scratch_bytes, r.scratch_bytes);
        m.recursion_words = std::max(m.recursion_words, r.words);
    }
    // The last partition is evaluated straight into the running sums, so their buffers must also
    // hold its recursion.
    const RecursionMemory last = recursion_memory(parts.back().product_words, 1, t);
    m.sum_words = std::max(m.sum_words, 2 * last.words);
    m.scratch_bytes = std::max(m.scratch_bytes, last.scratch_bytes);
    return m;
}

SeriesMemory nb_BSS::memory_cost(const SeriesPartitionPlan& plan, uint64_t s, uint64_t t) const {
    const SeriesPartition& first = plan.partitions[s];
    const uint64_t scratch = conv_bytes(2 * ((first.product_words + first.tail_words) / 2 + extra_words), t);
    return partition_memory(plan, s, t, scratch);
}
