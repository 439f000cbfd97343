/*
 * Hands out memory blocks bracketed by guard words, taken from an arena or from malloc, and keeps
 * the arena's table of live blocks. heap_alloc obtains a raw block, stores its owner in the first
 * word and writes a three-word header before the user pointer; heap_free checks the guards and
 * follows that header back to the raw start and the owner. Arena records stay in ascending address
 * order, which first fit, binary search and used_end rely on. Blocks without a heap are counted in
 * two atomics.
 */
#include "runtime/heap.h"

#include <sys/mman.h>

#include "runtime/console.h"
#include "runtime/exception.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <cstdlib>
#include <cstring>

namespace {

uint64_t round_up8(uint64_t n) { return (n + 7) & ~uint64_t(7); }

std::atomic<uint64_t> system_bytes{0};
std::atomic<uint64_t> system_peak{0};

// A failed exchange reloads peak, so the loop ends either with this thread's total stored or with
// another thread's total that is at least as high.
void count_system_block(uint64_t size) {
    const uint64_t now = system_bytes.fetch_add(size, std::memory_order_relaxed) + size;
    uint64_t peak = system_peak.load(std::memory_order_relaxed);
    while (now > peak && !system_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

uint64_t* words(const void* p) { return static_cast<uint64_t*>(const_cast<void*>(p)); }

AllocationHeap* owner_of(const void* raw) { return *static_cast<AllocationHeap* const*>(raw); }

// Front header of a guarded block: the three words right before the user pointer.
char* raw_start_of(const void* user) { return reinterpret_cast<char*>(words(user)[-3]); }

}  // namespace

void fatal_allocation_failure() { fatal_error("Memory Allocation Failure."); }

// Rounds the start up and the end down to 2 MiB: a 6 MiB block at address 3 MiB gives the range 4
// to 8 MiB. A block that contains no whole 2 MiB page gives an empty range.
void advise_huge_pages(void* block, uint64_t bytes) {
    constexpr uintptr_t huge = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(huge - 1);
    // Only a hint: where the system has no huge pages the block simply keeps small ones.
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// ---- guarded blocks ---------------------------------------------------------------------------

void* heap_alloc(AllocationHeap* heap, uint64_t bytes, uint64_t alignment) {
    const uint64_t align = std::max<uint64_t>(alignment, 8);
    // A size this close to 2^64 would wrap the block arithmetic into a tiny block.
    if (bytes > ~uint64_t(0) - align - 64) fatal_allocation_failure();
    const uint64_t size = round_up8(bytes);
    // The 40 bytes are the owner word, three header words and the rear guard; align pays for the
    // padding. 100 bytes at alignment 8 become size 104 and total 152.
    const uint64_t total = size + align + 40;
    char* raw = heap != nullptr ? static_cast<char*>(heap->allocate_raw(total))
                                : static_cast<char*>(std::malloc(total));
    if (raw == nullptr) fatal_allocation_failure();
    *reinterpret_cast<AllocationHeap**>(raw) = heap;
    if (heap == nullptr) count_system_block(size);

    // The result lies above raw + 32 and at most align bytes further, so the header clears the
    // owner word and the rear guard still fits in total. With raw 1000 and align 64, 1032 / 64 *
    // 64 + 64 gives 1088 and the header starts at 1064.
    const uintptr_t user = (uintptr_t(raw) + 32) / align * align + align;
    uint64_t* u = reinterpret_cast<uint64_t*>(user);
    u[-3] = uintptr_t(raw);
    u[-2] = size;
    u[-1] = kGuardWord;
    u[size / 8] = kGuardWord;
    return u;
}

void* heap_alloc_or_empty(AllocationHeap* heap, uint64_t bytes, uint64_t alignment) {
    if (bytes == 0) return empty_block();
    return heap_alloc(heap, bytes, alignment);
}

void* heap_alloc_or_empty(AllocationHeap* heap, uint64_t bytes) { return heap_alloc_or_empty(heap, bytes, 1); }

uint32_t* heap_alloc_or_empty_u32(AllocationHeap* heap, uint64_t count) {
    return static_cast<uint32_t*>(heap_alloc_or_empty(heap, 4 * count, 4));
}

void check_guard_words(const void* user) {
    const uint64_t front = words(user)[-1];
    if (front != kGuardWord) {
        Console::print("\n\n", ' ');
        Console::print(std::to_string(front), ' ');
        fatal_assertion_failure(L"Array Bounds Checking: ", L"", L"An array under-run has been detected.");
    }
    // The size is read after the front guard has held, because it decides where the rear guard is
    // looked for.
    const uint64_t size = words(user)[-2];
    const uint64_t rear = words(user)[size / 8];
    if (rear != kGuardWord) {
        Console::print("\n\n", ' ');
        Console::print(std::to_string(rear), ' ');
        fatal_assertion_failure(L"Array Bounds Checking: ", L"", L"An array over-run has been detected.");
    }
}

void heap_free(void* user) {
    check_guard_words(user);
    char* raw = raw_start_of(user);
    if (owner_of(raw) != nullptr) {
        AllocationHeap::release_raw(raw);
    } else {
        // The size word lies inside the block, so it must be read before the free.
        system_bytes.fetch_sub(words(user)[-2], std::memory_order_relaxed);
        std::free(raw);
    }
}

uint64_t system_block_peak_bytes() { return system_peak.load(std::memory_order_relaxed); }

void reset_system_block_peak() {
    system_peak.store(system_bytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void heap_free_if_set(void* user) {
    if (!is_null_or_empty(user)) heap_free(user);
}

uint64_t heap_block_cost(uint64_t bytes) {
    // Raw block (size + 8 + 40) plus its 16-byte record; rounded as heap_alloc rounds.
    return round_up8(std::max<uint64_t>(bytes, 8)) + 64;
}

// ---- unguarded aligned blocks -----------------------------------------------------------------

void* aligned_malloc(uint64_t bytes, uint64_t alignment) {
    if (alignment > 128) fatal_invalid_parameters();
    const uint64_t m = std::max<uint64_t>(alignment, 8);
    // Room for one pointer and up to m bytes of padding. A block at 1008 with m 16 gives user
    // 1024, and the malloc pointer goes to 1016, where aligned_free finds it.
    char* block = static_cast<char*>(std::malloc(bytes + m + 8));
    if (block == nullptr) return nullptr;
    const uintptr_t user = (uintptr_t(block) + 8) / m * m + m;
    reinterpret_cast<char**>(user)[-1] = block;
    return reinterpret_cast<void*>(user);
}

void* aligned_malloc(uint64_t bytes) { return aligned_malloc(bytes, 1); }
void* aligned_malloc_u64(uint64_t count) { return aligned_malloc(8 * count, 8); }
void* aligned_malloc_u64_16(uint64_t count) { return aligned_malloc(8 * count, 16); }

void aligned_free(void* p) {
    if (p == nullptr) return;
    std::free(static_cast<char**>(p)[-1]);
}

// ---- the heap: records ------------------------------------------------------------------------

uint64_t AllocationHeap::find_record(const char* raw) const {
    // The answer stays in [lo, hi). An empty table or an address below the first record also gives
    // 0, so the index alone does not prove a match. For addresses 100, 300, 500 and raw 300 the
    // range shrinks to [1, 3), then [1, 2).
    uint64_t lo = 0;
    uint64_t hi = live_count;
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (raw < record(mid).address) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return lo;
}

// Needs 16 free bytes below table_bottom, which the callers check. With three records and index 1,
// the lower 32 bytes move down and slot 1 opens.
void AllocationHeap::insert_record(uint64_t index, char* address, uint64_t size) {
    // Records index .. live_count-1 move one slot toward table_bottom.
    std::memmove(top - 16 * (live_count + 1), top - 16 * live_count, 16 * (live_count - index));
    record(index) = Record{address, size};
    table_bottom -= 16;
    live_count += 1;
    peak_count = std::max(peak_count, live_count);
    const Record& last = record(live_count - 1);
    used_end = last.address + last.size;
    peak_end = std::max(peak_end, used_end);
}

void AllocationHeap::remove_record(uint64_t index) {
    // Records index+1 .. live_count-1 move one slot toward top.
    std::memmove(top - 16 * (live_count - 1), top - 16 * live_count, 16 * (live_count - 1 - index));
    table_bottom += 16;
    live_count -= 1;
    if (live_count == 0) {
        used_end = base;
    } else {
        const Record& last = record(live_count - 1);
        used_end = last.address + last.size;
    }
}

uint64_t AllocationHeap::free_tail_bytes() const {
    if (live_count != 0) return uint64_t(table_bottom - used_end);
    return uint64_t(top - base);
}

void* AllocationHeap::allocate_raw(uint64_t bytes) {
    // A block placed in a hole still needs a record, so 16 bytes of the middle gap are required in
    // either case.
    if (uint64_t(table_bottom - used_end) < 16) return nullptr;
    char* candidate = base;
    for (uint64_t i = 0; i < live_count; i++) {
        const Record& r = record(i);
        if (uint64_t(r.address - candidate) >= bytes) {
            insert_record(i, candidate, bytes);
            *reinterpret_cast<AllocationHeap**>(candidate) = this;
            return candidate;
        }
        candidate = r.address + r.size;
    }
    // Behind the last block, the block and its record share one gap: 160 free bytes take a raw
    // block of at most 144.
    if (uint64_t(table_bottom - candidate) < bytes + 16) return nullptr;
    insert_record(live_count, candidate, bytes);
    *reinterpret_cast<AllocationHeap**>(candidate) = this;
    return candidate;
}

uint64_t AllocationHeap::release_raw(void* raw) {
    AllocationHeap* heap = owner_of(raw);
    const uint64_t index = heap->find_record(static_cast<char*>(raw));
    // A block without a record here (freed twice, or not from this heap) would drop another
    // block's record and corrupt the arena.
    if (heap->live_count == 0 || heap->record(index).address != raw) fatal_invalid_parameters();
    heap->remove_record(index);
    return index;
}
