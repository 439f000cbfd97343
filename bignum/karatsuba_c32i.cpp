// Karatsuba kernels of 32-bit words. Each sub-product of a level goes to the basecase when its own
// length is below the threshold of the running build.
#include "bignum/karatsuba.h"
#include "bignum/karatsuba_core.h"
#include "bignum/window_clip.h"

namespace {

// The leaf hooks are constantly false, so each part is judged by its own length: with a threshold
// of 41, a square of 81 words recurses on its 41-word parts but not on the 40-word one. Thresholds
// must be at least 2, because a one-word operand splits into a part of one word again and would
// recurse forever.
struct Policy32 {
    using Word = uint32_t;
    static uint64_t sqr_threshold() { return c32i_sqr_threshold(); }
    static uint64_t mul_threshold() { return c32i_mul_threshold(); }
    static bool sqr_leaf(uint64_t) { return false; }
    static bool mul_leaf(uint64_t) { return false; }
    static bool sqr_part_small(uint64_t len) { return len < c32i_sqr_threshold(); }
    static bool mul_part_small(uint64_t len) { return len < c32i_mul_threshold(); }
    static void basecase_sqr(uint32_t* out, const uint32_t* in, uint64_t n) { nmb_MULB_c32i_sqrB(in, n, out); }
    static void basecase_elm(uint32_t* out, const uint32_t* A, const uint32_t* B, uint64_t n) {
        nmb_MULB_c32i_elmB(A, B, n, out);
    }
    // The core passes the shorter operand second, also when it multiplies a leftover piece of the
    // longer one.
    static void basecase_mul(uint32_t* out, const uint32_t* L, uint64_t b, const uint32_t* S, uint64_t a) {
        nmb_MULB_c32i_mulB(L, b, S, a, out);
    }
};

using K32 = karatsuba_detail::Karatsuba<Policy32>;

void copy_words(uint32_t* out, const uint32_t* src, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) out[i] = src[i];
}

}  // namespace

// out must not overlap in: above the threshold the half differences are written to out before in
// is read again.
void nmb_MULB_c32i_sqr(const uint32_t* in, uint64_t n, uint32_t* out, uint32_t* scratch) {
    K32::sqr(out, in, n, scratch);
}

void nmb_MULB_c32i_elm(const uint32_t* A, const uint32_t* B, uint64_t n, uint32_t* out, uint32_t* scratch) {
    K32::elm(out, A, B, n, scratch);
}

// The operands may come in either order; the core sorts them by length.
void nmb_MULB_c32i_mul(const uint32_t* A, uint64_t La, const uint32_t* B, uint64_t Lb, uint32_t* out,
                       uint32_t* scratch) {
    K32::mul(out, A, La, B, Lb, scratch);
}

// The full product of the clipped operand fills scratch[0, 2 * w.L), with the recursion's scratch
// behind it, because out has room for the window only.
void karatsuba_sqr_window_c32i(uint32_t* out, uint64_t start, uint64_t end, const uint32_t* in, uint64_t L,
                               uint32_t* scratch) {
    const SqrWindow<uint32_t> w = clip_sqr_window(start, end, in, L);
    K32::sqr(scratch, w.in, w.L, scratch + 2 * w.L);
    copy_words(out, scratch + w.start, w.end - w.start);
}

void karatsuba_mul_window_c32i(uint32_t* out, uint64_t start, uint64_t end, const uint32_t* A, uint64_t La,
                               const uint32_t* B, uint64_t Lb, uint32_t* scratch) {
    const MulWindow<uint32_t> w = clip_mul_window(start, end, A, La, B, Lb);
    K32::mul(scratch, w.A, w.La, w.B, w.Lb, scratch + w.La + w.Lb);
    copy_words(out, scratch + w.start, w.end - w.start);
}

// Goes through the general form, since K32::mul picks the equal-length path itself when the
// clipped lengths match.
void karatsuba_elm_window_c32i(uint32_t* out, uint64_t start, uint64_t end, const uint32_t* A,
                               const uint32_t* B, uint64_t n, uint32_t* scratch) {
    karatsuba_mul_window_c32i(out, start, end, A, n, B, n, scratch);
}
