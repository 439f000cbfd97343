/*
 * Spreads long additions, subtractions and hashes over threads by cutting the words into runs,
 * working on each run alone and joining the partial results: rippled carries for sums and
 * differences, weighted residues for the hash.
 */
#include "bignum/parallel_words.h"

#include "bignum/basic_int.h"
#include "runtime/hash.h"

namespace nb_words_mt {

uint64_t add_n(uint64_t* out, const uint64_t* a, const uint64_t* b, uint64_t n, uint64_t threads) {
    return run_chain(
        n, threads, 1, [&](uint64_t s, uint64_t k) { return nb_words::add_n(out + s, a + s, b + s, k, uint64_t(0)); },
        [&](uint64_t s, uint64_t k, uint64_t c) { return nb_words::carry_n(out + s, k, c); });
}

uint64_t sub_n(uint64_t* out, const uint64_t* a, const uint64_t* b, uint64_t n, uint64_t threads) {
    return run_chain(
        n, threads, 1, [&](uint64_t s, uint64_t k) { return nb_words::sub_n(out + s, a + s, b + s, k, uint64_t(0)); },
        [&](uint64_t s, uint64_t k, uint64_t c) { return nb_words::borrow_n(out + s, k, c); });
}

uint64_t hash_words(const uint64_t* words, uint64_t n, uint64_t threads) {
    const Runs r = split_runs(n, threads, 1);
    uint64_t h[kMaxParts];
    auto body = [&](uint64_t i) { m61_hash_u64(&h[i], words + r.start[i], r.start[i + 1] - r.start[i], 0); };
    nmp::Threads::fork_each(0, r.count, body);
    uint64_t sum = h[0];
    // A run that starts at word s counts 2^(64s) times its own residue. Two runs split at word
    // 16384 give h[0] + h[1] * 2^(64 * 16384), modulo 2^61 - 1.
    for (uint64_t i = 1; i < r.count; i++)
        sum = m61_add(sum, m61_mul(h[i], m61_word_power(static_cast<int64_t>(r.start[i]))));
    return sum;
}

}  // namespace nb_words_mt
