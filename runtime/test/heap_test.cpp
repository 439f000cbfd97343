/*
 * Checks an arena allocator that hands out blocks from the bottom of one memory range while a
 * table of 16-byte records grows down from its top; the space between them is left for new blocks.
 * A block carries its owner, its raw address, its size and a guard word on either side of the
 * user's bytes, so heap_free can work from the user pointer alone. The tests read these words
 * directly and so fix the layout. Blocks from a null heap come from the system with the same
 * layout. Failures that end the program run in death tests, whose child process leaves the
 * parent's heap as it was.
 */
#include "runtime/heap.h"
#include "runtime/table_holder.h"

#include "runtime/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

uint64_t* words(void* p) { return static_cast<uint64_t*>(p); }
// The third word below the user pointer holds the address where the raw block starts. It has to be
// stored because the padding between the two depends on the alignment.
char* raw_of(void* user) { return reinterpret_cast<char*>(words(user)[-3]); }
// 13 gives 20 / 8 * 8 = 16, and 0 stays 0.
uint64_t round8(uint64_t n) { return (n + 7) / 8 * 8; }

// Runs a statement that must end the program, with the console on stderr and no input to wait for.
template <class F>
void with_console_on_stderr(F f) {
    // Death tests match their pattern against stderr, so the console must write there. Output and
    // input point at locals of this function, so f must not return to code that still uses the
    // console.
    Console::FileOutput err(stderr);
    Console::ScriptedInput none(std::string{});
    Console::set_output(&err);
    Console::set_input(&none);
    f();
}

// Gives each test a fresh 64 KiB arena without a parent. A test must free its blocks before
// TearDown, since destroy reports live ones as a leak.
class HeapTest : public ::testing::Test {
protected:
    void SetUp() override { AllocationHeap::create(&heap, nullptr, 64 * 1024); }
    void TearDown() override { AllocationHeap::destroy(&heap); }

    AllocationHeap heap{};
};

TEST_F(HeapTest, CreateGivesAnEmptyZeroedArena) {
    EXPECT_EQ(heap.parent, nullptr);
    EXPECT_EQ(heap.top - heap.base, 64 * 1024);
    // Empty means that the end of the blocks sits at the bottom and the end of the record table at
    // the top, so the whole arena is free tail.
    EXPECT_EQ(heap.used_end, heap.base);
    EXPECT_EQ(heap.table_bottom, heap.top);
    EXPECT_EQ(heap.live_count, 0u);
    EXPECT_EQ(heap.free_tail_bytes(), 64u * 1024);
    for (char* p = heap.base; p < heap.top; p += 8) ASSERT_EQ(*reinterpret_cast<uint64_t*>(p), 0u);
}

struct LayoutCase {
    uint64_t bytes;
    uint64_t alignment;
};

// The raw size is size + align + 40: four header words, up to align bytes of padding and the rear
// guard. For 100 bytes at alignment 32 the size is 104 and the raw block 176; the user pointer
// lies at most 64 bytes in, so the rear guard ends at 64 + 104 + 8 = 176 at the latest. Alignments
// below 8, 0 included, count as 8.
TEST_F(HeapTest, GuardedBlockLayoutForEveryAlignment) {
    const LayoutCase cases[] = {{0, 1},  {1, 8},    {7, 8},   {8, 8},    {9, 16},  {100, 32},
                                {33, 32}, {256, 64}, {5, 128}, {1000, 4}, {24, 0}};
    for (bool use_heap : {true, false}) {
        for (const LayoutCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << "bytes " << c.bytes << " alignment " << c.alignment
                                              << (use_heap ? " heap" : " system"));
            AllocationHeap* h = use_heap ? &heap : nullptr;
            void* user = heap_alloc(h, c.bytes, c.alignment);
            const uint64_t align = c.alignment < 8 ? 8 : c.alignment;
            const uint64_t size = round8(c.bytes);
            char* raw = raw_of(user);
            const uint64_t offset = uint64_t(static_cast<char*>(user) - raw);
            EXPECT_EQ(uintptr_t(user) % align, 0u);
            EXPECT_GT(offset, 32u);
            EXPECT_LE(offset, 32 + align);
            // The first raw word names the owning heap, null for a system block; heap_free is not
            // told the heap and needs it from here.
            EXPECT_EQ(*reinterpret_cast<AllocationHeap**>(raw), h);
            EXPECT_EQ(words(user)[-2], size);
            EXPECT_EQ(words(user)[-1], kGuardWord);
            // The rear guard follows the rounded size, not the requested bytes; for a 0-byte block
            // it is the word at the user pointer itself.
            EXPECT_EQ(words(user)[size / 8], kGuardWord);
            // The rear guard lies inside the raw block.
            EXPECT_LE(offset + size + 8, size + align + 40);
            if (use_heap) {
                EXPECT_EQ(heap.record(heap.live_count - 1).address, raw);
                EXPECT_EQ(heap.record(heap.live_count - 1).size, size + align + 40);
            }
            // Filling the full request must leave both guards whole, or the heap_free that follows
            // would end the program.
            std::memset(user, 0xAB, c.bytes);
            heap_free(user);
        }
    }
    EXPECT_EQ(heap.live_count, 0u);
}

// A 100-byte request takes 104 + 8 + 40 = 152 raw bytes, so freeing b leaves a gap of 152. The
// 200-byte block needs 248 and goes behind c, as the third record after a and c; the 40-byte block
// needs 88 and fits the gap.
TEST_F(HeapTest, FirstFitReusesTheLowestGapThatHolds) {
    void* a = heap_alloc(&heap, 100, 8);
    void* b = heap_alloc(&heap, 100, 8);
    void* c = heap_alloc(&heap, 100, 8);
    char* b_raw = raw_of(b);
    heap_free(b);
    void* d = heap_alloc(&heap, 100, 8);
    EXPECT_EQ(raw_of(d), b_raw);
    heap_free(d);
    // Larger than the gap: goes after the third block.
    void* e = heap_alloc(&heap, 200, 8);
    EXPECT_GT(raw_of(e), raw_of(c));
    EXPECT_EQ(heap.record(2).address, raw_of(e));
    // Smaller than the gap: still the gap, the lowest hole that holds it.
    void* f = heap_alloc(&heap, 40, 8);
    EXPECT_EQ(raw_of(f), b_raw);
    for (void* p : {a, c, e, f}) heap_free(p);
    EXPECT_EQ(heap.live_count, 0u);
}

TEST_F(HeapTest, RecordsGrowDownInAddressOrder) {
    void* blocks[3];
    for (void*& p : blocks) p = heap_alloc(&heap, 64, 8);
    const uint64_t raw_size = 64 + 8 + 40;
    // Record i is the 16 bytes ending 16*i below top: {raw address, raw size}.
    const uint64_t* top_words = reinterpret_cast<const uint64_t*>(heap.top);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(top_words[-2 * (i + 1)], uintptr_t(raw_of(blocks[i]))) << i;
        EXPECT_EQ(top_words[-2 * (i + 1) + 1], raw_size) << i;
        if (i > 0) {
            EXPECT_LT(raw_of(blocks[i - 1]), raw_of(blocks[i]));
        }
    }
    EXPECT_EQ(heap.table_bottom, heap.top - 48);
    EXPECT_EQ(heap.used_end, raw_of(blocks[2]) + raw_size);
    // used_end is the end of the highest live block. It drops when the last block goes, but stays
    // when the first one does; then the records close up, and the middle block becomes record 0.
    heap_free(blocks[2]);
    EXPECT_EQ(heap.used_end, raw_of(blocks[1]) + raw_size);
    EXPECT_EQ(heap.table_bottom, heap.top - 32);
    heap_free(blocks[0]);
    EXPECT_EQ(heap.used_end, raw_of(blocks[1]) + raw_size);
    EXPECT_EQ(heap.record(0).address, raw_of(blocks[1]));
    heap_free(blocks[1]);
    EXPECT_EQ(heap.used_end, heap.base);
    EXPECT_EQ(heap.table_bottom, heap.top);
}

TEST_F(HeapTest, PeaksNeverDecrease) {
    std::vector<void*> live;
    uint64_t last_count = 0;
    char* last_end = heap.peak_end;
    const uint64_t sizes[] = {50, 300, 8, 1000, 64, 2000, 16};
    for (int step = 0; step < 14; step++) {
        if (step % 3 == 2 && !live.empty()) {
            // Freeing from the middle leaves gaps, so used_end and the peaks move apart in more
            // ways than with a plain stack of blocks.
            heap_free(live[live.size() / 2]);
            live.erase(live.begin() + long(live.size() / 2));
        } else {
            live.push_back(heap_alloc(&heap, sizes[step % 7], 16));
        }
        EXPECT_GE(heap.peak_count, last_count);
        EXPECT_GE(heap.peak_end, last_end);
        EXPECT_GE(heap.peak_count, heap.live_count);
        EXPECT_GE(heap.peak_end, heap.used_end);
        last_count = heap.peak_count;
        last_end = heap.peak_end;
    }
    for (void* p : live) heap_free(p);
    EXPECT_EQ(heap.peak_count, last_count);
    EXPECT_EQ(heap.peak_end, last_end);
}

TEST_F(HeapTest, TailRequestNeedsRoomForItsRecord) {
    void* first = heap_alloc(&heap, 64, 8);
    const uint64_t tail = heap.free_tail_bytes();
    EXPECT_EQ(tail, uint64_t(heap.table_bottom - heap.used_end));
    // A block at the tail also needs 16 bytes for its record. After the first block, 112 raw bytes
    // and a record, the tail is 65536 - 128 = 65408, so 65392 is the largest request that fits and
    // one byte more gives null. The blocks and the table then meet.
    EXPECT_EQ(heap.allocate_raw(tail - 15), nullptr);
    void* raw = heap.allocate_raw(tail - 16);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(heap.table_bottom - heap.used_end, 0);
    EXPECT_EQ(heap.allocate_raw(8), nullptr);  // no room for one more record
    AllocationHeap::release_raw(raw);
    heap_free(first);
}

TEST_F(HeapTest, BlockCostIsWhatTheArenaPays) {
    const uint64_t sizes[] = {0, 1, 8, 13, 64, 1000};
    for (uint64_t bytes : sizes) {
        const uint64_t before = heap.free_tail_bytes();
        void* p = heap_alloc(&heap, bytes, 8);
        // Exact for every non-empty request; a 0-byte request is planned as 8 bytes.
        const uint64_t paid = before - heap.free_tail_bytes();
        // The price is the raw block plus its record: 13 bytes round to 16, and 16 + 48 + 16 = 80.
        // A 0-byte request pays 64 but is planned as 72.
        if (bytes > 0) {
            EXPECT_EQ(paid, heap_block_cost(bytes)) << bytes;
        } else {
            EXPECT_GE(heap_block_cost(bytes), paid);
        }
        EXPECT_GE(heap_block_cost(bytes), 72u);
        heap_free(p);
    }
}

TEST_F(HeapTest, EmptyBlockAndNullAreSkipped) {
    EXPECT_EQ(heap_alloc_or_empty(&heap, 0, 32), empty_block());
    EXPECT_EQ(heap_alloc_or_empty(&heap, 0), empty_block());
    EXPECT_EQ(heap_alloc_or_empty_u32(&heap, 0), empty_block());
    // A zero-length request gets this marker address in place of a block, without a record, and
    // the freeing helpers skip it just like null.
    EXPECT_EQ(uintptr_t(empty_block()), ~uintptr_t(0));
    EXPECT_EQ(heap.live_count, 0u);
    heap_free_if_set(empty_block());
    heap_free_if_set(nullptr);
    { TableHolder holder; holder.block = empty_block(); }
    { TableHolder holder; }
    EXPECT_EQ(heap.live_count, 0u);

    uint32_t* u = heap_alloc_or_empty_u32(&heap, 5);
    EXPECT_EQ(words(u)[-2], 24u);  // 20 bytes rounded to 8
    EXPECT_EQ(heap.live_count, 1u);
    {
        TableHolder holder;
        holder.block = u;
    }
    EXPECT_EQ(heap.live_count, 0u);
}

TEST_F(HeapTest, ChildHeapHandsItsLiveBlocksToTheParent) {
    void* before = heap_alloc(&heap, 64, 8);
    AllocationHeap child{};
    // The child's arena is one block of the parent, so it counts as one live block there; that
    // makes three with the blocks before and after it.
    AllocationHeap::create(&child, &heap, 4096);
    EXPECT_EQ(child.parent, &heap);
    EXPECT_EQ(child.top - child.base, 4096 - 8);
    void* after = heap_alloc(&heap, 64, 8);
    void* x = heap_alloc(&child, 100, 8);
    void* y = heap_alloc(&child, 200, 32);
    EXPECT_EQ(child.live_count, 2u);
    EXPECT_EQ(heap.live_count, 3u);
    char* x_raw = raw_of(x);
    char* y_raw = raw_of(y);

    AllocationHeap::destroy(&child);
    // The child's slot is replaced by its two blocks, in order, at the same addresses.
    ASSERT_EQ(heap.live_count, 4u);
    EXPECT_EQ(heap.record(0).address, raw_of(before));
    EXPECT_EQ(heap.record(1).address, x_raw);
    EXPECT_EQ(heap.record(2).address, y_raw);
    EXPECT_EQ(heap.record(3).address, raw_of(after));
    // The owner word was rewritten on the hand-over, so heap_free now looks for the block in the
    // parent, where its record is.
    EXPECT_EQ(*reinterpret_cast<AllocationHeap**>(x_raw), &heap);
    heap_free(x);
    heap_free(y);
    heap_free(before);
    heap_free(after);
    EXPECT_EQ(heap.live_count, 0u);
    EXPECT_EQ(heap.used_end, heap.base);
}

TEST_F(HeapTest, SplitAndUnsplitKeepTheChildrensBlocksAndPeak) {
    void* base_block = heap_alloc(&heap, 128, 8);
    const uint64_t free = heap.free_tail_bytes();
    heap.split(4);
    AllocationHeap* a = heap.child(0);
    AllocationHeap* b = heap.child(1);
    EXPECT_EQ(a->parent, &heap);
    EXPECT_EQ(b->parent, &heap);
    EXPECT_EQ(uint64_t(a->top - a->base) + 8, uint64_t(b->top - b->base) + 8);
    EXPECT_LE(2 * uint64_t(a->top - a->base + 8), free);
    void* in_a = heap_alloc(a, 1000, 16);
    void* in_b = heap_alloc(b, 3000, 16);
    heap_free(in_a);
    const char* split_end = heap.used_end_at_split;
    // Read before unsplit, which ends the pair. b has the larger peak, and the parent must count
    // it for both halves, as if they had filled up side by side.
    const uint64_t peak_b = uint64_t(b->peak_end - b->base);
    heap.unsplit();
    EXPECT_EQ(heap.split_pair, nullptr);
    EXPECT_GE(heap.peak_end, split_end + 2 * peak_b);
    ASSERT_EQ(heap.live_count, 2u);
    EXPECT_EQ(*reinterpret_cast<AllocationHeap**>(raw_of(in_b)), &heap);
    heap_free(in_b);
    heap_free(base_block);
    EXPECT_EQ(heap.live_count, 0u);
}

TEST_F(HeapTest, CompactBlockMovesItDownIntoTheGap) {
    void* a = heap_alloc(&heap, 256, 32);
    void* b = heap_alloc(&heap, 200, 32);
    for (uint64_t i = 0; i < 25; i++) words(b)[i] = i * 7919;
    heap_free(a);
    // The block slides down, header and contents together, as far as the alignment lets it; up to
    // 31 bytes can stay free below it. The old pointer b is dead afterwards, and callers must go
    // on with the returned one.
    void* moved = AllocationHeap::compact_block(b, 32);
    EXPECT_LT(moved, b);
    EXPECT_EQ(uintptr_t(moved) % 32, 0u);
    EXPECT_EQ(heap.record(0).address, raw_of(moved));
    EXPECT_LT(uint64_t(raw_of(moved) - heap.base), 32u);
    for (uint64_t i = 0; i < 25; i++) ASSERT_EQ(words(moved)[i], i * 7919);
    EXPECT_EQ(heap.used_end, heap.record(0).address + heap.record(0).size);
    // Nothing below to fill: unchanged.
    EXPECT_EQ(AllocationHeap::compact_block(moved, 32), moved);
    heap_free(moved);
    void* sys = heap_alloc(nullptr, 64, 8);
    EXPECT_EQ(AllocationHeap::compact_block(sys, 8), sys);
    heap_free(sys);
}

TEST_F(HeapTest, InitOverCallerStorage) {
    alignas(8) static char storage[4096];
    AllocationHeap h{};
    h.base = storage;
    // The caller sets base first; init rounds the size down to a multiple of 8, here 4005 to 4000.
    h.init(4000 + 5);
    EXPECT_EQ(h.top - h.base, 4000);
    void* p = heap_alloc(&h, 100, 8);
    EXPECT_GE(static_cast<char*>(p), storage);
    EXPECT_LT(static_cast<char*>(p), storage + 4000);
    heap_free(p);
    EXPECT_EQ(h.live_count, 0u);
}

TEST(AlignedMalloc, AlignmentAndStoredBlock) {
    const uint64_t alignments[] = {1, 8, 16, 32, 64, 128};
    for (uint64_t a : alignments) {
        char* p = static_cast<char*>(aligned_malloc(100, a));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(uintptr_t(p) % (a < 8 ? 8 : a), 0u) << a;
        std::memset(p, 1, 100);
        aligned_free(p);
    }
    void* e8 = aligned_malloc_u64(3);
    void* e16 = aligned_malloc_u64_16(3);
    EXPECT_EQ(uintptr_t(e8) % 8, 0u);
    EXPECT_EQ(uintptr_t(e16) % 16, 0u);
    aligned_free(e8);
    aligned_free(e16);
    aligned_free(nullptr);
}

using HeapDeathTest = HeapTest;

TEST_F(HeapDeathTest, OverRunIsReportedWithTheDamagedWord) {
    void* p = heap_alloc(&heap, 40, 8);
    // 40 bytes are words 0 to 4, so word 5 is the rear guard.
    words(p)[5] = 987654321;
    EXPECT_EXIT(with_console_on_stderr([&] { heap_free(p); }), ::testing::ExitedWithCode(1),
                "987654321.*Array Bounds Checking: .*An array over-run has been detected.");
    // The child process ended on the damage, but this process still has the damaged word; without
    // the repair the next heap_free would end the test run.
    words(p)[5] = kGuardWord;
    heap_free(p);
}

TEST_F(HeapDeathTest, UnderRunIsReportedWithTheDamagedWord) {
    void* p = heap_alloc(nullptr, 16, 32);
    words(p)[-1] = 4242;
    EXPECT_EXIT(with_console_on_stderr([&] { heap_free(p); }), ::testing::ExitedWithCode(1),
                "4242.*An array under-run has been detected.");
    words(p)[-1] = kGuardWord;
    heap_free(p);
}

TEST_F(HeapDeathTest, ExhaustedArenaIsAnAllocationFailure) {
    EXPECT_EXIT(with_console_on_stderr([&] { heap_alloc(&heap, 70 * 1024, 8); }), ::testing::ExitedWithCode(1),
                "Memory Allocation Failure.");
    // This size rounds up to 2^64 - 16, and adding 48 for header, padding and guard would wrap
    // round to 32, a request that could succeed. The overflow has to be caught as a failure
    // instead.
    EXPECT_EXIT(with_console_on_stderr([&] { heap_alloc(nullptr, ~uint64_t(0) - 20, 8); }),
                ::testing::ExitedWithCode(1), "Memory Allocation Failure.");
}

TEST_F(HeapDeathTest, DoubleFreeIsCaughtNotSilentlyCorrupting) {
    void* a = heap_alloc(&heap, 40, 8);
    void* b = heap_alloc(&heap, 40, 8);
    heap_free(a);
    EXPECT_EXIT(with_console_on_stderr([&] { heap_free(a); }), ::testing::ExitedWithCode(1),
                "Invalid Function Parameters");
    heap_free(b);
}

// Live blocks at the end are a leak after a run that ended normally; on an error path they are the
// failed work's blocks, not leaks, and reporting them would teach users to ignore the report.
TEST(HeapLeak, LiveBlocksAreReportedOnlyOutsideAnErrorPath) {
    const struct {
        void (*destroy)(AllocationHeap*);
        const char* report;
    } cases[] = {{AllocationHeap::destroy, "Memory leak detected\n"}, {AllocationHeap::destroy_after_error, ""}};
    for (const auto& c : cases) {
        AllocationHeap h{};
        AllocationHeap::create(&h, nullptr, 4096);
        heap_alloc(&h, 64, 8);
        // Opened after the allocation, so that the text holds just what the destroy call prints.
        Console::ScopedCapture capture;
        c.destroy(&h);
        EXPECT_EQ(capture.text(), c.report);
    }
}

TEST(HeapLeak, CleanDestroyPrintsNothing) {
    AllocationHeap h{};
    AllocationHeap::create(&h, nullptr, 4096);
    heap_free(heap_alloc(&h, 64, 8));
    Console::ScopedCapture capture;
    AllocationHeap::destroy(&h);
    EXPECT_EQ(capture.text(), "");
}

TEST_F(HeapTest, DumpListsBlocksAndGaps) {
    void* a = heap_alloc(&heap, 64, 8);
    void* b = heap_alloc(&heap, 64, 8);
    heap_free(a);
    Console::ScopedCapture capture;
    heap.dump();
    const std::string& t = capture.text();
    EXPECT_NE(t.find("Heap Table Dump:"), std::string::npos);
    EXPECT_NE(t.find("Active Allocations  1"), std::string::npos) << t;
    // Freeing a leaves a hole of 64 + 8 + 40 = 112 bytes below b, which counts as fragmentation
    // because it does not belong to the free tail.
    EXPECT_NE(t.find("Free Space: 112"), std::string::npos) << t;
    EXPECT_NE(t.find("Fragmentation       : 112"), std::string::npos) << t;
    heap_free(b);
}

}  // namespace
