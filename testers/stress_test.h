#pragma once
// One algorithm's test of the Component Stress Tester. The largest product length whose tables,
// operand and per-thread areas fit the caller's test block is found by binary search; every thread
// then squares the same fixed operand again and again for the test's time, in periods of at most 16
// seconds, and checks every square against the operand's residue modulo 2^61 - 1.
//
// Test block during a test:
//   [tables for 64 L bits][operand x, n words][thread 0: square 2n words | scratch][thread 1: ...]...
// with L the planned product length in 64-bit words, n = floor(L / 2) rounded down to a multiple of 4.

#include <array>
#include <cstdint>

#include "bignum/convolution.h"

// Shorter products have an operand of no words: nothing would be checked.
inline constexpr uint64_t kStressMinLength = 8;
inline constexpr double kStressPeriodSeconds = 16.0;

struct StressMemoryPlan {
    uint64_t thread_area_bytes;  // one thread's square and scratch, a multiple of 32
    uint64_t total_bytes;        // tables, operand and every thread's area
};

enum class StressResult { passed, failed, not_run };

// The four algorithms of the stress loop, in test order BKT, FFT, HNT, VST.
using StressAlgorithms = std::array<const ConvolutionAlgorithm_c64i*, 4>;
// The running build's 64-bit-word descriptors, or the set a test installed.
StressAlgorithms stress_algorithms();
// Installs a set (null: the build's descriptors again); returns the previous one.
const StressAlgorithms* set_stress_algorithms(const StressAlgorithms* algorithms);

// False for an engine-backed descriptor whose engine this build does not carry: its every product
// would raise, so the test reports it instead of running.
bool stress_algorithm_available(const ConvolutionAlgorithm_c64i& algorithm);

StressMemoryPlan stress_test_memory(const ConvolutionAlgorithm_c64i& algorithm, uint64_t L, uint64_t threads);

// The longest length whose plan fits `memory` bytes, at most max_bits / 64 words; 0 after printing
// "<name> Test: Insufficient memory to run this test." when not even kStressMinLength fits.
uint64_t stress_test_max_length(const ConvolutionAlgorithm_c64i& algorithm, uint64_t memory, uint64_t threads);

// Runs the test in the caller's block of `memory` bytes and prints its verdict line. At least one
// period runs, so every thread checks at least one square even with no time per test.
StressResult run_stress_test(const ConvolutionAlgorithm_c64i& algorithm, void* block, uint64_t memory,
                             uint64_t threads, double seconds);
