/*
 * Times big-number multiplication in two ways and prints the results to the console. The
 * schoolbook half runs fixed operands of a few sizes through batches of products until a time
 * budget is used up. The transform half asks for a memory cap, a thread count and a time,
 * allocates one work block and the twiddle tables, then walks the prime sets. For a length it
 * picks a split of the threads into parallel instances that fits the cap, and a parallel task
 * times the products. The block is reused from length to length, so its layout follows the current
 * instance count and transform sizes.
 */
#include "testers/dev_mul_bench.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "bignum/mul1.h"
#include "runtime/console.h"
#include "runtime/heap.h"
#include "runtime/text_format.h"
#include "runtime/threads.h"
#include "testers/cubic_pattern.h"
#include "testers/rate_report.h"
#include "vst/vst_primesets.h"
#include "vst/vst_tables.h"
#include "vst/vst_transform.h"

namespace {

// Products between two clock reads, so the cost of reading the clock is spread over 10000 of them.
constexpr uint64_t kMul1Batch = 10000;
constexpr double kMul1Seconds = 4.0;
constexpr uint64_t kMul1Sizes[] = {2, 4, 8, 10, 15, 20, 30, 50, 100};

// Overloads on the pointer type let the bench_mul1 template call the routine of its own word size.
void schoolbook(uint32_t* out, const uint32_t* a, uint64_t n, const uint32_t* b) { Mul1_c32i(out, a, n, b, n); }
void schoolbook(uint64_t* out, const uint64_t* a, uint64_t n, const uint64_t* b) { Mul1_c64i(out, a, n, b, n); }

// Times the products of one instance until the benchmark time has passed; at least one runs.
class MulTimingTask : public Threads::Task {
public:
    const MulTimingInput& input;
    char* operands;
    char* packed;
    char* work;
    double seconds;
    std::vector<double> elapsed;
    std::vector<uint64_t> counts;

    // Cuts the block into three runs: G scratch areas, 2G packed operands, then G pairs of raw
    // operands. mul_timing_pass computes the same operand offset when it fills them, so the two
    // must change together.
    MulTimingTask(const MulTimingInput& in, char* block, double seconds_)
        : input(in), seconds(seconds_), elapsed(in.instances, 0.0), counts(in.instances, 0) {
        const uint64_t G = in.instances;
        work = block;
        packed = work + G * in.transform->scratch_bytes;
        operands = packed + 2 * G * in.transform->operand_bytes;
    }

    // Instances share the transform and the input but work in separate slices of the block and
    // write separate slots of the vectors, so the results need no lock.
    void run(uint64_t i) override {
        VST_Transform& t = *input.transform;
        const uint64_t w = input.words;
        void* scratch = work + i * t.scratch_bytes;
        void* P1 = packed + 2 * i * t.operand_bytes;
        void* P2 = packed + (2 * i + 1) * t.operand_bytes;
        auto* A = reinterpret_cast<uint32_t*>(operands + i * 8 * w);
        uint32_t* B = A + w;
        RateReport clock(nullptr, seconds);
        do {
            t.forward(P1, A, w, scratch);
            t.forward(P2, B, w, scratch);
            // The 2w product words go over A and B, so later rounds multiply the halves of the
            // previous product and the pattern serves only the first.
            t.inverse_fmul(P1, P2, A, 0, 2 * w, scratch);
            ++clock.count;
        } while (clock.time_left());
        elapsed[i] = clock.elapsed();
        counts[i] = clock.count;
    }
};

void println_insufficient() { Console::println("Insufficient Memory", ' '); }

uint64_t instance_bytes(const VST_Transform& t, uint64_t words) {
    return t.scratch_bytes + 2 * t.operand_bytes + 8 * words;
}

// One prime set's levels from the smallest up, until one does not fit (a larger one would not either).
void time_prime_set(MulTimingBuffers& b, const VST_PrimeSet& set) {
    for (uint64_t L = set.block_shift + 4; L <= set.max_log2; ++L) {
        const vst_length_t length{int64_t(set.count), int64_t(set.odd), int64_t(L),
                                  vst_row_bits(int64_t(set.count), int64_t(set.odd), int64_t(L))};
        Console::print("f = ", ' ');
        Console::print_i64_align_right(2, length.k, ' ');
        Console::print(" | m = ", ' ');
        Console::print_i64_align_right(2, length.odd, ' ');
        Console::print(" | k = ", ' ');
        Console::print_i64_align_right(2, length.L, ' ');
        Console::print(" | ", ' ');
        // Two operands of 32w bits give a product of 64w bits, so w = bits / 64 keeps it within
        // the length.
        const uint64_t w = uint64_t(length.bits) / 64;
        // Starts with one thread per instance, the split with the most instances; later splits
        // trade instances for threads.
        MulTimingSplit split{b.threads, 1};
        for (;;) {
            const VST_Transform probe(length, split.threads_each, nullptr);
            if (split.instances * instance_bytes(probe, w) <= b.memory) break;
            // One instance is the last split to try, so the whole prime set ends here, not just
            // this level.
            if (split.instances == 1) return println_insufficient();
            split = next_mul_timing_split(split, b.threads);
        }
        VST_Transform timed(length, split.threads_each, b.tables);
        const MulTimingInput input{&timed, split.instances, w, instance_bytes(timed, w),
                                   split.instances * instance_bytes(timed, w)};
        if (input.total_bytes > b.memory) return println_insufficient();
        const double t = mul_timing_pass(input, b.work.block, b.seconds);
        Console::print("cbitlen = ", ' ');
        Console::print_i64_grouped_align_right(17, length.bits, ' ');
        Console::print(" | tds/inst = ", ' ');
        Console::print_i64_align_right(2, int64_t(split.threads_each), ' ');
        Console::print("/", ' ');
        Console::print_i64_align_right(2, int64_t(split.instances), ' ');
        Console::print(" | secs = ", ' ');
        Console::println_f64(6, ' ', t);
        if (t < 0) return println_insufficient();
    }
}

}  // namespace

template <int Bits>
void bench_mul1(uint64_t n) {
    using Word = std::conditional_t<Bits == 32, uint32_t, uint64_t>;
    Console::print("        bench_mul1<", ' ');
    Console::print_i64_align_right(2, Bits, ' ');
    Console::print(">(", ' ');
    Console::print_i64_grouped_align_right(5, int64_t(n), ' ');
    Console::print("):  ", ' ');
    TableHolder product, first, second;
    product.block = heap_alloc_or_empty(nullptr, 2 * n * sizeof(Word), 8);
    first.block = heap_alloc_or_empty(nullptr, n * sizeof(Word), 8);
    second.block = heap_alloc_or_empty(nullptr, n * sizeof(Word), 8);
    auto* out = static_cast<Word*>(product.block);
    auto* a = static_cast<Word*>(first.block);
    auto* b = static_cast<Word*>(second.block);
    fill_cubic_pattern(a, n, 0);
    fill_cubic_pattern(b, n, n);
    RateReport report("Multiplies / sec", kMul1Seconds);
    do {
        for (uint64_t r = 0; r < kMul1Batch; ++r) schoolbook(out, a, n, b);
        report.count += kMul1Batch;
    } while (report.time_left());
}

// The template body is in this file, so other files can link only to these two widths.
template void bench_mul1<32>(uint64_t n);
template void bench_mul1<64>(uint64_t n);

void bench_mul1_all() {
    for (uint64_t n : kMul1Sizes) bench_mul1<32>(n);
    for (uint64_t n : kMul1Sizes) bench_mul1<64>(n);
}

double mul_timing_pass(const MulTimingInput& input, void* block, double seconds) {
    const uint64_t G = input.instances;
    char* operands = static_cast<char*>(block) + G * (input.transform->scratch_bytes +
                                                      2 * input.transform->operand_bytes);
    fill_cubic_pattern(reinterpret_cast<uint32_t*>(operands), 2 * G * input.words, 0);
    MulTimingTask task(input, static_cast<char*>(block), seconds);
    Threads::parallel_run(task, 0, G, 0);
    double time = 0;
    uint64_t count = 0;
    for (uint64_t i = 0; i < G; ++i) {
        time += task.elapsed[i];
        count += task.counts[i];
    }
    // Mean time of an instance over the products of all: 4 instances of 2 seconds with 10 products
    // each give 8 / 4 / 40 = 0.05 seconds.
    return time / double(G) / double(count);
}

// Keeps G x H at or above the thread count: halving an odd G rounds down, and one instance is
// added back if the product falls short. For 6 threads the splits (G, H) are (6, 1), (3, 2), (2,
// 4), (1, 8).
MulTimingSplit next_mul_timing_split(MulTimingSplit split, uint64_t threads) {
    split.threads_each *= 2;
    split.instances /= 2;
    if (split.threads_each * split.instances < threads) split.instances += 1;
    return split;
}

void vst_mul_timing_tool() {
    MulTimingBuffers b;
    Console::println("\n\nPlease Select a Memory Cap:\n", ' ');
    Console::println("Enter a memory limit: (e.g. 768MB, 2.5GB, etc...)", ' ');
    b.memory = Console::prompt_size("Bytes: ", 'T');
    Console::print("\n", ' ');
    b.threads = Console::prompt_integer_in_range("Threads: ", 1, ~uint64_t(0), 'T');
    Console::print("\n", ' ');
    b.seconds = double(Console::prompt_integer_in_range("Benchmark time (in seconds): ", 0, ~uint64_t(0), 'T'));
    Console::print("\n", ' ');
    if (b.memory != 0) {
        b.work.block = heap_alloc(nullptr, b.memory, 32);
        // Touches the whole block up front, so first-use page faults don't fall into the timed
        // products.
        std::memset(b.work.block, 0, b.memory);
    }
    b.twiddles.block = heap_alloc_or_empty(nullptr, twiddle_tables_bytes(~uint64_t(0)), 32);
    build_twiddle_tables(b.tables_record, static_cast<char*>(b.twiddles.block), ~uint64_t(0));
    b.tables = &b.tables_record;
    const VST_PrimeSet* sets[vst_primeset_slots];
    int count = 0;
    vst_list_prime_sets(vst_global_sizing_sets(), sets, count);
    for (int s = 0; s < count; ++s) time_prime_set(b, *sets[s]);
}
