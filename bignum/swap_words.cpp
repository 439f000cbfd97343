/*
 * Adds to, fills and negates long integers in swap files, lowest word first, by passing chunks
 * through a buffer. The carry or borrow lives in a 64-bit variable that survives from chunk to
 * chunk. Addition and negation both finish through nmd_propagate_carry_u32, reusing the same
 * buffer. A buffer_words of zero is treated as one, so the buffer must have room for at least one
 * word.
 */
#include "bignum/swap_words.h"

#include <algorithm>

#include "storage/swap_space.h"

int32_t nmd_propagate_carry_u32(SwapFile* file, uint64_t pos, uint64_t count, void* buffer, uint64_t buffer_words,
                                int32_t carry) {
    uint32_t* w = static_cast<uint32_t*>(buffer);
    if (buffer_words == 0) buffer_words = 1;
    int64_t c = carry;
    uint64_t chunk = std::min<uint64_t>(64, buffer_words), done = 0;
    while (c != 0 && done < count) {
        const uint64_t n = std::min(chunk, count - done);
        file->read(pos + 4 * done, 4 * n, w);
        uint64_t i = 0;
        for (; i < n && c != 0; i++) {
            // c is signed so that the shift keeps a borrow alive: -1 added to a word 0 stores
            // 0xFFFFFFFF and leaves c at -1, while -1 added to 5 stores 4 and ends the ripple.
            c += w[i];
            w[i] = uint32_t(c);
            c >>= 32;
        }
        // Only the first i words changed, so the rest of the chunk is not written back.
        file->write(pos + 4 * done, 4 * i, w);
        done += n;
        chunk = std::min(2 * chunk, buffer_words);
    }
    return int32_t(c);
}

uint32_t nmd_add_words_u32(SwapFile* file, uint64_t pos, const uint32_t* add, uint64_t count, uint64_t span,
                           void* buffer, uint64_t buffer_words) {
    uint32_t* w = static_cast<uint32_t*>(buffer);
    if (buffer_words == 0) buffer_words = 1;
    uint64_t c = 0;
    for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min(buffer_words, count - done);
        file->read(pos + 4 * done, 4 * n, w);
        for (uint64_t i = 0; i < n; i++) {
            c += uint64_t(w[i]) + add[done + i];
            w[i] = uint32_t(c);
            c >>= 32;
        }
        file->write(pos + 4 * done, 4 * n, w);
        done += n;
    }
    // With span equal to count there are no words above to take the carry, so it goes straight to
    // the caller.
    if (c == 0 || span <= count) return uint32_t(c);
    return uint32_t(nmd_propagate_carry_u32(file, pos + 4 * count, span - count, buffer, buffer_words, int32_t(c)));
}

void nmd_fill_u32(SwapFile* file, uint64_t pos, uint64_t count, uint32_t value, void* buffer, uint64_t buffer_words) {
    uint32_t* w = static_cast<uint32_t*>(buffer);
    const uint64_t chunk = std::max<uint64_t>(1, std::min(count, buffer_words));
    // The buffer is filled once and reused for each write; the last write may take only part of
    // it.
    std::fill(w, w + chunk, value);
    for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min(chunk, count - done);
        file->write(pos + 4 * done, 4 * n, w);
        done += n;
    }
}

uint32_t nmd_store_negated_u32(SwapFile* out, uint64_t out_pos, uint64_t m, SwapFile* in, uint64_t in_pos,
                               uint64_t length, void* buffer, uint64_t buffer_words) {
    uint32_t* w = static_cast<uint32_t*>(buffer);
    if (buffer_words == 0) buffer_words = 1;
    int64_t b = 0;
    for (uint64_t done = 0; done < m;) {
        const uint64_t n = std::min(buffer_words, m - done);
        const uint64_t have = done < length ? std::min(n, length - done) : 0;
        if (have) in->read(in_pos + 4 * done, 4 * have, w);
        // Words past the length of x count as zero and must be cleared, as the buffer still holds
        // earlier data.
        std::fill(w + have, w + n, 0u);
        for (uint64_t i = 0; i < n; i++) {
            b -= w[i];
            w[i] = uint32_t(b);
            b >>= 32;
        }
        out->write(out_pos + 4 * done, 4 * n, w);
        done += n;
    }
    // No borrow at the end means x is zero, and so is its negative. Otherwise one is added: x = 1
    // with m = 2 first gives 2^64 - 1, then 2^64, which leaves both words zero and returns 1.
    if (b == 0) return 0;
    // The two's complement is 2^(32m) - x; modulo 2^(32m) + 1 that is one too low.
    return nmd_propagate_carry_u32(out, out_pos, m, buffer, buffer_words, 1) != 0 ? 1 : 0;
}
