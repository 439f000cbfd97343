#pragma once
// Developer timing tools, started by no command (bench/dev_tools.cpp reaches them).
//
// bench_mul1_all: schoolbook products per second of two n-word operands, n = 2 ... 100, for 32-bit and
// 64-bit words, 4 seconds per size.
// vst_mul_timing_tool: for every VST length that fits a memory limit typed at its prompts, the time of
// one product while G instances of H threads each run side by side (G x H = the thread count).

#include <cstdint>

#include "fft/fft_twiddles.h"
#include "runtime/table_holder.h"

class VST_Transform;

template <int Bits>
void bench_mul1(uint64_t n);
void bench_mul1_all();

// The tool's settings and its two blocks (working memory, twiddle tables), freed when it ends.
struct MulTimingBuffers {
    uint64_t memory = 0;
    uint64_t threads = 1;
    double seconds = 0;
    TableHolder work;
    TableHolder twiddles;
    const TwiddleTables* tables = nullptr;
    TwiddleTables tables_record{};
};

// One length's pass: G instances of the transform, each with two operands of w 32-bit words.
struct MulTimingInput {
    VST_Transform* transform;
    uint64_t instances;     // G
    uint64_t words;         // w = bits / 64
    uint64_t instance_bytes;
    uint64_t total_bytes;
};

// Seconds per product at the throughput of G instances side by side.
double mul_timing_pass(const MulTimingInput& input, void* block, double seconds);

// (instances G, threads per instance H) tried in turn for a thread count until one fits.
struct MulTimingSplit {
    uint64_t instances;
    uint64_t threads_each;
};
MulTimingSplit next_mul_timing_split(MulTimingSplit split, uint64_t threads);

void vst_mul_timing_tool();
