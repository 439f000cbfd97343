/*
 * Measures disk transfers and an out-of-core VST multiplication running side by side. A search
 * picks the length whose plan needs the most work memory; the benchmark then builds that plan's
 * tables and splits the caller's block into work areas. In each of two cycles a worker thread
 * multiplies one pair of buffers while the calling thread moves the other pair to and from swap
 * files. The sizing functions and the benchmark must get the same memory and thread count, because
 * the plan depends on both.
 */
#include "testers/vst_streaming.h"

#include <cstring>
#include <exception>
#include <memory>

#include "bignum/fpb.h"
#include "runtime/clock.h"
#include "runtime/exception.h"
#include "runtime/heap.h"
#include "runtime/status_line.h"
#include "runtime/table_holder.h"
#include "runtime/threads.h"
#include "storage/swap_space.h"
#include "vst/vst_lengths.h"
#include "vst/vst_swap_ops.h"
#include "vst/vst_swap_transform.h"
#include "vst/vst_tables.h"

namespace {

// The computation side of one cycle, timed on its own thread.
class StreamingTask : public nmp::Threads::Task {
public:
    // The context is kept by reference, so it must outlive the task.
    StreamingTask(const VST_PrimeSet* set, uint64_t levels, uint64_t threads, VST_PassContext& context)
        : ops_(set), levels_(levels), threads_(threads), context_(context) {}

    // The calling thread sets X and Y before each start and reads seconds after the join, so these
    // fields need no lock.
    void* X = nullptr;
    void* Y = nullptr;
    double seconds = 0;

    void run(uint64_t) override {
        const WallTime t0 = get_wall_time();
        ops_.mul_blocks(levels_, 1, X, Y, nullptr, threads_, &context_);
        seconds = seconds_between(get_wall_time(), t0);
    }

private:
    VST_SwapPassOps ops_;
    uint64_t levels_, threads_;
    VST_PassContext& context_;
};

// The plan of one length, or none for a length too short to go out of core.
bool plan_work_bytes(uint64_t bits, uint64_t memory, uint64_t threads, uint64_t& work) {
    vst_length_t len;
    vst_find_length(len, bits);
    // A length without an out-of-core plan shows itself by the constructor's exception; work then
    // keeps its old value.
    try {
        work = VST_SwapTransform(len, memory, 0, threads, nullptr).work_bytes;
        return true;
    } catch (const nmp::InvalidTransformParametersException&) {
        return false;
    }
}

}  // namespace

uint64_t vst_streaming_length(uint64_t memory, uint64_t threads) {
    // From 1024 the first step is 1024 / 256 = 4; below 256 the step would be 0 and the search
    // would not advance.
    uint64_t best = 0, kept = 1024;
    // Stopping at the last row instead of asking past it keeps the length search's refusal off the screen.
    for (uint64_t d = 1024; d <= vst_max_bits; d += d / 256) {
        uint64_t work = 0;
        if (!plan_work_bytes(d, memory, threads, work)) {
            // Refusals before the first workable length are skipped, but one after it ends the
            // search.
            if (best != 0) break;
            continue;
        }
        // The strict comparison keeps the smallest length among equals. If no length has a plan,
        // 1024 is returned.
        if (work > best) {
            best = work;
            kept = d;
        }
    }
    return kept;
}

uint64_t vst_streaming_bytes(uint64_t memory, uint64_t threads) {
    vst_length_t len;
    vst_find_length(len, vst_streaming_length(memory, threads));
    // Only a size is read from this plan, so it is built without tables.
    return VST_SwapTransform(len, memory, 0, threads, nullptr).pointwise_min_bytes();
}

uint64_t vst_streaming_memory(uint64_t memory, uint64_t threads) {
    // The plan follows the memory, so a raise may choose a longer length that needs more again. Each
    // raise is at most the largest fixed area of any length (which fits every plan), so this ends.
    for (uint64_t need = vst_streaming_bytes(memory, threads); need > memory;
         need = vst_streaming_bytes(memory, threads))
        memory = need;
    // A memory that already fits comes back unchanged.
    return memory;
}

void vst_streaming_benchmark(vst_streaming_result_t& result, SwapDescriptor& descriptor, void* block,
                             uint64_t memory, uint64_t threads, StatusLine* status) {
    const uint64_t kept = vst_streaming_length(memory, threads);
    VST_TableBuilder builder;
    builder.reserve(kept);
    TableHolder tables_block;
    tables_block.block = heap_alloc_or_empty(nullptr, builder.total_bytes, 32);
    builder.build(static_cast<char*>(tables_block.block));
    TwiddleTables tables{};
    tables.vst_sets = static_cast<VST_PrimeSet*>(tables_block.block);

    vst_length_t len;
    vst_find_length(len, kept);
    const VST_SwapTransform plan(len, memory, 0, threads, &tables);
    // Checked before the block is divided, since the areas below follow the plan's sizes and not
    // the memory given.
    if (memory < plan.pointwise_min_bytes()) raise_work_buffer_too_small(memory, plan.pointwise_min_bytes());

    // row work | residue rows | four residue blocks
    char* base = static_cast<char*>(block);
    char* rows = base + plan.row_work_bytes;
    VST_PassContext context;
    // The residue rows are passed twice, as integers and as doubles, at the same address.
    context.work = vst_work_t{reinterpret_cast<double*>(base), reinterpret_cast<uint64_t*>(rows),
                              reinterpret_cast<double*>(rows), plan.threads};
    vst_streaming_run(result, plan.set, plan.set->packed_block_bytes, descriptor, plan.memory_levels,
                      rows + plan.twiddle_row_bytes, threads, status, context);
}

void vst_streaming_run(vst_streaming_result_t& result, const VST_PrimeSet* set, uint64_t packed_bytes,
                       SwapDescriptor& descriptor, uint64_t levels, char* area, uint64_t threads, StatusLine* status,
                       VST_PassContext& context) {
    // One residue block is 2^levels packed blocks.
    const uint64_t a = packed_bytes << levels;
    char* B[4] = {area, area + a, area + 2 * a, area + 3 * a};
    std::memset(area, 0, 4 * a);
    // Three blocks are enough for two cycles: cycle 0 writes block 0 and reads block 1, cycle 1
    // writes block 1 and reads block 2. Both files are filled with zeros first, so each read finds
    // written data.
    std::unique_ptr<SwapFile> A = descriptor.create_file(3 * a, nullptr);
    std::unique_ptr<SwapFile> Bf = descriptor.create_file(3 * a, nullptr);
    {
        StatusScope prep(status);
        prep.push("Preparing... ", 'W', kRedrawNow);
        for (uint64_t i = 0; i < 3; i++) {
            StatusScope step(status);
            step.push_percent(int64_t(i), 2, 'G', kRedrawWhenDue);
            A->write(i * a, a, B[0]);
            Bf->write(i * a, a, B[0]);
        }
    }
    StreamingTask task(set, levels, threads, context);
    char *X0 = B[0], *X1 = B[1], *Y0 = B[2], *Y1 = B[3];
    uint64_t o = 0;
    for (int64_t j = 0; j < 2; j++) {
        StatusScope step(status);
        step.push_percent(j, 2, 'G', kRedrawWhenDue);
        task.X = Y0;
        task.Y = Y1;
        nmp::Threads::Thread worker;
        worker.start(0, &task, 0);
        const WallTime t0 = get_wall_time();
        // X0 must go out before the next read overwrites it.
        A->write(o, a, X0);
        A->read(o + a, a, X0);
        Bf->read(o + a, a, X1);
        result.disk_seconds += seconds_between(get_wall_time(), t0);
        worker.join();
        // An exception from the worker is passed on here, after the join and before its time is
        // counted.
        if (worker.error) std::rethrow_exception(worker.error);
        result.compute_seconds += task.seconds;
        o += a;
        // Only pointers change places: the blocks just read go to the worker, and the pair it has
        // finished with goes to the disk side.
        std::swap(X0, Y0);
        std::swap(X1, Y1);
    }
    // Three transfers of a bytes in each of two cycles; the preparing writes are neither counted
    // nor timed.
    result.bytes = 6 * a;
    Bf.reset();
    A.reset();
}
