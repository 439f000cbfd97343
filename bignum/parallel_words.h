#pragma once
// Carry chains and residues of long numbers on several threads. Each thread takes one run of words
// with no carry coming in; the runs' carries are then rippled from the bottom up, one run after the
// other, which touches only the words a carry really changes. Below kMinParallelWords (or on one
// thread) everything runs on the calling thread as one chain.
#include <algorithm>
#include <cstdint>

#include "runtime/threads.h"

namespace nb_words_mt {

constexpr uint64_t kMinParallelWords = uint64_t(1) << 15;  // below this the forks cost more than they save
constexpr uint64_t kMaxParts = 64;

// The runs of n words on up to `threads` threads; run starts are multiples of `align` words.
struct Runs {
    uint64_t count = 1;
    uint64_t start[kMaxParts + 1] = {};
};

inline Runs split_runs(uint64_t n, uint64_t threads, uint64_t align) {
    Runs r;
    // Runs of at least half the threshold, so below it one run.
    const uint64_t parts = std::max<uint64_t>(1, std::min({threads, kMaxParts, n / (kMinParallelWords / 2)}));
    r.count = parts;
    for (uint64_t i = 1; i < parts; i++) r.start[i] = n / parts * i / align * align;
    r.start[parts] = n;
    return r;
}

// Runs chain(begin, count) -> carry out (no carry in) over the words [0, n) in runs, then hands each
// run's carry to the next run with ripple(begin, count, carry) -> carry out. Returns the top carry.
template <typename Chain, typename Ripple>
uint64_t run_chain(uint64_t n, uint64_t threads, uint64_t align, Chain chain, Ripple ripple) {
    const Runs r = split_runs(n, threads, align);
    if (r.count == 1) return chain(uint64_t(0), n);
    uint64_t carry[kMaxParts];
    auto body = [&](uint64_t i) { carry[i] = chain(r.start[i], r.start[i + 1] - r.start[i]); };
    nmp::Threads::fork_each(0, r.count, body);
    uint64_t c = carry[0];
    for (uint64_t i = 1; i < r.count; i++) {
        // A run that a carry passes through whole ended all ones (or zeros) and so gave no carry itself.
        const uint64_t through = ripple(r.start[i], r.start[i + 1] - r.start[i], c);
        c = carry[i] | through;
    }
    return c;
}

// out[0, n) = a + b (resp. a - b) with no carry (borrow) in; returns the carry (borrow) out. out may be
// a or b exactly, but no other overlap.
uint64_t add_n(uint64_t* out, const uint64_t* a, const uint64_t* b, uint64_t n, uint64_t threads);
uint64_t sub_n(uint64_t* out, const uint64_t* a, const uint64_t* b, uint64_t n, uint64_t threads);

// The residue of words[0, n) modulo 2^61 - 1 (radix 2^64), hashed in runs and the runs' residues combined.
uint64_t hash_words(const uint64_t* words, uint64_t n, uint64_t threads);

}  // namespace nb_words_mt
