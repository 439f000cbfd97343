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
    uint64_t* shared;       // this prime's block of line 0
    const uint64_t* other;  // the same in the second operand's shared array, or null
    uint64_t* w(uint64_t i) const { return work + i * plan.work_stride * plan.lanes; }
    uint64_t* s(uint64_t i) const { return shared + i * plan.shared_stride * plan.lanes; }
    const uint64_t* o(uint64_t i) const { return other + i * plan.shared_stride * plan.lanes; }
};

Blocks blocks_of(const ntt64_plan_t& plan, const ntt64_prime_t& rec, uint64_t index, uint64_t* work, uint64_t* shared,
                 const uint64_t* other) {
    const uint64_t at = index * plan.shared_vectors * plan.lanes;
    return {plan, rec, work, shared + at, other ? other + at : nullptr};
}

// f(j) for j < jobs, in up to `threads` runs of consecutive jobs on fork-join threads. Each run ends with a
// store fence: the kernels' streaming stores must be visible to the threads that read the blocks next.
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
    const uint64_t bytes = 8 * b.rec.block_vectors * b.plan.lanes;
    parallel(uint64_t(1) << b.plan.row_levels, threads, [&](uint64_t i) {
        if (to_work) std::memcpy(b.w(i), b.s(i), bytes);
        else std::memcpy(b.s(i), b.w(i), bytes);
    });
}

// The transform runs depth first: a step at level L, then each of the 2^bits sub-transforms of
// 2^(L - bits) blocks it leaves, down to the tails (the inverse: the sub-transforms first, then the step).
// Below the top levels a sub-transform's blocks and the twiddle levels it reads stay in cache. Threads go
// to the positions of a step and are shared out among the sub-transforms.
class Driver {
public:
    Driver(const Blocks& b, uint64_t threads)
        : b_(b), k_(ntt64_kernels()), steps_(b.plan.row_levels), threads_(threads < 1 ? 1 : threads) {}

    void forward() {
        if (steps_.count == 0) copy_blocks(b_, true, threads_);
        forward_sub(0, 0, b_.plan.row_levels, threads_);
    }
    void inverse() {
        inverse_sub(0, 0, b_.plan.row_levels, threads_);
        if (steps_.count == 0) copy_blocks(b_, false, threads_);
    }

private:
    // The sub-transform of 2^level blocks from block `first`; its next step is steps_.bits[n].
    void forward_sub(uint64_t first, int n, uint64_t level, uint64_t threads) {
        if (n == steps_.count) return tail(first);
        const int bits = steps_.bits[n], r = bits - 2;
        const uint64_t q = uint64_t(1) << (level - bits);
        parallel(q, threads, [&](uint64_t pos) {
            uint64_t* w = b_.w(first + pos);
            if (n == 0) k_.load_dif[r](&b_.plan, &b_.rec, w, q, b_.s(first + pos), q, level, pos);
            else k_.dif[r](&b_.rec, w, q, level, pos);
        });
        each_sub(bits, threads, [&](uint64_t c, uint64_t t) { forward_sub(first + c * q, n + 1, level - bits, t); });
    }
    void inverse_sub(uint64_t first, int n, uint64_t level, uint64_t threads) {
        if (n == steps_.count) return head(first);
        const int bits = steps_.bits[n], r = bits - 2;
        const uint64_t q = uint64_t(1) << (level - bits);
        each_sub(bits, threads, [&](uint64_t c, uint64_t t) { inverse_sub(first + c * q, n + 1, level - bits, t); });
        parallel(q, threads, [&](uint64_t pos) {
            uint64_t* w = b_.w(first + pos);
            if (n == 0) k_.store_dit[r](&b_.plan, &b_.rec, w, q, b_.s(first + pos), q, level, pos);
            else k_.dit[r](&b_.rec, w, q, level, pos);
        });
    }
    void tail(uint64_t first) { k_.fwd_tail[steps_.tail_bits - 2](&b_.plan, &b_.rec, b_.w(first), b_.s(first)); }
    void head(uint64_t first) {
        const int i = steps_.tail_bits - 2;
        if (b_.other) k_.mul_head[i](&b_.plan, &b_.rec, b_.w(first), b_.s(first), b_.o(first));
        else k_.sqr_head[i](&b_.plan, &b_.rec, b_.w(first), b_.s(first));
    }
    // f(c, threads for c) for the 2^bits sub-transforms a step leaves.
    template <typename F>
    void each_sub(int bits, uint64_t threads, F&& f) {
        const uint64_t subs = uint64_t(1) << bits, per = threads > subs ? threads / subs : 1;
        parallel(subs, threads, [&](uint64_t c) { f(c, per); });
    }

    const Blocks& b_;
    const NttKernelSet& k_;
    const StepPlan steps_;
    const uint64_t threads_;
};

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
    Driver(b, threads).forward();
}

void ntt64_square_back(const ntt64_plan_t& plan, const ntt64_prime_t& record, uint64_t index, uint64_t* work,
                       uint64_t* shared, uint64_t threads) {
    const Blocks b = blocks_of(plan, record, index, work, shared, nullptr);
    Driver(b, threads).inverse();
}

void ntt64_multiply_back(const ntt64_plan_t& plan, const ntt64_prime_t& record, uint64_t index, uint64_t* work,
                         uint64_t* shared, const uint64_t* other, uint64_t threads) {
    const Blocks b = blocks_of(plan, record, index, work, shared, other);
    Driver(b, threads).inverse();
}
