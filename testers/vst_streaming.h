#pragma once
// The streaming part of the I/O Performance Analysis: does the disk keep up with an out-of-core VST
// transform? The in-memory rows of a point-wise iteration (forward, product, inverse over 2^m packed blocks)
// run on one extra thread on one pair of residue blocks while the calling thread writes the other pair to a
// swap file and reads the next one back, double-buffered as the out-of-core passes are:
//
//     cycle j:   worker: multiply (Y0, Y1)        caller: write X0 to A, read A into X0, read B into X1
//                then the pairs swap roles
//
// The plan is the one a computation with this memory would stream the most through: the smallest length
// whose out-of-core plan needs the most work memory within the limit.

#include <cstdint>

class StatusLine;
class SwapDescriptor;
struct VST_PrimeSet;
struct VST_PassContext;

struct vst_streaming_result_t {
    uint64_t bytes = 0;            // moved to and from the disk
    double compute_seconds = 0;    // the computation thread's time
    double disk_seconds = 0;       // the calling thread's time in disk requests
};

// Lengths grow from 1024 bits by 1/256 per step up to the largest VST length: the smallest whose plan (at
// memory limit `memory`, no minimum I/O, the global sizing set) has the largest work memory. Lengths too
// short for an out-of-core plan are passed over.
uint64_t vst_streaming_length(uint64_t memory, uint64_t threads);

// The memory the streaming plan of that length needs in memory: its row work, residue rows and four blocks.
uint64_t vst_streaming_bytes(uint64_t memory, uint64_t threads);
// The least memory from `memory` up with which the streaming plan fits. Its per-thread areas grow with the
// thread count, so a memory that suits a few threads is too small for many.
uint64_t vst_streaming_memory(uint64_t memory, uint64_t threads);

// Builds the prime sets of that length and streams through `block` (memory bytes, 4096-aligned). A block
// smaller than the plan's in-memory areas raises code 0x10000000 before any I/O.
void vst_streaming_benchmark(vst_streaming_result_t& result, SwapDescriptor& descriptor, void* block,
                             uint64_t memory, uint64_t threads, StatusLine* status);

// Two cycles over residue blocks of packed_bytes << levels bytes at `area` (four of them), on two swap files
// of three blocks each (default names), deleted before it returns.
void vst_streaming_run(vst_streaming_result_t& result, const VST_PrimeSet* set, uint64_t packed_bytes,
                       SwapDescriptor& descriptor, uint64_t levels, char* area, uint64_t threads, StatusLine* status,
                       VST_PassContext& context);
