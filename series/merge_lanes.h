#pragma once
// Two independent pairs of products of a merge at once, each with half of the threads and half of the
// scratch. A product gains far less than twice from twice the threads, so two pairs side by side finish
// well before the same pairs one after the other. A merge runs its lanes only when each lane's products
// fit their half of the scratch and no lane writes over words the other lane still reads; otherwise it
// runs everything in order with the whole scratch.
#include <cstdint>

#include "bignum/convolution.h"
#include "runtime/threads.h"

namespace merge_lanes {

// A run of words a lane reads or writes; two runs meet when they share a word.
struct Span {
    const uint64_t* at;
    uint64_t n;
};
inline bool meet(Span a, Span b) { return a.n != 0 && b.n != 0 && a.at < b.at + b.n && b.at < a.at + a.n; }
template <class Number>
Span words_of(const Number& x) {
    return {x.T, x.L};
}

struct Lanes {
    MulParams first;   // t - t/2 threads, the first half of the scratch
    MulParams second;  // t/2 threads, the second half
};

// Both halves of mp; scratch halves are multiples of 32 bytes.
Lanes split(const MulParams& mp);

// Scratch bytes a lane needs with a given thread count.
using LaneNeed = uint64_t (*)(const void* context, uint64_t threads);

// Lanes whose scratch follows their needs, for a first lane with about 5/3 of the second's work (two
// products sharing a transform against one product): the second lane gets 3t/8 of the t threads (at
// least one), else t/4, else one thread, the first share for which both needs fit the scratch; the first
// lane gets the rest. False when none fits or there is only one thread.
bool split_by_need(const MulParams& mp, const void* context, LaneNeed first, LaneNeed second, Lanes& out);

// Scratch bytes that a transform product of n words needs with the given threads (two operand slots
// and the transform's work area).
uint64_t product_scratch(const MulParams& mp, uint64_t n, uint64_t threads);

// Scratch bytes of the two products of a pair through one TransformHelper each (n1, n2 words).
uint64_t pair_scratch(const MulParams& mp, uint64_t n1, uint64_t n2, uint64_t threads);

// first(m) and second(m): side by side on the lanes' threads and scratch when lanes are given, else one
// after the other with all of mp.
template <class F1, class F2>
void run_pairs(const Lanes* lanes, const MulParams& mp, F1& first, F2& second) {
    if (lanes == nullptr) {
        first(mp);
        second(mp);
        return;
    }
    auto a = [&] { first(lanes->first); };
    auto b = [&] { second(lanes->second); };
    nmp::Threads::run_both(a, b);
}

}  // namespace merge_lanes
