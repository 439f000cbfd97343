#pragma once
// Test Swap Multiply (Advanced Options item 3): before a swap-mode computation of N digits, square one
// generated N-digit operand (or multiply two) out of core on the swap configuration, with the transform plan
// a computation of that size would use, and check the product's residue modulo 2^61 - 1 against the
// product of the operands' residues.

#include <cstdint>

#include "bignum/convolution.h"
#include "storage/raid_descriptor.h"

struct TwiddleTables;

struct SwapMulTestSettings {
    int32_t type = 0;                // 0 square, 1 multiply
    uint64_t digits = 1000000000;    // of each operand
    uint64_t words = 0;              // 64-bit words of each operand
    uint64_t minIO = 262144;         // per path
    uint64_t threads = 1;
    uint64_t ML = 0;                 // working memory of the transform passes
    uint64_t memTW = 0;              // twiddle tables
    uint64_t memIO = 0;              // I/O buffers of the swap configuration
    uint64_t Osize = 0;              // memIO + memTW
    uint64_t memory_cap = 0;         // "Memory Needed"
    uint64_t disk_needed = 0;
    RaidDescriptor raid;             // the test's own swap configuration, empty at first
    SwapTransformHolder plan;        // the transform of a 2 x words product

    SwapMulTestSettings() = default;
    SwapMulTestSettings(const SwapMulTestSettings&) = delete;
    SwapMulTestSettings& operator=(const SwapMulTestSettings&) = delete;

    void init_defaults();
    // words and memTW from digits, then the sizes.
    void set_digits();
    // The plan that fits the least memory, the memory cap raised to it when short, then the plan that uses
    // everything the cap leaves, and the disk it needs.
    void update_sizes(const TwiddleTables* tables);
    void prompt_digits();
    void select_test_type();
    // The settings screen until option 0; returns the test's status.
    int32_t menu();
    // Memory, tables and I/O buffers, then the test: 0 when the product checks out, 1 when it does not.
    int32_t run();
};

// The Advanced Options action: the notice, ENTER, the menu; the test's status.
int32_t swap_mul_test_entry();

// The settings rows and the start line; false when the test cannot start (memory of 2^63 bytes or more).
bool swap_mul_test_settings_screen(const SwapMulTestSettings& settings);

// The two tests over the given swap space and transform: N-word operands of the test pattern in
// "nbr_A.sf" (and "nbr_B.sf"), their transforms in "nbr_Ta.sf" ("nbr_Tb.sf"), the product in "nbr_C.sf",
// each file deleted as soon as it is used up (also when a step throws). True when the hashes agree.
bool test_swap_square(SwapDescriptor& swap, SwapTransform& transform, uint64_t N, void* block, uint64_t bytes);
bool test_swap_multiply(SwapDescriptor& swap, SwapTransform& transform, uint64_t N, void* block, uint64_t bytes);
