#include "ntt/ntt64_transform.h"

#include <xmmintrin.h>

#include <cstring>

#include "ntt/ntt64_kernels.h"
#include "runtime/threads.h"

namespace {

// The step sizes (log2 of the radix) above the tails, top level first: radix 8 while more than four levels
// or exactly three remain, radix 4 for the last two or four. The tails take 2 levels (R even) or 3.
struct StepPlan {
    int tail_bits;
    int count = 0;
    int bits[32];
    explicit StepPlan(uint64_t row_levels) : tail_bits(row_levels % 2 ? 3 : 2) {
        for (int left = int(row_levels) - tail_bits; left > 0;) {
            const int b = left == 2 || left == 4 ? 2 : 3;
            bits[count++] = b;
            left -= b;
        }
    }
};

struct Blocks {
    const ntt64_plan_t& plan;
    const ntt64_prime_t& rec;
    uint64_t* work;
    uint64_t* shared;      // this prime's block of line 0
    const uint64_t* other;  // the same in the second operand's shared array, or null
    uint64_t* w(uint64_t i) const { return work + i * plan.work_stride * plan.lanes; }
    uint64_t* s(uint64_t i) const { return shared + i * plan.shared_stride * plan.lanes; }
    const uint64_t* o(uint64_t i) const { return other + i * plan.shared_stride * plan.lanes; }
};

// f(j) for j < jobs, in up to `threads` runs of consecutive jobs on fork-join threads. Each run ends with a
// store fence: the kernels' streaming stores must be visible to the threads of the next level.
template <typename F>
void parallel(uint64_t jobs, uint64_t threads, F&& f) {
    const uint64_t runs = threads < jobs ? threads : jobs;
    auto run = [&](uint64_t r) {
        for (uint64_t j = r * jobs / runs; j < (r + 1) * jobs / runs; ++j) f(j);
        _mm_sfence();
    };
    if (runs <= 1) run(0);
    else nmp::Threads::fork_each(0, runs, run);
}

void copy_blocks(const Blocks& b, bool to_work, uint64_t threads) {
    const uint64_t words = b.rec.block_vectors * b.plan.lanes;
    parallel(uint64_t(1) << b.plan.row_levels, threads, [&](uint64_t i) {
        if (to_work) std::memcpy(b.w(i), b.s(i), 8 * words);
        else std::memcpy(b.s(i), b.w(i), 8 * words);
    });
}

// The step of `bits` levels from `level` down: every sub-transform of 2^level blocks, every position.
template <typename F>
void each_position(uint64_t row_levels, uint64_t level, int bits, uint64_t threads, F&& f) {
    const uint64_t q = uint64_t(1) << (level - bits);
    parallel(uint64_t(1) << (row_levels - bits), threads, [&](uint64_t j) {
        const uint64_t pos = j % q, first = (j / q << level) + pos;
        f(first, q, pos);
    });
}

Blocks blocks_of(const ntt64_plan_t& plan, const ntt64_prime_t& rec, uint64_t index, uint64_t* work,
                 uint64_t* shared, const uint64_t* other) {
    const uint64_t at = index * plan.shared_vectors * plan.lanes;
    return {plan, rec, work, shared + at, other ? other + at : nullptr};
}

void inverse(const Blocks& b, uint64_t threads) {
    const NttKernelSet& k = ntt64_kernels();
    const StepPlan steps(b.plan.row_levels);
    const int t = steps.tail_bits;
    const uint64_t R = b.plan.row_levels;
    parallel(uint64_t(1) << (R - t), threads, [&](uint64_t g) {
        const uint64_t i = g << t;
        if (b.other) k.mul_head[t - 2](&b.plan, &b.rec, b.w(i), b.s(i), b.o(i));
        else k.sqr_head[t - 2](&b.plan, &b.rec, b.w(i), b.s(i));
    });
    uint64_t level = t;
    for (int n = steps.count - 1; n >= 0; --n) {
        const int bits = steps.bits[n];
        level += bits;
        const bool last = level == R;
        each_position(R, level, bits, threads, [&](uint64_t first, uint64_t q, uint64_t pos) {
            if (last) k.store_dit[bits - 2](&b.plan, &b.rec, b.w(first), q, b.s(first), q, level, pos);
            else k.dit[bits - 2](&b.rec, b.w(first), q, level, pos);
        });
    }
    if (steps.count == 0) copy_blocks(b, false, threads);
}

}  // namespace

uint64_t ntt64_work_words(const ntt64_plan_t& plan) {
    return (uint64_t(1) << plan.row_levels) * plan.work_stride * plan.lanes;
}

uint64_t ntt64_shared_words(const ntt64_plan_t& plan) {
    return (uint64_t(1) << plan.row_levels) * plan.shared_stride * plan.lanes;
}

void ntt64_forward(const ntt64_plan_t& plan, const ntt64_prime_t& record, uint64_t index, uint64_t* work,
                   uint64_t* shared, uint64_t threads) {
    const Blocks b = blocks_of(plan, record, index, work, shared, nullptr);
    const NttKernelSet& k = ntt64_kernels();
    const StepPlan steps(plan.row_levels);
    const uint64_t R = plan.row_levels;
    uint64_t level = R;
    for (int n = 0; n < steps.count; ++n) {
        const int bits = steps.bits[n];
        each_position(R, level, bits, threads, [&](uint64_t first, uint64_t q, uint64_t pos) {
            if (n == 0) k.load_dif[bits - 2](&plan, &record, b.w(first), q, b.s(first), q, level, pos);
            else k.dif[bits - 2](&record, b.w(first), q, level, pos);
        });
        level -= bits;
    }
    if (steps.count == 0) copy_blocks(b, true, threads);
    const int t = steps.tail_bits;
    parallel(uint64_t(1) << (R - t), threads, [&](uint64_t g) {
        k.fwd_tail[t - 2](&plan, &record, b.w(g << t), b.s(g << t));
    });
}

void ntt64_square_back(const ntt64_plan_t& plan, const ntt64_prime_t& record, uint64_t index, uint64_t* work,
                       uint64_t* shared, uint64_t threads) {
    inverse(blocks_of(plan, record, index, work, shared, nullptr), threads);
}

void ntt64_multiply_back(const ntt64_plan_t& plan, const ntt64_prime_t& record, uint64_t index, uint64_t* work,
                         uint64_t* shared, const uint64_t* other, uint64_t threads) {
    inverse(blocks_of(plan, record, index, work, shared, other), threads);
}
