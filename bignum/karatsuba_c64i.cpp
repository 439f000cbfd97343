// Karatsuba kernels of 64-bit words over the schoolbook basecase Mul1_c64i. All three sub-products of
// a level go to the basecase when floor(n/2) is below the multiply threshold; a recursive square still
// falls to the basecase below the square threshold.
#include "bignum/karatsuba.h"
#include "bignum/karatsuba_core.h"
#include "bignum/mul1.h"
#include "bignum/window_clip.h"

namespace {

struct Policy64 {
    using Word = uint64_t;
    static uint64_t sqr_threshold() { return c64i_sqr_threshold(); }
    static uint64_t mul_threshold() { return c64i_mul_threshold(); }
    static bool sqr_leaf(uint64_t n) { return n / 2 < c64i_mul_threshold(); }
    static bool mul_leaf(uint64_t n) { return n / 2 < c64i_mul_threshold(); }
    static bool sqr_part_small(uint64_t) { return false; }
    static bool mul_part_small(uint64_t) { return false; }
    static void basecase_sqr(uint64_t* out, const uint64_t* in, uint64_t n) { Mul1_c64i(out, in, n, in, n); }
    static void basecase_elm(uint64_t* out, const uint64_t* A, const uint64_t* B, uint64_t n) {
        Mul1_c64i(out, A, n, B, n);
    }
    static void basecase_mul(uint64_t* out, const uint64_t* L, uint64_t b, const uint64_t* S, uint64_t a) {
        Mul1_c64i(out, L, b, S, a);
    }
};

using K64 = karatsuba_detail::Karatsuba<Policy64>;

void copy_words(uint64_t* out, const uint64_t* src, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) out[i] = src[i];
}

}  // namespace

void nmb_MULB_c64i_sqr(uint64_t* out, const uint64_t* in, uint64_t n, uint64_t* scratch) {
    K64::sqr(out, in, n, scratch);
}

void nmb_MULB_c64i_elm(uint64_t* out, const uint64_t* A, const uint64_t* B, uint64_t n, uint64_t* scratch) {
    K64::elm(out, A, B, n, scratch);
}

void nmb_MULB_c64i_mul(uint64_t* out, const uint64_t* A, uint64_t La, const uint64_t* B, uint64_t Lb,
                       uint64_t* scratch) {
    K64::mul(out, A, La, B, Lb, scratch);
}

// Windows: the whole product of the clipped operands goes to scratch (its own scratch after it).
void karatsuba_sqr_window_c64i(uint64_t* out, uint64_t start, uint64_t end, const uint64_t* in, uint64_t L,
                               uint64_t* scratch) {
    const SqrWindow<uint64_t> w = clip_sqr_window(start, end, in, L);
    K64::sqr(scratch, w.in, w.L, scratch + 2 * w.L);
    copy_words(out, scratch + w.start, w.end - w.start);
}

void karatsuba_mul_window_c64i(uint64_t* out, uint64_t start, uint64_t end, const uint64_t* A, uint64_t La,
                               const uint64_t* B, uint64_t Lb, uint64_t* scratch) {
    const MulWindow<uint64_t> w = clip_mul_window(start, end, A, La, B, Lb);
    K64::mul(scratch, w.A, w.La, w.B, w.Lb, scratch + w.La + w.Lb);
    copy_words(out, scratch + w.start, w.end - w.start);
}

void karatsuba_elm_window_c64i(uint64_t* out, uint64_t start, uint64_t end, const uint64_t* A,
                               const uint64_t* B, uint64_t n, uint64_t* scratch) {
    karatsuba_mul_window_c64i(out, start, end, A, n, B, n, scratch);
}
