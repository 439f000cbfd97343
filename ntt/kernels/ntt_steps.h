#pragma once
// Step kernels: one radix-4 (two radix-2 levels) or radix-8 (three) step over 4 or 8 blocks of one prime,
// block i of the step being block pos + i·q of a sub-transform of 2^L blocks (q = 2^(L - log2 R)).
//
// Level L' = L - k pairs the step's blocks a and a + d (d = R/2 >> k, bit of d clear in a) at index
// pos + (a mod d)·q: per-word kernels give point j entry index·block_points + j of per-word level
// block_shift + L' (a transform of block_points·2^L points, point k = block·block_points + j); per-row
// kernels give every point entry index of per-row level L' (a transform of 2^L points per point position).
// Forward steps (decimation in frequency) run the levels from L down, inverse ones (decimation in time)
// from the bottom up. The first-position kernels are the per-row ones at pos 0, leaving out the products
// by 1. Load steps read the level-L blocks from the shared array (streaming) and leave every result in the
// working array; store steps write the level-L results to the shared array (streaming), the working blocks
// keeping the levels before.

#include "ntt/kernels/ntt_sweeps.h"
#include "ntt/ntt64_plan.h"

namespace nb::NB_KERNEL_NS::nttk {

enum class Scheme { Word, Row, RowFirst };
enum class Move { InPlace, Load, Store };

template <class V, int LogR, bool Forward, Scheme S, Move M>
void step(const ntt64_plan_t* plan, const ntt64_prime_t* rec, uint64_t* work, uint64_t work_step, uint64_t* shared,
          uint64_t shared_step, uint64_t level, uint64_t pos) {
    constexpr int R = 1 << LogR;
    constexpr uint64_t W = Lanes<V>::W;
    const Mod<V> m(*rec);
    const uint64_t work_gap = (M == Move::InPlace ? rec->block_stride : plan->work_stride) * W * work_step;
    uint64_t* x[R];
    uint64_t* sh[R] = {};
    for (int i = 0; i < R; ++i) {
        x[i] = work + i * work_gap;
        if constexpr (M != Move::InPlace) sh[i] = shared + i * shared_step * plan->shared_stride * W;
    }
    const uint64_t q = uint64_t(1) << (level - LogR);
    const uint64_t vectors = rec->block_vectors, points = rec->block_points, shift = rec->block_shift;
    auto run_level = [&](int k) {
        const uint64_t lv = level - k, d = uint64_t(1) << (LogR - 1 - k);
        for (uint64_t a = 0; a < uint64_t(R); ++a) {
            if (a & d) continue;
            const uint64_t index = pos + (a % d) * q;
            Tw kind = Tw::Broadcast;
            const uint64_t* tw = nullptr;
            if constexpr (S == Scheme::Word) {
                kind = Tw::PerWord;
                tw = (Forward ? rec->word_tw_fwd : rec->word_tw_inv)[shift + lv] + 2 * index * points;
            } else if (S == Scheme::RowFirst && index == 0) {
                kind = Tw::None;
            } else {
                tw = (Forward ? rec->row_tw_fwd : rec->row_tw_inv)[lv] + 2 * index;
            }
            SweepIo io{x[a], x[a + d], x[a], x[a + d]};
            if (M == Move::Load && k == 0) io.sx = sh[a], io.sy = sh[a + d], io.load_nt = true;
            if (M == Move::Store && k == 0) io.dx = sh[a], io.dy = sh[a + d], io.store_nt = true;
            sweep_any<V, Forward>(m, io, vectors, kind, tw);
        }
    };
    if constexpr (Forward) {
        for (int k = 0; k < LogR; ++k) run_level(k);
    } else {
        for (int k = LogR - 1; k >= 0; --k) run_level(k);
    }
}

template <class V, int LogR, bool Forward, Scheme S>
void step_in_place(const ntt64_prime_t* rec, uint64_t* work, uint64_t work_step, uint64_t level, uint64_t pos) {
    step<V, LogR, Forward, S, Move::InPlace>(nullptr, rec, work, work_step, nullptr, 0, level, pos);
}
template <class V, int LogR, bool Forward>
void step_in_place_first(const ntt64_prime_t* rec, uint64_t* work, uint64_t work_step, uint64_t level) {
    step<V, LogR, Forward, Scheme::RowFirst, Move::InPlace>(nullptr, rec, work, work_step, nullptr, 0, level, 0);
}
template <class V, int LogR, bool Forward, Scheme S>
void step_moving(const ntt64_plan_t* plan, const ntt64_prime_t* rec, uint64_t* work, uint64_t work_step,
                 uint64_t* shared, uint64_t shared_step, uint64_t level, uint64_t pos) {
    step<V, LogR, Forward, S, Forward ? Move::Load : Move::Store>(plan, rec, work, work_step, shared, shared_step,
                                                                  level, pos);
}
template <class V, int LogR, bool Forward>
void step_moving_first(const ntt64_plan_t* plan, const ntt64_prime_t* rec, uint64_t* work, uint64_t work_step,
                       uint64_t* shared, uint64_t shared_step, uint64_t level) {
    step<V, LogR, Forward, Scheme::RowFirst, Forward ? Move::Load : Move::Store>(plan, rec, work, work_step, shared,
                                                                                 shared_step, level, 0);
}

}  // namespace nb::NB_KERNEL_NS::nttk
