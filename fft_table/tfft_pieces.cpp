// Split, merge and the final wrap. Every width 7 … 21 has its own straight-line group form (the common
// 8, 10, 12, 14 and 16 bits: 4, 16/5, 8/3, 16/7 and 2 pieces per word); the words after the last whole
// group take the general loop, with the same results.
#include "fft_table/tfft_pieces.h"

#include <numeric>
#include <utility>

namespace {

// Whole groups of G words = P pieces (G·32 = P·B) in straight-line code: with the trip count known, the
// unrolled loop's shifts and branches are all constants.
template <int B>
struct Group {
    static constexpr int g = std::gcd(B, 32);
    static constexpr int P = 32 / g;
    static constexpr int G = B / g;
    static constexpr uint64_t mask = (uint64_t(1) << B) - 1;

    static void split(uint32_t* pieces, const uint32_t* words) {
        uint64_t acc = 0;
        int have = 0, w = 0;
#pragma GCC unroll 32
        for (int i = 0; i < P; i++) {
            if (have < B) {
                acc |= uint64_t(words[w++]) << have;
                have += 32;
            }
            pieces[i] = uint32_t(acc & mask);
            acc >>= B;
            have -= B;
        }
    }
    static void merge(const uint32_t* pieces, uint32_t* words) {
        uint64_t acc = 0;
        int have = 0, w = 0;
#pragma GCC unroll 32
        for (int i = 0; i < P; i++) {
            acc |= uint64_t(pieces[i]) << have;
            have += B;
            if (have >= 32) {
                words[w++] = uint32_t(acc);
                acc >>= 32;
                have -= 32;
            }
        }
    }
};

template <int B>
void split(uint32_t* pieces, uint64_t fill, const uint32_t* words, uint64_t L) {
    using Gr = Group<B>;
    uint64_t i = 0, w = 0;
    for (; w + Gr::G <= L; w += Gr::G, i += Gr::P) Gr::split(pieces + i, words + w);
    uint64_t acc = 0;
    int have = 0;
    for (; w < L; w++) {
        acc |= uint64_t(words[w]) << have;
        have += 32;
        while (have >= B) {
            pieces[i++] = uint32_t(acc & Gr::mask);
            acc >>= B;
            have -= B;
        }
    }
    if (acc != 0) pieces[i++] = uint32_t(acc);
    while (i < fill) pieces[i++] = 0;
}

template <int B>
void merge(const uint32_t* pieces, uint32_t* words, uint64_t L) {
    using Gr = Group<B>;
    uint64_t w = 0;
    for (; w + Gr::G <= L; w += Gr::G, pieces += Gr::P) Gr::merge(pieces, words + w);
    uint64_t acc = 0;
    int have = 0;
    while (w < L) {
        acc |= uint64_t(*pieces++) << have;
        have += B;
        if (have >= 32) {
            words[w++] = uint32_t(acc);
            acc >>= 32;
            have -= 32;
        }
    }
}

using SplitFn = void (*)(uint32_t*, uint64_t, const uint32_t*, uint64_t);
using MergeFn = void (*)(const uint32_t*, uint32_t*, uint64_t);

template <int... B>
constexpr SplitFn split_of(int bits, std::integer_sequence<int, B...>) {
    SplitFn f = nullptr;
    ((bits == B + 7 ? (f = &split<B + 7>, 0) : 0), ...);
    return f;
}
template <int... B>
constexpr MergeFn merge_of(int bits, std::integer_sequence<int, B...>) {
    MergeFn f = nullptr;
    ((bits == B + 7 ? (f = &merge<B + 7>, 0) : 0), ...);
    return f;
}

}  // namespace

void tfft_split_words(uint32_t* pieces, uint64_t fill, const uint32_t* words, uint64_t L, int bits) {
    split_of(bits, std::make_integer_sequence<int, 15>())(pieces, fill, words, L);
}

void tfft_merge_points(const uint32_t* pieces, uint32_t* words, uint64_t L, int bits) {
    merge_of(bits, std::make_integer_sequence<int, 15>())(pieces, words, L);
}

// A borrow (carry +1) can only run through 32 pieces when the value it leaves is 0: what the pieces
// hold after the first wrap is below that wrap's carry, far below 2^(32·bits).
int tfft_carry_wrap(uint32_t* first, uint32_t* last, int64_t carry, int bits, uint32_t mask) {
    int64_t c = -carry;
    if (c > 0) {
        for (uint32_t* p = first; p < last && c != 0; p++) {
            c += int64_t(int32_t(*p));
            *p = uint32_t(c) & mask;
            c >>= bits;
        }
        return c != 0 ? 1 : 0;
    }
    if (c == 0) return 0;
    uint32_t* end = last - first > 32 ? first + 32 : last;
    for (uint32_t* p = first; p < end; p++) {
        c += int64_t(int32_t(*p));
        *p = uint32_t(c) & mask;
        c >>= bits;
        if (c == 0) return 0;
    }
    for (uint32_t* p = first; p < end; p++) *p = 0;
    return 1;
}
