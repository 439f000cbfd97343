// The swap-mode conversion plan and the sizes of the swap-mode conversion and verification.
#include "radix/cbr_plan_swap.h"

#include <algorithm>

#include "runtime/build_values.h"
#include "runtime/exception.h"
#include "storage/swap_space.h"

// Plans a swap-mode conversion: how many lower levels run in memory, which transform each upper
// level uses on swap, and how much memory and swap space the whole needs. CBR_plan_init_S first
// plans the full depth in memory, then lowers the in-memory depth until a subtree fits the cap,
// and extends the power lengths upwards for the levels left over. The size queries run the same
// code with null tables. Transform objects live inside their holders, so reset() runs the
// destructor by hand and clears the pointer; it must be called before another transform is built
// in the same holder.
void CbrSwapTransform::reset() {
    if (holder.transform != nullptr) holder.transform->~SwapTransform();
    holder.transform = nullptr;
}

CBRv2_swap_ap_t::CBRv2_swap_ap_t() : mem{} {}

CBRv2_swap_ap_t::~CBRv2_swap_ap_t() { release_files(); }

// Reset pointers are empty, so a second call, such as the destructor's after an explicit release,
// does nothing.
void CBRv2_swap_ap_t::release_files() {
    for (int i = 63; i >= 0; i--) level_files[i].reset();
    table_file.reset();
}

uint64_t cbr_swap_fixed_bytes() {
    const uint64_t plan = (sizeof(CBRv2_swap_ap_t) + 63) / 64 * 64;
    // The leading 64 bytes let the plan start on a 64-byte boundary wherever the caller's memory
    // begins; one slot is kept for each of the 64 possible levels.
    return 64 + plan + 64 * kCbrSlotBytes;
}

uint64_t cbr_fork_slack(const CBRv2_ap_t& mem) {
    return uint64_t(mem.thread_depth + 1) * nb::this_build().alignment;
}

uint64_t cbr_subtree_bytes(const CBRv2_ap_t& mem, uint64_t n) {
    const uint64_t slack = cbr_fork_slack(mem);
    // This sum mirrors the layout in subtree(); the last term is the output buffer of n words.
    return mem.table_off[mem.levels] + mem.input_bytes + mem.operand_bytes + slack + mem.scratch_bytes + slack +
           8 * n;
}

namespace {

[[noreturn]] void raise_plan_failure() {
    nm_exception e;
    e.code = -3;
    e.message = "Radix conversion: the radix must be at least 2.";
    e.raise_mode = RAISE_PRINT_THROW;
    e.throw_copy();
}

// The in-memory power table, the transform scratch and the square of the top in-memory power, which the
// first swap level is made from.
uint64_t power_table_bytes(const CBRv2_ap_t& mem) {
    const int k = mem.levels;
    return mem.table_off[k] + mem.scratch_bytes + 8 * (2 * mem.pow_len[k - 1] + 2);
}

}  // namespace

void CBR_plan_init_S(CBRv2_swap_ap_t* sp, const TwiddleTables* tables, uint64_t radix, uint64_t n, uint64_t cap,
                     uint64_t min_io, uint64_t threads) {
    sp->release_files();
    for (CbrSwapTransform& t : sp->transforms) t.reset();
    sp->min_io = min_io;
    CBRv2_ap_t& mem = sp->mem;
    if (CBR_plan_init(&mem, tables, radix, n, threads, threads) != 0) raise_plan_failure();
    const int L = mem.levels;
    sp->total_levels = L;
    uint64_t need = cbr_subtree_bytes(mem, n);
    int k = L;
    // Four levels are the least kept in memory, even if they exceed the cap. memory_bytes then
    // stays above the cap, and CBR_convert_S refuses to run.
    if (need > cap && L > 4) {
        // b << k radix words make a plan of exactly k levels with the same base power.
        const uint64_t b = mem.base_count;
        for (k = L - 1;; k--) {
            // Each try overwrites mem, including its levels, which is why the full depth was saved
            // in total_levels first. For b = 13 and k = 5 the plan is made for 416 digits, which
            // halve five times back to 13.
            CBR_plan_init(&mem, tables, radix, b << k, threads, threads);
            need = cbr_subtree_bytes(mem, b << k);
            if (need <= cap || k == 4) break;
        }
    }
    sp->mem_levels = k;
    sp->mem_table_bytes = mem.table_off[k];
    uint64_t table_total = sp->mem_table_bytes, largest = 0;
    if (k < L) need = std::max(need, power_table_bytes(mem));
    const uint64_t b = mem.base_count;
    // This carries on the doubling that the in-memory plan stopped at level k - 1, so that power
    // lengths and zero words follow one rule across both kinds of level.
    uint64_t zero_bits = mem.radix_tz * b << k;
    for (int i = k; i < L; i++) {
        const uint64_t t = uint64_t(double(b << i) * mem.words_per_digit) + 4;
        const uint64_t u = zero_bits / 64;
        mem.pow_len[i] = t;
        mem.zero_words[i] = u;
        mem.prod_len[i] = 2 * t - u;
        zero_bits *= 2;
        CbrSwapTransform& tr = sp->transforms[i];
        // The swap levels run one product at a time on the calling thread: each gets every thread.
        conv_get_swap_transform_c64i(tr.holder, mem.prod_len[i], cap, min_io, threads, tables);
        const uint64_t file = cbr_up(tr->operand_bytes);
        table_total += file;
        largest = std::max(largest, file);
        // Swap-level products run one after another in the same area, so the largest one counts
        // and not their sum.
        need = std::max(need, cbr_up(tr->work_bytes));
    }
    const int s = mem.split_level;
    // The shift uses the full depth L, not the in-memory depth, since this file holds the input of
    // the whole conversion. It is never smaller than one subtree's input buffer.
    sp->scratch_file_bytes = std::max(mem.task_words * 8 << (L - s), mem.input_bytes);
    sp->tables_bytes = table_total;
    sp->max_level_file_bytes = largest;
    sp->memory_bytes = need;
    sp->swap_bytes = sp->scratch_file_bytes + sp->mem_table_bytes + sp->tables_bytes + sp->max_level_file_bytes;
}

int CBR_convert_bytes_S(uint64_t radix, uint64_t n, uint64_t memory, uint64_t min_io, uint64_t threads,
                        uint64_t* memory_bytes, uint64_t* swap_bytes) {
    const uint64_t fixed = cbr_swap_fixed_bytes();
    auto plan = std::make_unique<CBRv2_swap_ap_t>();
    // Memory that does not exceed the fixed part counts as a cap of 0. The plan then falls back to
    // its smallest in-memory depth, and the caller learns what that needs.
    CBR_plan_init_S(plan.get(), nullptr, radix, n, memory > fixed ? memory - fixed : 0, min_io, threads);
    *memory_bytes = plan->memory_bytes + fixed;
    *swap_bytes = plan->swap_bytes;
    return 0;
}

int CBR_verify_sizes_S(const TwiddleTables* tables, uint64_t radix, uint64_t n, uint64_t memory, uint64_t min_io,
                       uint64_t threads, CbrSwapTransform& transform, uint64_t* index, uint64_t* memory_need,
                       uint64_t* operand_swap_bytes) {
    *index = cbr_verify_index(radix, n);
    const uint64_t t = uint64_t(double(n) * (cbr_log2(radix) - double(cbr_trailing_zeros(radix))) / 64);
    // The transform built next stays in the caller's object for use in the product, so an earlier
    // one there is destroyed first.
    transform.reset();
    conv_get_swap_transform_c64i(transform.holder, *index + t + 4, memory, min_io, threads, tables);
    *memory_need = transform->work_bytes;
    *operand_swap_bytes = transform->operand_bytes;
    return 0;
}

int CBR_verify_sizes_S(uint64_t radix, uint64_t n, uint64_t memory, uint64_t min_io, uint64_t threads, uint64_t* index,
                       uint64_t* memory_need, uint64_t* operand_swap_bytes) {
    CbrSwapTransform transform;
    return CBR_verify_sizes_S(nullptr, radix, n, memory, min_io, threads, transform, index, memory_need,
                              operand_swap_bytes);
}
