#pragma once
// Whole cyclic transforms of one prime of a plan, made of the kernels: the first forward step loads the
// blocks from the shared array, in-place radix-8/4 steps with per-word twiddles follow, and a forward tail
// over every group of 4 or 8 blocks finishes each block with the row kernel, its spectrum back in the shared
// array; the square or multiply heads and the inverse steps run the mirror image, the last step storing
// into the shared array. Nothing in the program calls the integer NTT; this serves its tests and benchmark.
//
// N = block_points·2^R points per prime (R = the plan's row_levels, at least 2). The prime's blocks lie in
// the shared array (line i holds block i of every prime), points in [0, p). After ntt64_forward they hold
// the spectrum (the tails' order); after ntt64_square_back / ntt64_multiply_back they hold N·(x ⊛ x) or
// N·(x ⊛ y) mod p in natural order, values in [0, 2p) (`other`: the second operand's spectra, same plan).
// `record` is prime `index` of the plan's set with tables of at least R + block_shift per-word levels (a
// plan's own record, or one from alloc_ntt64_prime_with_kernels); `work` one prime's working array.
// The steps of one level, the tails and the heads run on up to `threads` threads.

#include <cstdint>

#include "ntt/ntt64_plan.h"

// Words of one prime's working array (2^R blocks of work_stride vectors).
uint64_t ntt64_work_words(const ntt64_plan_t& plan);
// Words of the plan's shared array (2^R lines of shared_stride vectors).
uint64_t ntt64_shared_words(const ntt64_plan_t& plan);

void ntt64_forward(const ntt64_plan_t& plan, const ntt64_prime_t& record, uint64_t index, uint64_t* work,
                   uint64_t* shared, uint64_t threads);
void ntt64_square_back(const ntt64_plan_t& plan, const ntt64_prime_t& record, uint64_t index, uint64_t* work,
                       uint64_t* shared, uint64_t threads);
void ntt64_multiply_back(const ntt64_plan_t& plan, const ntt64_prime_t& record, uint64_t index, uint64_t* work,
                         uint64_t* shared, const uint64_t* other, uint64_t threads);
