#pragma once
// What a run computes with: its threads, its work buffer, its swap space, its twiddle tables and its heap.
// The session owns the one record; the records the lower layers take (SwapContext, OutputSession, and
// above, DriverContext) are derived from it where they are needed and never kept beside it.

#include <cstdint>

class SwapDescriptor;
struct AllocationHeap;
struct TwiddleTables;

struct RunResources {
    // Known from the settings when the session starts.
    uint64_t threads = 1;
    uint64_t work_bytes = 0;               // ML: the work buffer, and the output stage's memory in swap mode
    SwapDescriptor* swap_space = nullptr;  // not owned; swap files go there and it counts the disk peak
    // Bound once the run has reserved its memory.
    const TwiddleTables* tables = nullptr;
    AllocationHeap* heap = nullptr;  // null: the system allocator
    void* work = nullptr;            // the work buffer, at the heap's aligned start
};
