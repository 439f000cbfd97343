#pragma once
// Forward tails and inverse heads over 4 or 8 consecutive blocks of one prime: the last two or three
// decimation-in-frequency levels across the blocks, each block then handed to the record's forward row
// kernel, which stores its spectrum in the shared array; and the mirror image, square or multiply row kernel
// first. The pair (a, a + d), d = 2^k, takes for point j entry (a mod d)·block_points + j of per-word level
// block_shift + 1 + k. Forward tail then square head gives N·(x ⊛ x) mod p (N = 4 or 8 blocks of points),
// natural order, values in [0, 2p); block i of the spectrum holds X[bitrev(i) + B·k] in the row kernel's
// order of k.

#include <span>

#include "ntt/kernels/ntt_sweeps.h"
#include "ntt/ntt64_plan.h"

namespace nb::NB_KERNEL_NS::nttk {

template <class V, int B>
struct Tail {
    // 'F' / 'I': a forward / inverse pair (a, b); 'K': the row kernel of block a.
    struct Op {
        char kind;
        int a, b;
    };
    static constexpr Op kForward4[] = {{'F', 0, 2}, {'F', 1, 3}, {'F', 0, 1}, {'K', 0, 0},
                                       {'K', 1, 0}, {'F', 2, 3}, {'K', 2, 0}, {'K', 3, 0}};
    static constexpr Op kInverse4[] = {{'K', 0, 0}, {'K', 1, 0}, {'I', 0, 1}, {'K', 2, 0},
                                       {'K', 3, 0}, {'I', 2, 3}, {'I', 0, 2}, {'I', 1, 3}};
    static constexpr Op kForward8[] = {{'F', 0, 4}, {'F', 2, 6}, {'F', 0, 2}, {'F', 1, 5}, {'F', 3, 7},
                                       {'F', 1, 3}, {'F', 0, 1}, {'K', 0, 0}, {'K', 1, 0}, {'F', 2, 3},
                                       {'K', 2, 0}, {'K', 3, 0}, {'F', 4, 6}, {'F', 5, 7}, {'F', 4, 5},
                                       {'K', 4, 0}, {'K', 5, 0}, {'F', 6, 7}, {'K', 6, 0}, {'K', 7, 0}};
    static constexpr Op kInverse8[] = {{'K', 0, 0}, {'K', 1, 0}, {'I', 0, 1}, {'K', 2, 0}, {'K', 3, 0},
                                       {'I', 2, 3}, {'I', 0, 2}, {'I', 1, 3}, {'K', 4, 0}, {'K', 5, 0},
                                       {'I', 4, 5}, {'K', 6, 0}, {'K', 7, 0}, {'I', 6, 7}, {'I', 4, 6},
                                       {'I', 0, 4}, {'I', 2, 6}, {'I', 5, 7}, {'I', 1, 5}, {'I', 3, 7}};

    template <bool Forward>
    static void pair(const Mod<V>& m, const ntt64_prime_t* rec, uint64_t* const* x, int a, int b) {
        const int d = b - a, k = d == 1 ? 0 : d == 2 ? 1 : 2;
        const uint64_t* tw = (Forward ? rec->word_tw_fwd : rec->word_tw_inv)[rec->block_shift + 1 + k] +
                             2 * uint64_t(a % d) * rec->block_points;
        sweep_any<V, Forward>(m, {x[a], x[b], x[a], x[b]}, rec->block_vectors, Tw::PerWord, tw);
    }

    static void fwd(const ntt64_plan_t* plan, const ntt64_prime_t* rec, uint64_t* work, uint64_t* out) {
        const Mod<V> m(*rec);
        uint64_t* x[B];
        for (int i = 0; i < B; ++i) x[i] = work + i * plan->work_stride * Lanes<V>::W;
        for (const Op& op : B == 4 ? std::span<const Op>(kForward4) : std::span<const Op>(kForward8)) {
            if (op.kind == 'F') pair<true>(m, rec, x, op.a, op.b);
            else rec->kernel_a(rec, x[op.a], out + op.a * plan->shared_stride * Lanes<V>::W);
        }
    }
    // src2 null: the square head.
    static void head(const ntt64_plan_t* plan, const ntt64_prime_t* rec, uint64_t* work, const uint64_t* src1,
                     const uint64_t* src2) {
        const Mod<V> m(*rec);
        uint64_t* x[B];
        for (int i = 0; i < B; ++i) x[i] = work + i * plan->work_stride * Lanes<V>::W;
        for (const Op& op : B == 4 ? std::span<const Op>(kInverse4) : std::span<const Op>(kInverse8)) {
            if (op.kind == 'I') {
                pair<false>(m, rec, x, op.a, op.b);
                continue;
            }
            const uint64_t at = op.a * plan->shared_stride * Lanes<V>::W;
            if (src2) rec->kernel_c(rec, x[op.a], src1 + at, src2 + at);
            else rec->kernel_b(rec, x[op.a], src1 + at);
        }
    }
    static void sqr_head(const ntt64_plan_t* plan, const ntt64_prime_t* rec, uint64_t* work, const uint64_t* src) {
        head(plan, rec, work, src, nullptr);
    }
    static void mul_head(const ntt64_plan_t* plan, const ntt64_prime_t* rec, uint64_t* work, const uint64_t* src1,
                         const uint64_t* src2) {
        head(plan, rec, work, src1, src2);
    }
};

}  // namespace nb::NB_KERNEL_NS::nttk
