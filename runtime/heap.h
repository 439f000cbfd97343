#pragma once
// Guarded blocks and the first-fit allocation heap.
//
// Every long-lived buffer is a guarded block: the guard word sits right before and right after the
// caller's bytes and is checked when the block is released. Raw block layout (addresses grow right):
//
//   raw: [owner heap][ ... padding ... ][raw start][size][guard] user bytes (size) [guard] [slack]
//                                                               ^ user pointer, a multiple of align
//
// A heap is one arena reserved up front: blocks grow up from `base`, 16-byte records {raw address,
// raw size} grow down from `top` in ascending address order, and the gap between serves both.
// A heap is used by one thread at a time; a null heap means the system allocator (any thread).

#include <cstdint>

constexpr uint64_t kGuardWord = 0x5451234810025523ULL;

// The block that a request of 0 bytes stands for: every bit set, never dereferenced or freed.
inline void* empty_block() { return reinterpret_cast<void*>(~uintptr_t(0)); }
inline bool is_null_or_empty(const void* p) { return p == nullptr || p == empty_block(); }

struct AllocationHeap {
    struct Record {
        char* address;
        uint64_t size;
    };

    AllocationHeap* parent;     // heap this arena was carved from, or null (system allocator)
    char* base;                 // arena start, 8-byte aligned
    char* top;                  // arena end; the record table grows down from here
    char* used_end;             // end of the highest live block (base when none)
    char* table_bottom;         // lowest byte of the record table (top when none)
    void* split_pair;           // guarded block holding the two children of a split, or null
    char* used_end_at_split;
    uint64_t live_count;
    uint64_t peak_count;
    char* peak_end;

    static void create(AllocationHeap* heap, AllocationHeap* parent, uint64_t bytes);
    static void destroy(AllocationHeap* heap);
    // destroy on an error path: the blocks of the failed work are still live there by design, so a
    // leak report would be noise (and teach users to ignore the real one).
    static void destroy_after_error(AllocationHeap* heap);

    // Raw start of a new block of exactly `bytes` bytes (first fit), or null when there is no room.
    void* allocate_raw(uint64_t bytes);
    // Removes the record of a raw block from the heap named by its first word; returns its index.
    static uint64_t release_raw(void* raw);

    void insert_record(uint64_t index, char* address, uint64_t size);
    void remove_record(uint64_t index);
    uint64_t free_tail_bytes() const;

    void split(uint64_t extra_records);
    void unsplit();
    AllocationHeap* child(int which) const;  // 0 or 1 while split

    void init(uint64_t bytes);
    // Moves a heap block down into the gap below it; returns the new user pointer.
    static void* compact_block(void* user, uint64_t alignment);
    void dump() const;

    Record& record(uint64_t index) const { return reinterpret_cast<Record*>(top)[-1 - int64_t(index)]; }
    // Index of the record whose address is the greatest not above `raw` (binary search).
    uint64_t find_record(const char* raw) const;
};

// User pointer of a new guarded block of `bytes` bytes aligned to `alignment` (at least 8); never null:
// an unsatisfiable request ends the program ("Memory Allocation Failure.").
void* heap_alloc(AllocationHeap* heap, uint64_t bytes, uint64_t alignment);
// As heap_alloc, but 0 bytes gives empty_block() without allocating.
void* heap_alloc_or_empty(AllocationHeap* heap, uint64_t bytes, uint64_t alignment);
void* heap_alloc_or_empty(AllocationHeap* heap, uint64_t bytes);
uint32_t* heap_alloc_or_empty_u32(AllocationHeap* heap, uint64_t count);

// Checks both guards, then returns the raw block to its owner (heap or system allocator).
void heap_free(void* user);
void heap_free_if_set(void* user);
// Bytes of the guarded blocks taken from the system allocator (no heap): the most in use at once since
// the last reset. A run's blocks outside its working memory (tables, I/O buffers) show here.
uint64_t system_block_peak_bytes();
void reset_system_block_peak();
// Returns when both guards hold; otherwise prints the damaged word and ends the program.
void check_guard_words(const void* user);

// "Memory Allocation Failure." through the fatal block.
[[noreturn]] void fatal_allocation_failure();
// Asks for huge pages on the 2 MiB-aligned interior of a large block (fewer page faults when the block
// is first touched, fewer address-translation misses in the strided passes of the transforms).
void advise_huge_pages(void* block, uint64_t bytes);

// Arena bytes one 8-aligned allocation of `bytes` costs (at least 72).
uint64_t heap_block_cost(uint64_t bytes);

// Unguarded aligned blocks from the system allocator (alignment at most 128); null on failure.
void* aligned_malloc(uint64_t bytes, uint64_t alignment);
void* aligned_malloc(uint64_t bytes);
void* aligned_malloc_u64(uint64_t count);
void* aligned_malloc_u64_16(uint64_t count);
void aligned_free(void* p);
