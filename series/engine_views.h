#pragma once
// Views the series engines carve out of their callers' buffers, and the bounded recomputation of an
// in-memory block whose modular check failed.
#include <cstdint>

#include "bignum/basic_int.h"
#include "bignum/bigfloat.h"
#include "bignum/convolution.h"
#include "bignum/exact_float.h"
#include "runtime/status_line.h"
#include "series/modular_check.h"

namespace engine_views {

inline ExactFloatR exact_at(uint64_t* words, uint64_t capacity) {
    ExactFloatR v;
    v.bind(words, capacity);
    v.L = 0;
    v.exp = 0;
    v.hash = 0;
    return v;
}

// x's whole buffer again, empty: where an evaluation starts over.
inline void restart(ExactFloatR& x) { x = exact_at(x.base, x.AL); }

// The free part of x's buffer from `skip` words above its word pointer.
inline ExactFloatR after(const ExactFloatR& x, uint64_t skip, const char* name) {
    const uint64_t used = static_cast<uint64_t>(x.T - x.base) + skip;
    if (used > x.AL) raise_buffer_too_small(name, x.AL, used);
    return exact_at(x.T + skip, x.AL - used);
}

inline BigFloat big_at(uint64_t* words, uint64_t capacity) {
    BigFloat v;
    v.bind(words, capacity);
    v.set_zero();
    v.exp = 0;
    return v;
}

inline BasicIntR int_at(uint64_t* words, uint64_t capacity) {
    BasicIntR v;
    v.bind(words, capacity);
    v.L = 0;
    v.hash = 0;
    return v;
}

// An exact leaf result taken over into a recursion number: word pointer at the buffer start.
inline void take_int(ExactFloatR& x, const BasicIntR& v) {
    x.T = x.base = v.words;
    x.L = v.L;
    x.hash = v.hash;
    x.exp = 0;
}

inline BigFloat whole_buffer(const BigFloat& x) {
    BigFloat v;
    v.bind(x.base, x.AL);
    return v;
}

// Labels of one partition of a partitioned sum: its percentage done, then its index.
inline void push_partition_labels(StatusScope& scope, uint64_t index, uint64_t done, uint64_t total) {
    scope.push_percent(int64_t(done), int64_t(total), 'G', kRedrawNone);
    scope.push("  ", 'P', kRedrawNone);
    scope.push_count(int64_t(index), 'P', kRedrawNone);
    scope.push(" ", 'P', kRedrawNone);
}

inline uint64_t half_capacity(uint64_t c) { return (c / 2) & ~uint64_t(3); }

// The halves of a fork: the first gets t - t/2 threads and the first half of the scratch, the second t/2
// threads and the second half (halves are multiples of 32 bytes). A recursion forks down to one-thread
// tasks, one per thread. Twice as many tasks would balance uneven halves better, but they take turns on
// the processors, every turn refills the caches, and the merges above wait for the slowest task: the
// series ran 8-15% slower that way on 8 threads (Pi at 10^8 digits alone 5% faster).
inline void halve(const MulParams& mp, MulParams& first, MulParams& second) {
    const uint64_t half = (mp.scratch_bytes / 2) & ~uint64_t(31), t = mp.threads;
    first = {mp.tables, mp.scratch, half, t - t / 2};
    second = {mp.tables, static_cast<char*>(mp.scratch) + half, half, t / 2};
}

// Runs block() (evaluate and check a range) until its check passes; a block that keeps failing after
// kBlockRecomputations further attempts ends the run, since the hardware is not computing reliably.
[[noreturn]] void block_failed_again(uint64_t s, uint64_t e);
template <typename Block>
void run_checked(uint64_t s, uint64_t e, int recomputations, Block&& block) {
    for (int attempt = 0;; attempt++) {
        try {
            block();
            return;
        } catch (const nb_BSRModularCheckFailed&) {
            if (attempt >= recomputations) block_failed_again(s, e);
        }
    }
}

}  // namespace engine_views
