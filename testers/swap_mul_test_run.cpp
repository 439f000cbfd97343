// Test Swap Multiply: preparation as a swap-mode computation makes it, then one out-of-core square or
// product of operands in swap files, checked by residues modulo 2^61 - 1.
#include <cstring>
#include <memory>

#include "bignum/convolution_transform.h"
#include "runtime/clock.h"
#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/hash.h"
#include "runtime/heap.h"
#include "runtime/status_line.h"
#include "runtime/sysinfo.h"
#include "runtime/table_holder.h"
#include "runtime/text_format.h"
#include "storage/stream_kernels.h"
#include "storage/swap_records.h"
#include "storage/swap_space.h"
#include "testers/swap_mul_test.h"
#include "vst/vst_tables.h"

namespace {

// One timed step: its title on the console and the status line, its duration when it ends.
template <typename Work>
void step(StatusLine& status, const char* title, Work&& work) {
    StatusScope scope(&status);
    scope.restart_timer();
    Console::println(std::string(title) + ":", ' ');
    scope.push(std::string(title) + ": ", 'W', kRedrawNone);
    work();
    scope.print_elapsed('T');
}

// The operands and the product as the tests see them: files named for what they hold, the block as words.
struct TestContext {
    SwapDescriptor& swap;
    SwapTransform& transform;
    uint64_t N;
    void* block;
    uint64_t bytes;
    StatusLine status{false, kStatusWidth, 1.0};

    uint64_t* words() const { return static_cast<uint64_t*>(block); }
    uint64_t word_count() const { return bytes / 8; }

    std::unique_ptr<SwapFile> create(uint64_t size, const wchar_t* name) const { return swap.create_file(size, name); }
    void generate(const char* title, SwapFile* file, uint64_t first_index) {
        step(status, title, [&] { nmd_fill_test_u64(file, 0, N, first_index, words(), word_count(), &status); });
    }
    uint64_t hash(const char* title, SwapFile* file, uint64_t count) {
        uint64_t h = 0;
        step(status, title, [&] { h = nmd_hash_u64(file, 0, count, 0, words(), word_count(), &status); });
        return h;
    }
    // The forward transform of the operand file, which is deleted once it is transformed.
    std::unique_ptr<SwapFile> forward(const char* title, const wchar_t* name, std::unique_ptr<SwapFile>& operand) {
        std::unique_ptr<SwapFile> T;
        step(status, title, [&] {
            T = create(transform.operand_bytes, name);
            transform.forward_c64i(T.get(), 0, operand.get(), 0, N, block, bytes, &status);
            operand.reset();
        });
        return T;
    }
    // The product of the point-wise result in Ta, which is deleted once it is transformed back.
    std::unique_ptr<SwapFile> inverse(std::unique_ptr<SwapFile>& Ta) {
        std::unique_ptr<SwapFile> C = create(16 * N, L"nbr_C.sf");
        transform.inverse_c64i(Ta.get(), 0, C.get(), 0, 0, 2 * N, block, bytes, &status);
        Ta.reset();
        return C;
    }
};

// The times, both hashes and the verdict; true when they agree.
bool report(WallTime t0, WallTime t1, WallTime t2, uint64_t actual, uint64_t expected) {
    Console::print("\n", ' ');
    Console::print("Compute Time:  ", ' ');
    Console::println_duration('G', seconds_between(t2, t1));
    Console::print("Total Time:    ", ' ');
    Console::println_duration('G', seconds_between(get_wall_time(), t0));
    Console::print("\n", ' ');
    Console::println_label_i64("Actual Hash  ", int64_t(actual), 'Y');
    Console::println_label_i64("Expected Hash", int64_t(expected), 'Y');
    Console::print("\n", ' ');
    const bool passed = actual == expected;
    if (passed)
        Console::println("Test Succeeded", 'G');
    else
        Console::println("Test Failed", 'R');
    Console::apply_color('W');
    return passed;
}

}  // namespace

bool test_swap_square(SwapDescriptor& swap, SwapTransform& transform, uint64_t N, void* block, uint64_t bytes) {
    TestContext c{swap, transform, N, block, bytes};
    const WallTime t0 = get_wall_time();
    std::unique_ptr<SwapFile> A = c.create(8 * N, L"nbr_A.sf");
    c.generate("Generating operand A", A.get(), 0);
    const uint64_t hA = c.hash("Hashing operand A", A.get(), N);
    Console::print("\n", ' ');
    const WallTime t1 = get_wall_time();
    std::unique_ptr<SwapFile> Ta = c.forward("Forward Transform A", L"nbr_Ta.sf", A);
    std::unique_ptr<SwapFile> C;
    step(c.status, "Inverse Transform C", [&] {
        transform.pointwise_sqr(Ta.get(), 0, Ta.get(), 0, block, bytes, &c.status);
        C = c.inverse(Ta);
    });
    Console::print("\n", ' ');
    const WallTime t2 = get_wall_time();
    const uint64_t hC = c.hash("Hashing operand C", C.get(), 2 * N);
    return report(t0, t1, t2, hC, m61_mul(hA, hA));
}

bool test_swap_multiply(SwapDescriptor& swap, SwapTransform& transform, uint64_t N, void* block, uint64_t bytes) {
    TestContext c{swap, transform, N, block, bytes};
    const WallTime t0 = get_wall_time();
    std::unique_ptr<SwapFile> A = c.create(8 * N, L"nbr_A.sf");
    std::unique_ptr<SwapFile> B = c.create(8 * N, L"nbr_B.sf");
    c.generate("Generating operand A", A.get(), 0);
    c.generate("Generating operand B", B.get(), N);
    Console::print("\n", ' ');
    const uint64_t hA = c.hash("Hashing operand A", A.get(), N);
    const uint64_t hB = c.hash("Hashing operand B", B.get(), N);
    Console::print("\n", ' ');
    const WallTime t1 = get_wall_time();
    std::unique_ptr<SwapFile> Ta = c.forward("Forward Transform A", L"nbr_Ta.sf", A);
    std::unique_ptr<SwapFile> Tb = c.forward("Forward Transform B", L"nbr_Tb.sf", B);
    std::unique_ptr<SwapFile> C;
    step(c.status, "Inverse Transform C", [&] {
        transform.pointwise_mul(Ta.get(), 0, Tb.get(), 0, block, bytes, &c.status);
        Tb.reset();
        C = c.inverse(Ta);
    });
    Console::print("\n", ' ');
    const WallTime t2 = get_wall_time();
    const uint64_t hC = c.hash("Hashing operand C", C.get(), 2 * N);
    return report(t0, t1, t2, hC, m61_mul(hA, hB));
}

int32_t SwapMulTestSettings::run() {
    Console::println("\n", ' ');
    warn_insufficient_memory(memory_cap);

    Console::print("Reserving Working Memory...         ", ' ');
    TableHolder work;
    work.block = heap_alloc_or_empty(nullptr, ML, 32);
    if (ML != 0) std::memset(work.block, 0, ML);
    Console::println_u64_bytes(ML + 1048608, 'G');
    Console::apply_color('w');

    Console::print("Constructing Twiddle Tables...      ", ' ');
    TwiddleTables tables{};
    TableHolder tables_block;
    allocate_twiddle_tables(tables, tables_block, words * 128);
    update_sizes(&tables);  // the plan again, now over the tables it will run on
    Console::println_u64_bytes(memTW, 'G');
    Console::apply_color('w');

    Console::print("Allocating I/O Buffers...           ", ' ');
    if (!raid.is_valid()) {
        // The swap layer reports a configuration it cannot use when the first file is created.
        if (const char* error = raid.configure_default_path()) Console::print_error(error);
    }
    // Its files go into the swap folders: never beside a computation that writes there.
    std::vector<std::unique_ptr<FolderLock>> locks;
    if (const std::string refusal = lock_swap_folders_for_tool(raid.config, locks); !refusal.empty()) fatal_error(refusal);
    raid.allocate_buffers(nullptr);
    Console::print_u64_bytes(memIO, 'G');
    Console::apply_color('w');
    Console::println("\n", ' ');

    bool passed = true;
    if (type == 0) passed = test_swap_square(raid, *plan.transform, words, work.block, ML);
    if (type == 1) passed = test_swap_multiply(raid, *plan.transform, words, work.block, ML);
    return passed ? 0 : 1;
}
