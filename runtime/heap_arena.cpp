// Life cycle of an AllocationHeap: create/destroy, split into two children, init, compaction, dump.
#include "runtime/heap.h"

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/label_lines.h"
#include "runtime/text_format.h"
#include "runtime/threads.h"

#include <algorithm>
#include <string>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

void set_empty_arena(AllocationHeap* heap, AllocationHeap* parent, char* base, char* top) {
    heap->parent = parent;
    heap->base = base;
    heap->top = top;
    heap->used_end = base;
    heap->table_bottom = top;
    heap->split_pair = nullptr;
    heap->used_end_at_split = nullptr;
    heap->live_count = 0;
    heap->peak_count = 0;
    heap->peak_end = base;
}

[[noreturn]] void report_arena_failure(uint64_t bytes) {
    Console::print("\n", ' ');
    Console::print_error("Insufficient Memory or address space.", true);
    Console::print("\n", ' ');
    Console::println_label_i64_grouped_bytes("Failed Allocation", int64_t(bytes), 'Y');
    Console::print("\n", ' ');
    exit_program(1);
}

}  // namespace

namespace {

// Zero-fills a block, a large one on several threads: first touches of fresh memory are slow (the
// system backs each page then), and they proceed in parallel.
struct ZeroFill : nmp::Threads::Task {
    char* block;
    uint64_t bytes, parts;
    void run(uint64_t i) override {
        // The end of part i is the begin of part i + 1, so the parts cover the block without gap
        // or overlap: 100 bytes in 3 parts give 0-33, 33-66 and 66-100.
        const uint64_t begin = bytes * i / parts, end = bytes * (i + 1) / parts;
        std::memset(block + begin, 0, end - begin);
    }
};

void zero_fill(char* block, uint64_t bytes) {
    constexpr uint64_t kPerThread = uint64_t(32) << 20;
    const uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    // One part plus a further one per full 32 MiB, at most 16: 100 MiB gives 100 / 32 + 1 = 4 on
    // four or more cores, while a block below 32 MiB gets one part and is filled right here.
    const uint64_t parts = std::min<uint64_t>(std::min<uint64_t>(cores, 16), bytes / kPerThread + 1);
    if (parts < 2) {
        std::memset(block, 0, bytes);
        return;
    }
    ZeroFill task;
    task.block = block, task.bytes = bytes, task.parts = parts;
    nmp::Threads::parallel_run(task, 0, parts, 0);
}

}  // namespace

void AllocationHeap::create(AllocationHeap* heap, AllocationHeap* parent, uint64_t bytes) {
    bytes = (bytes + 7) & ~uint64_t(7);
    if (parent != nullptr) {
        // A child arena is a raw block of its parent. Its first word keeps the parent as owner, so
        // the arena starts 8 bytes in and has bytes - 8 to use; it is not zero-filled.
        char* raw = static_cast<char*>(parent->allocate_raw(bytes));
        if (raw == nullptr) fatal_allocation_failure();
        set_empty_arena(heap, parent, raw + 8, raw + bytes);
        return;
    }
    char* block = static_cast<char*>(std::malloc(bytes));
    if (block == nullptr) report_arena_failure(bytes);
    // The advice must precede zero_fill, whose first touches make the system back the block with
    // pages.
    advise_huge_pages(block, bytes);
    set_empty_arena(heap, nullptr, block, block + bytes);
    // Touch every page now so that no page fault interrupts the computation.
    zero_fill(block, bytes);
}

void AllocationHeap::destroy_after_error(AllocationHeap* heap) {
    if (heap->parent == nullptr) {
        std::free(heap->base);
        return;
    }
    destroy(heap);
}

void AllocationHeap::destroy(AllocationHeap* heap) {
    if (heap->parent == nullptr) {
        if (heap->live_count != 0) Console::print("Memory leak detected\n", ' ');
        std::free(heap->base);
        return;
    }
    AllocationHeap* parent = heap->parent;
    // base - 8 is the raw start that create got from the parent. Removing the record frees its
    // index for the child's blocks: a child at index 2 with three live blocks leaves them as
    // records 2, 3 and 4.
    const uint64_t index = release_raw(heap->base - 8);
    // The child's live blocks become the parent's, at the same addresses and in order.
    for (uint64_t i = 0; i < heap->live_count; i++) {
        const Record r = heap->record(i);
        *reinterpret_cast<AllocationHeap**>(r.address) = parent;
        // insert_record does not test for room itself, and each block taken over needs 16 bytes
        // for a record in the parent's table.
        if (uint64_t(parent->table_bottom - parent->used_end) < 16) {
            fatal_error("Critical Internal Assertion Failure: APIs-448");
        }
        parent->insert_record(index + i, r.address, r.size);
    }
}

AllocationHeap* AllocationHeap::child(int which) const {
    return static_cast<AllocationHeap*>(split_pair) + which;
}

void AllocationHeap::split(uint64_t extra_records) {
    void* pair = heap_alloc(this, 2 * sizeof(AllocationHeap), 8);
    const uint64_t free = free_tail_bytes();
    if (free < 32 * extra_records + 32) fatal_allocation_failure();
    used_end_at_split = used_end;
    // 32 bytes hold the records of the two children, and 32 per extra record stay unassigned, room
    // for two more records of this heap. With free 1000 and extra_records 4, each child gets (1000
    // - 128 - 32) / 2 = 420, rounded down to 416.
    const uint64_t each = ((free - 32 * extra_records - 32) / 2) & ~uint64_t(7);
    AllocationHeap* children = static_cast<AllocationHeap*>(pair);
    create(&children[0], this, each);
    create(&children[1], this, each);
    split_pair = pair;
}

void AllocationHeap::unsplit() {
    AllocationHeap* first = child(0);
    AllocationHeap* second = child(1);
    const uint64_t peak = std::max(uint64_t(first->peak_end - first->base), uint64_t(second->peak_end - second->base));
    // Both children live inside the pair block, so it must be freed after the two destroy calls,
    // which read them and move surviving blocks into this heap.
    destroy(first);
    destroy(second);
    peak_end = std::max(peak_end, used_end_at_split + 2 * peak);
    heap_free_if_set(split_pair);
    split_pair = nullptr;
}

void AllocationHeap::init(uint64_t bytes) {
    if (uintptr_t(base) % 8 != 0) fatal_error("Alignment Error");
    // Rounds down, where create rounds up: the memory exists already and the arena must not pass
    // its end. base must be set beforehand.
    set_empty_arena(this, nullptr, base, base + (bytes & ~uint64_t(7)));
}

void* AllocationHeap::compact_block(void* user, uint64_t alignment) {
    uint64_t* u = static_cast<uint64_t*>(user);
    char* raw = reinterpret_cast<char*>(u[-3]);
    AllocationHeap* heap = *reinterpret_cast<AllocationHeap**>(raw);
    if (heap == nullptr) return user;
    if (heap->split_pair != nullptr) fatal_invalid_parameters();
    const uint64_t align = std::max<uint64_t>(alignment, 8);
    const uint64_t index = heap->find_record(raw);
    Record& r = heap->record(index);
    char* below = index == 0 ? heap->base : heap->record(index - 1).address + heap->record(index - 1).size;
    // Moving by a multiple of align keeps the user pointer's alignment: a gap of 100 bytes at
    // align 64 gives a shift of 64, and 36 bytes remain.
    const uint64_t shift = uint64_t(r.address - below) / align * align;
    if (shift == 0) return user;
    // The header is changed before the copy, so the new raw start travels with the block, as do
    // the owner word and both guards.
    u[-3] = uintptr_t(raw - shift);
    r.address -= shift;
    uint64_t* src = reinterpret_cast<uint64_t*>(raw);
    uint64_t* dst = reinterpret_cast<uint64_t*>(raw - shift);
    // Source and target may overlap; the target lies lower, so the ascending order reads each word
    // before it is overwritten.
    for (uint64_t w = 0; w < r.size / 8; w++) dst[w] = src[w];
    // The moved block may be the highest one, so used_end is taken again. Its place in the table
    // is unchanged, because it stays above its lower neighbour.
    const Record& last = heap->record(heap->live_count - 1);
    heap->used_end = last.address + last.size;
    return static_cast<char*>(user) - shift;
}

void AllocationHeap::dump() const {
    Console::println("Heap Table Dump:", ' ');
    Console::println_label_i64_padded(20, "Parent", int64_t(uintptr_t(parent)), ' ');
    Console::println_label_i64_grouped_padded(20, "Total Size", top - base, ' ');
    Console::println_label_i64_grouped_padded(20, "Active Allocations", int64_t(live_count), ' ');
    Console::println_label_i64_grouped_padded(20, "Peak Allocations", int64_t(peak_count), ' ');
    Console::println_label_i64_grouped_padded(20, "Current Usage", used_end - base, ' ');
    Console::println_label_i64_grouped_padded(20, "Peak Heap Usage", peak_end - base, ' ');
    Console::println_label_i64_grouped_padded(6, "Start", int64_t(uintptr_t(base)), ' ');
    Console::println_label_i64_grouped_padded(6, "End", int64_t(uintptr_t(top)), ' ');
    if (live_count == 0) {
        Console::print("No Active Allocations\n", ' ');
        Console::print("\n", ' ');
        return;
    }
    // Sums the holes below and between the live blocks; the free space behind the last block is
    // not part of it.
    uint64_t gaps = 0;
    const char* previous_end = base;
    for (uint64_t i = 0; i < live_count; i++) {
        const Record& r = record(i);
        if (r.address != previous_end) {
            Console::println_label_i64_grouped("Free Space", r.address - previous_end, ' ');
            gaps += uint64_t(r.address - previous_end);
        }
        Console::print("Base: ", ' ');
        Console::print(std::to_string(uintptr_t(r.address)), ' ');
        Console::println_label_i64_grouped_bytes("   Size", int64_t(r.size), ' ');
        previous_end = r.address + r.size;
    }
    Console::print("Table Limit         : ", ' ');
    Console::println(std::to_string(uintptr_t(table_bottom)), ' ');
    Console::print("Fragmentation       : ", ' ');
    Console::println(format_u64_grouped(gaps), ' ');
    Console::print("\n", ' ');
}
