// Scratch needs of the Karatsuba kernels. Each level keeps a 2h-word area for the product of the
// differences and hands the rest to the level below, so the need is a sum over the levels.
#include "bignum/karatsuba.h"
#include "bignum/window_clip.h"

// Follows the recursion down in a loop: a length i is rounded up to even, which makes it the 2h of
// that level, and counted before moving on to h. With n = 101 and threshold 32 the levels add 102
// and 52 and stop at 26, giving 154; a length below the threshold gives 0. The threshold must be
// at least 2, since a length of 1 rounds up to 2 and halves back to 1, and the loop would not end.
uint64_t karatsuba_sum(uint64_t n, uint64_t threshold) {
    uint64_t s = 0;
    uint64_t i = n;
    while (i >= threshold) {
        i += i & 1;
        s += i;
        i /= 2;
    }
    return s;
}

namespace {
// Unequal operands need 2a words, the size of an a x a product, on top of the levels for the
// shorter length a. Lengths 100 and 40 at threshold 32 give 80 + 40 = 120, while 40 and 40 give
// only 40.
uint64_t mul_need(uint64_t La, uint64_t Lb, uint64_t threshold) {
    if (La == Lb) return karatsuba_sum(La, threshold);
    const uint64_t a = La < Lb ? La : Lb;
    return a < threshold ? 0 : 2 * a + karatsuba_sum(a, threshold);
}
}  // namespace

uint64_t karatsuba_sqr_scratch_c32i(uint64_t n) { return karatsuba_sum(n, c32i_sqr_threshold()); }
uint64_t karatsuba_elm_scratch_c32i(uint64_t n) { return karatsuba_sum(n, c32i_mul_threshold()); }
uint64_t karatsuba_mul_scratch_c32i(uint64_t La, uint64_t Lb) { return mul_need(La, Lb, c32i_mul_threshold()); }
uint64_t karatsuba_sqr_scratch_c64i(uint64_t n) { return karatsuba_sum(n, c64i_sqr_threshold()); }
uint64_t karatsuba_elm_scratch_c64i(uint64_t n) { return karatsuba_sum(n, c64i_mul_threshold()); }
uint64_t karatsuba_mul_scratch_c64i(uint64_t La, uint64_t Lb) { return mul_need(La, Lb, c64i_mul_threshold()); }

namespace {
// Words of a window product: the clipped product, then the general product's own need.
uint64_t mul_window_words(uint64_t start, uint64_t end, uint64_t La, uint64_t Lb, uint64_t threshold) {
    const MulWindow<uint8_t> w = clip_mul_window<uint8_t>(start, end, nullptr, La, nullptr, Lb);
    const uint64_t i = w.La < w.Lb ? w.La : w.Lb;
    // Unlike in mul_need, the 2i words are added for equal lengths too. Clipped lengths 100 and 40
    // at threshold 32 give 140 + 80 + 40 = 260 words.
    return w.La + w.Lb + (i >= threshold ? 2 * i + karatsuba_sum(i, threshold) : 0);
}
uint64_t sqr_window_words(uint64_t start, uint64_t end, uint64_t L, uint64_t threshold) {
    const SqrWindow<uint8_t> w = clip_sqr_window<uint8_t>(start, end, nullptr, L);
    return 2 * w.L + karatsuba_sum(w.L, threshold);
}
uint64_t clipped_sqr_length(uint64_t start, uint64_t end, uint64_t L) {
    return clip_sqr_window<uint8_t>(start, end, nullptr, L).L;
}
}  // namespace

uint64_t karatsuba_sqr_window_bytes_c32i(uint64_t start, uint64_t end, uint64_t L) {
    return 4 * sqr_window_words(start, end, L, c32i_sqr_threshold());
}
uint64_t karatsuba_mul_window_bytes_c32i(uint64_t start, uint64_t end, uint64_t La, uint64_t Lb) {
    return 4 * mul_window_words(start, end, La, Lb, c32i_mul_threshold());
}
uint64_t karatsuba_elm_window_bytes_c32i(uint64_t start, uint64_t end, uint64_t n) {
    return 4 * mul_window_words(start, end, n, n, c32i_mul_threshold());
}
WindowScratch karatsuba_sqr_window_bytes_c64i(uint64_t start, uint64_t end, uint64_t L) {
    // The second size is 16 bytes, or two 64-bit words, for each word of the clipped operand.
    return {8 * sqr_window_words(start, end, L, c64i_sqr_threshold()), 16 * clipped_sqr_length(start, end, L)};
}
uint64_t karatsuba_mul_window_bytes_c64i(uint64_t start, uint64_t end, uint64_t La, uint64_t Lb) {
    return 8 * mul_window_words(start, end, La, Lb, c64i_mul_threshold());
}
WindowScratch karatsuba_elm_window_bytes_c64i(uint64_t start, uint64_t end, uint64_t n) {
    return {8 * mul_window_words(start, end, n, n, c64i_mul_threshold()), 16 * clipped_sqr_length(start, end, n)};
}
