/*
 * Divides a merge's threads and scratch between two lanes, evenly or by each lane's reported need,
 * which the probes at the end can measure without computing a product.
 */
#include "series/merge_lanes.h"

#include "series/engine_views.h"

#include <algorithm>

#include "bignum/transform_helper.h"

namespace merge_lanes {

Lanes split(const MulParams& mp) {
    Lanes l;
    engine_views::halve(mp, l.first, l.second);
    return l;
}

bool split_by_need(const MulParams& mp, const void* context, LaneNeed first, LaneNeed second, Lanes& out) {
    const uint64_t t = mp.threads;
    uint64_t tried = 0;
    for (uint64_t s : {std::max<uint64_t>(3 * t / 8, 1), t / 4, uint64_t(1)}) {
        // For t = 8 the shares tried are 3, 2, 1; for t = 4 all are 1, so repeats are skipped; t =
        // 1 leaves none.
        if (s == 0 || s >= t || s == tried) continue;
        tried = s;
        // Rounded up because the second lane's scratch starts a bytes in and must keep 32-byte
        // alignment.
        const uint64_t a = (first(context, t - s) + 31) & ~uint64_t(31);
        const uint64_t b = second(context, s);
        if (a + b > mp.scratch_bytes) continue;
        out.first = {mp.tables, mp.scratch, a, t - s};
        out.second = {mp.tables, static_cast<char*>(mp.scratch) + a, mp.scratch_bytes - a, s};
        return true;
    }
    return false;
}

uint64_t product_scratch(const MulParams& mp, uint64_t n, uint64_t threads) {
    // A probe with unlimited scratch only builds the transform and reports what it needs.
    const TransformHelper probe({mp.tables, nullptr, UINT64_MAX, threads}, n);
    return probe.needed_bytes();
}

uint64_t pair_scratch(const MulParams& mp, uint64_t n1, uint64_t n2, uint64_t threads) {
    const uint64_t a = product_scratch(mp, n1, threads), b = product_scratch(mp, n2, threads);
    // The larger, not the sum: the pair's products must run in turn, reusing the scratch.
    return a > b ? a : b;
}

}  // namespace merge_lanes
