// Swap-mode conversion: the power table on swap, the recursion over swap levels, in-memory subtrees.
#include "radix/cbr_convert_swap.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "radix/cbr_convert.h"
#include "runtime/status_line.h"
#include "storage/swap_space.h"

// Converts a binary fraction in one swap file into radix R words in another. CBR_convert_S builds
// the plan in the caller's memory, writes the power files, copies x to a scratch file and starts a
// recursion that splits on swap and hands smaller pieces to an in-memory run. These steps take
// turns on one working area, each overwriting what the last one left; `loaded` tells the in-memory
// run whether it must read the power table again. in_off and out_off mark the end of a number,
// whose top word comes last. Fewer than 16 digits bypass all of this.
CbrSwapHook cbr_swap_hook = nullptr;

namespace {

uint64_t read_word(SwapFile* file, uint64_t offset) {
    uint64_t w = 0;
    file->read(offset, 8, &w);
    return w;
}

std::wstring level_file_name(int level) {
    wchar_t name[32];
    std::swprintf(name, 32, L"nbr_CBR_table_%02d.sf", level);
    return name;
}

// The level's file: the forward transform, by the level's transform (made with the plan), of the power's
// l words at `offset` of the power file.
void make_level(SwapDescriptor* d, CBRv2_swap_ap_t* plan, int level, SwapFile* power, uint64_t offset, uint64_t l,
                char* area, uint64_t bytes, StatusLine* status) {
    const CbrSwapTransform& tr = plan->transforms[level];
    // The old file is dropped first, so that two files of the same name do not exist at once.
    plan->level_files[level].reset();
    plan->level_files[level] = d->create_file(tr->operand_bytes, level_file_name(level).c_str());
    tr->forward_c64i(plan->level_files[level].get(), 0, power, offset, l, area, bytes, status);
}

// Fewer than 16 digits: one leaf over the top n + 2 words of x.
void convert_small(uint64_t R, SwapFile* out_file, uint64_t out_off, uint64_t n, uint64_t* next_word,
                   SwapFile* in_file, uint64_t in_off, uint64_t in_len) {
    uint64_t x[17] = {}, out[16] = {};
    // n is at most 15 here, so k is at most 17 and fits x. With n = 5 and in_len = 100, the 7
    // words below in_off land in x[10] to x[16].
    const uint64_t k = std::min(n + 2, in_len);
    if (k != 0) in_file->read(in_off - 8 * k, 8 * k, x + 17 - k);
    cbr_leaf(R, out + n, n, next_word, x + 17, k);
    if (n != 0) out_file->write(out_off - 8 * n, 8 * n, out);
}

// x's fraction words, top first, into the top of the scratch file, zeros below them.
void load_input(SwapFile* scratch, SwapFile* in_file, uint64_t in_off, uint64_t in_len, uint64_t* area,
                uint64_t area_words, StatusLine* status) {
    const uint64_t words = scratch->size / 8;
    const uint64_t chunks = words / area_words + 1;
    // Both numbers are walked from the top down. With 10 scratch words, an area of 4 and in_len =
    // 5, the chunks are 4 words of x, then 1 word of x above 3 zeros, then 2 zeros. Words of x
    // that do not fit the scratch file are not read.
    uint64_t pos = words, left = in_len, from = in_off;
    for (uint64_t j = 0; pos > 0; j++) {
        StatusScope scope(status);
        scope.push_progress(int64_t(j), int64_t(chunks), 'G', kRedrawWhenDue);
        const uint64_t c = std::min(area_words, pos);
        const uint64_t f = std::min(c, left);
        std::memset(area, 0, 8 * (c - f));
        if (f != 0) in_file->read(from - 8 * f, 8 * f, area + (c - f));
        left -= f;
        from -= 8 * f;
        pos -= c;
        scratch->write(8 * pos, 8 * c, area);
    }
}

// The in-memory subtree of one swap-level split's half.
int subtree(CBRv2_swap_ap_t* plan, const TwiddleTables* tables, SwapFile* out_file, uint64_t out_off, uint64_t n,
            uint64_t* next_word, SwapFile* in_file, uint64_t in_off, int level, uint32_t& loaded, char* area,
            uint64_t bytes, StatusLine* status) {
    const CBRv2_ap_t& mem = plan->mem;
    StatusScope scope(status);
    scope.push(":", 'T', kRedrawNone);
    // The regions below are cut in the order in which cbr_subtree_bytes adds them up; a change to
    // either must be made in both.
    if (cbr_subtree_bytes(mem, n) > bytes) return kCbrHashMismatch;
    const uint64_t slack = cbr_fork_slack(mem);
    char* table = area;
    auto* input = reinterpret_cast<uint64_t*>(table + plan->mem_table_bytes);
    char* operand_area = reinterpret_cast<char*>(input) + mem.input_bytes;
    char* work_area = operand_area + mem.operand_bytes + slack;
    auto* out = reinterpret_cast<uint64_t*>(work_area + mem.scratch_bytes + slack);
    {
        StatusScope load(status);
        load.push(" Loading...", 'Y', kRedrawWhenDue);
        // The table outlives the subtree, so neighbouring subtrees share one read until a
        // swap-level product clears the flag.
        if (!loaded) {
            plan->table_file->read(0, plan->mem_table_bytes, table);
            loaded = 1;
        }
    }
    // Below the scratch file's start the input reads as zeros (only a tail shorter than the buffer).
    const uint64_t in_bytes = mem.input_bytes, have = std::min(in_bytes, in_off);
    std::memset(input, 0, in_bytes - have);
    if (have != 0) in_file->read(in_off - have, have, reinterpret_cast<char*>(input) + (in_bytes - have));
    const int r = nmq_CBRv2_ci_btrf_T(tables, &mem, table, out + n, n, next_word, input + in_bytes / 8, level,
                                      operand_area, work_area, status);
    // On failure these n words of the output file are left unwritten.
    if (r != 0) return r;
    StatusScope store(status);
    store.push(" Storing...", 'Y', kRedrawWhenDue);
    out_file->write(out_off - 8 * n, 8 * n, out);
    return 0;
}

}  // namespace

void cbr_repair_file(SwapFile* out, uint64_t out_off, uint64_t f, uint64_t R, int dir, uint64_t* area,
                     uint64_t area_words) {
    uint64_t pos = out_off - 8 * f, left = f, chunk = 2;
    while (left > 0) {
        // With f = 20 and a large area the chunks are 2, 4, 8 and the 6 that remain: a short carry
        // costs one small read, a long one few reads. The area limit is raised to one word so that
        // the loop advances.
        const uint64_t c = std::min({chunk, std::max<uint64_t>(area_words, 1), left});
        out->read(pos, 8 * c, area);
        // If the carry does not stop, the next chunk takes the same single unit at its own lowest
        // word.
        const bool stopped = cbr_repair_words(area, c, R, dir);
        out->write(pos, 8 * c, area);
        if (stopped) return;
        pos += 8 * c;
        left -= c;
        chunk *= 2;
    }
}

int CBR_power_table_S(SwapDescriptor* d, const TwiddleTables* tables, CBRv2_swap_ap_t* plan, char* area,
                      uint64_t bytes, StatusLine* status) {
    CBRv2_ap_t& mem = plan->mem;
    const int c = plan->mem_levels, L = plan->total_levels;
    const uint64_t I = plan->mem_table_bytes;
    char* table = area;
    char* scratch = area + I;
    auto* work = reinterpret_cast<uint64_t*>(scratch + mem.scratch_bytes);
    uint64_t l = 0;
    const int r = CBR_power_table_B(tables, &mem, table, &l, work, scratch, status);
    if (r != 0) return r;
    plan->table_file.reset();
    plan->table_file = d->create_file(I, L"nbr_CBR_table_M.sf");
    // subtree() reads the table from this file even when no level is on swap, because the
    // conversion starts with `loaded` at 0 and load_input overwrites the area.
    plan->table_file->write(0, I, table);
    if (c == L) return 0;
    uint64_t zeros = mem.zero_words[c - 1];
    {
        // The first swap level's power: the square of the top in-memory one, in memory (the table in the
        // working area is consumed; its copy is on swap).
        l *= 2;
        zeros *= 2;
        StatusScope scope(status);
        scope.push_count(cbr_digits_of_words(double(l)), 'Y', kRedrawNone);
        scope.push("  ", 'Y', kRedrawWhenDue);
        alignas(64) unsigned char slot[kCbrSlotBytes];
        ConvolutionTransform* B = conv_get_transform_c64i(slot, mem.prod_len[c - 1], mem.product_threads, tables);
        const uint64_t* start = cbr_square_power(B, table + mem.table_off[c - 1], work, l, zeros, scratch);
        // The plan derived its count of zero words from the radix alone, so a difference means
        // that the computed power is wrong.
        if (zeros != mem.zero_words[c]) return kCbrPowerTableFault;
        std::unique_ptr<SwapFile> power = d->create_file(8 * l, L"nbr_CBR_power.sf");
        power->write(0, 8 * l, start);
        make_level(d, plan, c, power.get(), 0, l, area, bytes, status);
    }
    for (int i = c + 1; i < L; i++) {
        l *= 2;
        zeros *= 2;
        StatusScope scope(status);
        scope.push_count(cbr_digits_of_words(double(l)), 'Y', kRedrawNone);
        scope.push("  ", 'Y', kRedrawWhenDue);
        SwapTransform* prev = plan->transforms[i - 1].get();
        std::unique_ptr<SwapFile> power = d->create_file(8 * l, L"nbr_CBR_power.sf");
        {
            // The square needs its own file because the conversion still uses level i - 1's
            // transform. The inner block frees it before make_level creates the next level file,
            // which keeps less swap space in use at once.
            std::unique_ptr<SwapFile> fsqr = d->create_file(prev->operand_bytes, L"nbr_CBR_power_fsqr.sf");
            prev->pointwise_sqr(fsqr.get(), 0, plan->level_files[i - 1].get(), 0, area, bytes, status);
            prev->inverse_c64i(fsqr.get(), 0, power.get(), 0, 0, l, area, bytes, status);
        }
        if (cbr_swap_hook != nullptr) cbr_swap_hook(CbrSwapStage::kPowerSquare, power.get(), 0, l);
        // The square of an m-word number has 2m or 2m - 1 words, so at most one top word is zero.
        // It is tested while l still matches the file's length.
        if (read_word(power.get(), 8 * (l - 1)) == 0) l--;
        uint64_t offset = 0;
        // Doubling the zero bits can complete one more zero word: 100 zero bits hold 1 whole word
        // and 200 hold 3, which is twice 1 plus this one. The offset skips it without moving any
        // data.
        if (read_word(power.get(), 0) == 0) {
            zeros++;
            l--;
            offset = 8;
        }
        if (zeros != mem.zero_words[i]) return kCbrPowerTableFault;
        make_level(d, plan, i, power.get(), offset, l, area, bytes, status);
    }
    return 0;
}

int nmd_CBRv2_ci_btrf_S(SwapDescriptor* d, const TwiddleTables* tables, CBRv2_swap_ap_t* plan, SwapFile* out_file,
                        uint64_t out_off, uint64_t n, uint64_t* next_word, SwapFile* in_file, uint64_t in_off,
                        int level, uint32_t& loaded, char* area, uint64_t bytes, StatusLine* status) {
    const CBRv2_ap_t& mem = plan->mem;
    level = cbr_lower_level(&mem, n, level);
    const int g = level - 1;
    // Powers below mem_levels exist only in the in-memory table. Past this point g >= mem_levels
    // >= split_level, so the shift that gives E is not negative.
    if (g < plan->mem_levels)
        return subtree(plan, tables, out_file, out_off, n, next_word, in_file, in_off, level, loaded, area, bytes,
                       status);
    const uint64_t f = mem.base_count << g, t = mem.pow_len[g], u = mem.zero_words[g];
    const uint64_t E = in_off - 8 * (mem.task_words << (g - mem.split_level));
    {
        StatusScope scope(status);
        scope.push("-  ", 'G', kRedrawNone);
        scope.push_count(cbr_digits_of_words(double(mem.prod_len[g] >> 1)), 'Y', kRedrawNone);
        scope.push("  ", 'G', kRedrawWhenDue);
        // The product takes the whole working area: the in-memory table must be read again afterwards.
        loaded = 0;
        // The product comes before both halves: it reads x's words below in_off, and the high
        // half's own splits later write their products into that stretch.
        SwapTransform* tr = plan->transforms[g].get();
        std::unique_ptr<SwapFile> Ta = d->create_file(tr->operand_bytes, L"nbr_Ta.sf");
        // The stored power lacks its u zero words, and x's top u words would add only integers to
        // the product, so they are left out. With t = 10 and u = 2, 18 words starting 20 words
        // below in_off are transformed; product words 8 to 17 are the top 10 words of the fraction
        // of x R^f and go just below E.
        tr->forward_c64i(Ta.get(), 0, in_file, in_off - 16 * t, 2 * t - u, area, bytes, status);
        tr->pointwise_mul(Ta.get(), 0, plan->level_files[g].get(), 0, area, bytes, status);
        tr->inverse_c64i(Ta.get(), 0, in_file, E - 8 * t, t - u, 2 * t - u, area, bytes, status);
        if (cbr_swap_hook != nullptr) cbr_swap_hook(CbrSwapStage::kMiddleProduct, in_file, E - 8 * t, t);
    }
    int r;
    {
        StatusScope half(status);
        half.push("1", 'G', kRedrawWhenDue);
        // The low half ends the digit string, so the caller's next_word belongs to it; the high
        // half's next word goes to A for the check below.
        r = nmd_CBRv2_ci_btrf_S(d, tables, plan, out_file, out_off - 8 * f, n - f, next_word, in_file, E, g, loaded,
                                area, bytes, status);
    }
    if (r != 0) return r;
    uint64_t A = 0;
    {
        StatusScope half(status);
        half.push("0", 'G', kRedrawWhenDue);
        r = nmd_CBRv2_ci_btrf_S(d, tables, plan, out_file, out_off, f, &A, in_file, in_off, g, loaded, area, bytes,
                                status);
    }
    if (r != 0) return r;
    // Ep and A are the same digit, the one right after the high half's f words, computed once from
    // each half's input. A carry or borrow between them is settled in the high half; the low half
    // stays as it is.
    const uint64_t Ep = read_word(out_file, out_off - 8 * f - 8);
    const uint64_t R = mem.radix;
    switch (cbr_overlap(A, Ep, R)) {
        case CbrOverlap::kAgree: return 0;
        case CbrOverlap::kCarry:
            cbr_repair_file(out_file, out_off, f, R, 1, reinterpret_cast<uint64_t*>(area), bytes / 8);
            return 0;
        case CbrOverlap::kBorrow:
            cbr_repair_file(out_file, out_off, f, R, -1, reinterpret_cast<uint64_t*>(area), bytes / 8);
            return 0;
        case CbrOverlap::kMismatch: break;
    }
    return cbr_overlap_mismatch("nmd_CBRv2_ci_btrf_S(): Overlap Mismatch", n, Ep, A);
}

int CBR_convert_S(SwapDescriptor* d, const TwiddleTables* tables, uint64_t R, SwapFile* out_file, uint64_t out_off,
                  uint64_t n, uint64_t* next_word, SwapFile* in_file, uint64_t in_off, uint64_t in_len, void* memory,
                  uint64_t bytes, uint64_t threads, StatusLine* status) {
    const uint64_t fixed = cbr_swap_fixed_bytes();
    if (memory == nullptr || bytes < fixed) return kCbrHashMismatch;
    char* base = static_cast<char*>(memory);
    char* area = base + fixed;
    const uint64_t area_bytes = bytes - fixed;
    // The plan lives at the head of the memory; its destruction releases every file it owns.
    char* at = base + (64 - reinterpret_cast<uintptr_t>(base) % 64) % 64;
    // The plan is built by placement new in memory the caller owns, so only its destructor runs
    // and no memory is freed. The holder makes that happen on each return and on a throw.
    struct PlanHolder {
        CBRv2_swap_ap_t* p;
        ~PlanHolder() { p->~CBRv2_swap_ap_t(); }
    } holder{new (at) CBRv2_swap_ap_t};
    CBRv2_swap_ap_t* plan = holder.p;
    CBR_plan_init_S(plan, tables, R, n, area_bytes, swap_min_io(d), threads);
    // This must follow CBR_plan_init_S, which clears mem. The slots start at the next multiple of
    // 64 bytes after the plan, still within the fixed bytes.
    plan->mem.transforms = at + (sizeof(CBRv2_swap_ap_t) + 63) / 64 * 64;
    if (plan->total_levels == 0) {
        convert_small(R, out_file, out_off, n, next_word, in_file, in_off, in_len);
        if (cbr_swap_hook != nullptr) cbr_swap_hook(CbrSwapStage::kOutput, out_file, out_off - 8 * n, n);
        return 0;
    }
    // Less than the plan needs cannot get through a subtree or a swap-level product.
    if (plan->memory_bytes > area_bytes) return kCbrHashMismatch;
    StatusScope scope(status);
    scope.restart_timer();
    {
        StatusScope inner(status);
        inner.push("Squaring...    ", 'W', kRedrawWhenDue);
        const int r = CBR_power_table_S(d, tables, plan, area, area_bytes, status);
        if (r != 0) return r;
    }
    scope.push("Converting...  ", 'W', kRedrawWhenDue);
    // The recursion writes its products into its input file, so it gets a copy and in_file stays
    // unchanged.
    std::unique_ptr<SwapFile> scratch = d->create_file(plan->scratch_file_bytes / 8 * 8, L"nbr_CBR_scratch.sf");
    load_input(scratch.get(), in_file, in_off, in_len, reinterpret_cast<uint64_t*>(area), area_bytes / 8, status);
    uint32_t loaded = 0;
    uint64_t next = 0;
    const int r = nmd_CBRv2_ci_btrf_S(d, tables, plan, out_file, out_off, n, &next, scratch.get(), scratch->size,
                                      plan->total_levels, loaded, area, area_bytes, status);
    if (status != nullptr) scope.print_elapsed('T');
    plan->release_files();
    // next_word may be null here; otherwise it is set after a failed run as well.
    if (next_word != nullptr) *next_word = next;
    scratch.reset();
    if (r == 0 && cbr_swap_hook != nullptr) cbr_swap_hook(CbrSwapStage::kOutput, out_file, out_off - 8 * n, n);
    return r;
}
