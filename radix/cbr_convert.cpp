// Conversion recursion, leaves, overlap repair and the power table.
#include "radix/cbr_convert.h"

#include <algorithm>
#include <cstring>

#include "bignum/convolution.h"
#include "runtime/console.h"
#include "runtime/status_line.h"
#include "runtime/threads.h"

// Converts a fraction held in 64-bit words into radix R digits. CBR_convert_B lays out one
// workspace, has CBR_power_table_B store the transforms of repeatedly squared powers of R, then
// enters the recursion at nmq_CBRv2_ci_btrf_T, which may fork its two halves and hands low levels
// to the serial nmh_CBRv2_ci_btrf_L. Both bottom out in cbr_leaf, which peels digits off by plain
// multiplication. The input buffer is consumed on the way, so the middle product must come before
// either half runs, and the digit both halves produce is compared only once both are done.
CbrWordsHook cbr_power_table_hook = nullptr;

namespace {

// words[0, k) *= R in place; returns the carry out of the top word.
uint64_t mul_words(uint64_t* words, uint64_t k, uint64_t R) {
    // For a fraction the carry out is the integer part of x R, hence a digit below R. The sum
    // cannot overflow: (2^64 - 1)^2 + (2^64 - 1) is less than 2^128.
    unsigned __int128 carry = 0;
    for (uint64_t i = 0; i < k; i++) {
        carry += (unsigned __int128)words[i] * R;
        words[i] = uint64_t(carry);
        carry >>= 64;
    }
    return uint64_t(carry);
}

// The top t words of the fraction of x R^f into [E - t, E).
void middle_product(const CBRv2_ap_t* plan, const char* table, int g, const uint64_t* in_end, uint64_t* E,
                    char* operand_area, char* work_area) {
    const uint64_t t = plan->pow_len[g], u = plan->zero_words[g];
    ConvolutionTransform* tr = plan->objects[g];
    // The stored power lacks its u zero bottom words, so the top u words of x could only add to
    // the integer part of the product and are left out.
    tr->forward(operand_area, in_end - 2 * t, 2 * t - u, work_area);
    // Dropping u zero words shifts the product down by u, so its top t fraction words sit at [t -
    // u, 2t - u). With t = 4 and u = 1, words 3 to 6 are kept. They may overwrite the lower half
    // of the input because its transform has already been taken.
    tr->inverse_fmul(operand_area, const_cast<char*>(table + plan->table_off[g]), E - t, t - u, 2 * t - u,
                     work_area);
}

int overlap_check(const char* who, uint64_t* out_end, uint64_t n, uint64_t f, uint64_t A, uint64_t R) {
    const uint64_t E = out_end[-int64_t(f) - 1];
    switch (cbr_overlap(A, E, R)) {
        case CbrOverlap::kAgree: return 0;
        // The repair starts at digit f, the least significant of the high half. In radix 10 with f
        // = 2, high digits 3 9 with next digit 9 against a low half starting with 0 become 4 0.
        case CbrOverlap::kCarry: cbr_repair_words(out_end - f, f, R, 1); return 0;
        case CbrOverlap::kBorrow: cbr_repair_words(out_end - f, f, R, -1); return 0;
        case CbrOverlap::kMismatch: break;
    }
    return cbr_overlap_mismatch(who, n, E, A);
}

// One half of a split, run on its own thread. It only borrows its pointers, so buffers and plan
// must outlive the fork, and the two tasks must get disjoint operand and work areas.
struct SplitTask : nmp::Threads::Task {
    const TwiddleTables* tables;
    const CBRv2_ap_t* plan;
    const char* table;
    uint64_t* out_end;
    uint64_t n;
    uint64_t* next_word;
    uint64_t* in_end;
    int level;
    char* operand_area;
    char* work_area;
    int result = 0;

    void run(uint64_t) override {
        result = nmq_CBRv2_ci_btrf_T(tables, plan, table, out_end, n, next_word, in_end, level, operand_area,
                                     work_area, nullptr);
    }
};

}  // namespace

void cbr_leaf(uint64_t R, uint64_t* out_end, uint64_t n, uint64_t* next_word, uint64_t* in_end, uint64_t k) {
    uint64_t* x = in_end - k;
    for (uint64_t j = 1; j <= n; j++) {
        out_end[-int64_t(j)] = mul_words(x, k, R);
        // Each digit uses up at most one word of precision, so the lowest word is dropped once
        // more than n + 2 - j remain. For n = 3 and k = 5 the length runs 5, 4, 3 and ends at 2
        // for the extra digit. x and k move together, which keeps the top word in place.
        if (n + 2 - j < k) {
            x++;
            k--;
        }
    }
    const uint64_t next = mul_words(x, k, R);
    if (next_word != nullptr) *next_word = next;
}

bool cbr_is_leaf(const CBRv2_ap_t* plan, uint64_t n, int level) {
    return level == 0 || n <= 15 || n < plan->base_count;
}

// With base_count 16, n = 40 and level 4, the splits 128 and 64 are too large, so level 2 is
// returned and 32 digits go to the high half.
int cbr_lower_level(const CBRv2_ap_t* plan, uint64_t n, int level) {
    while (level > 1 && (plan->base_count << (level - 1)) >= n) level--;
    return level;
}

bool cbr_repair_words(uint64_t* words, uint64_t count, uint64_t R, int dir) {
    // words[0] is the least significant digit. The loop goes on only while a digit wraps: in radix
    // 10, taking one from 4 0 turns the 0 into 9 and then the 4 into 3.
    for (uint64_t i = 0; i < count; i++) {
        uint64_t& w = words[i];
        if (dir > 0) {
            if (w == R - 1) { w = 0; continue; }
            w++;
        } else {
            if (w == 0) { w = R - 1; continue; }
            w--;
        }
        return true;
    }
    return false;
}

CbrOverlap cbr_overlap(uint64_t A, uint64_t E, uint64_t R) {
    if (A == E) return CbrOverlap::kAgree;
    // The wrap cases must be tested before the off-by-one case: for R = 2, the pair A = 1, E = 0
    // also differs by one, yet needs a carry.
    if (A == R - 1 && E == 0) return CbrOverlap::kCarry;
    if (A == 0 && E == R - 1) return CbrOverlap::kBorrow;
    // A difference of one without a wrap leaves the high digits valid, and the low half's digit
    // stays in the output.
    if (A + 1 == E || E + 1 == A) return CbrOverlap::kAgree;
    return CbrOverlap::kMismatch;
}

int cbr_overlap_mismatch(const char* who, uint64_t n, uint64_t E, uint64_t A) {
    Console::print_error(who, true);
    Console::println_label16_i64_grouped("RL", int64_t(n), ' ');
    Console::println_label16_i64_grouped("Expected", int64_t(E), ' ');
    Console::println_label16_i64_grouped("Actual", int64_t(A), ' ');
    if (Console::colors_enabled) Console::set_color('w');
    return kCbrOverlapMismatch;
}

int nmh_CBRv2_ci_btrf_L(const TwiddleTables* tables, const CBRv2_ap_t* plan, const char* table, uint64_t* out_end,
                        uint64_t n, uint64_t* next_word, uint64_t* in_end, int level, char* operand_area,
                        char* work_area) {
    if (cbr_is_leaf(plan, n, level)) {
        // n + 2 words are enough precision for n digits and the one after them; pow_len caps this
        // at the words that belong to this level.
        cbr_leaf(plan->radix, out_end, n, next_word, in_end, std::min(n + 2, plan->pow_len[level]));
        return 0;
    }
    level = cbr_lower_level(plan, n, level);
    const int g = level - 1;
    const uint64_t f = plan->base_count << g, t = plan->pow_len[g];
    // E divides the input: the low half works in the t words below E, the high half keeps the t
    // words from E up to in_end. Neither disturbs the other.
    uint64_t* E = in_end - t;
    middle_product(plan, table, g, in_end, E, operand_area, work_area);
    // The low half ends the digit range, so it is the one that gets next_word. Both halves can
    // reuse the same operand and work areas because they run in turn.
    int r = nmh_CBRv2_ci_btrf_L(tables, plan, table, out_end - f, n - f, next_word, E, g, operand_area, work_area);
    if (r != 0) return r;
    // The high half's extra digit goes to a local, since its slot in the output belongs to the low
    // half.
    uint64_t A = 0;
    r = nmh_CBRv2_ci_btrf_L(tables, plan, table, out_end, f, &A, in_end, g, operand_area, work_area);
    if (r != 0) return r;
    return overlap_check("nmh_CBRv2_ci_btrf_L(): Overlap Mismatch", out_end, n, f, A, plan->radix);
}

int nmq_CBRv2_ci_btrf_T(const TwiddleTables* tables, const CBRv2_ap_t* plan, const char* table, uint64_t* out_end,
                        uint64_t n, uint64_t* next_word, uint64_t* in_end, int level, char* operand_area,
                        char* work_area, StatusLine* status) {
    if (cbr_is_leaf(plan, n, level)) {
        cbr_leaf(plan->radix, out_end, n, next_word, in_end, std::min(n + 2, plan->pow_len[level]));
        return 0;
    }
    level = cbr_lower_level(plan, n, level);
    const int g = level - 1;
    StatusScope scope(status);
    if (g < plan->split_level) {
        scope.push(" -> ", 'B', kRedrawNone);
        scope.push("1 x ", 'R', kRedrawNone);
        scope.push_count(cbr_digits_of_words(double(n) * plan->words_per_digit), 'Y', kRedrawWhenDue);
        return nmh_CBRv2_ci_btrf_L(tables, plan, table, out_end, n, next_word, in_end, level, operand_area,
                                   work_area);
    }
    const uint64_t f = plan->base_count << g;
    uint64_t* E = in_end - (plan->task_words << (g - plan->split_level));
    {
        StatusScope product(status);
        product.push("-  ", 'G', kRedrawNone);
        product.push_count(cbr_digits_of_words(double(plan->prod_len[g] >> 1)), 'Y', kRedrawWhenDue);
        middle_product(plan, table, g, in_end, E, operand_area, work_area);
    }
    uint64_t A = 0;
    // Zero means the halves run one after the other in shared areas; otherwise h sets how far
    // apart the areas of the two tasks lie. The test on g keeps the index from going below zero.
    const int h = g > 0 ? plan->level_shift[g - 1] : 0;
    if (h == 0) {
        int r;
        {
            StatusScope half(status);
            half.push("1", 'G', kRedrawWhenDue);
            r = nmq_CBRv2_ci_btrf_T(tables, plan, table, out_end - f, n - f, next_word, E, g, operand_area,
                                    work_area, status);
        }
        if (r != 0) return r;
        {
            StatusScope half(status);
            half.push("0", 'G', kRedrawWhenDue);
            r = nmq_CBRv2_ci_btrf_T(tables, plan, table, out_end, f, &A, in_end, g, operand_area, work_area, status);
        }
        if (r != 0) return r;
    } else {
        scope.push(" -> ", 'B', kRedrawNone);
        scope.push("2 x ", 'R', kRedrawNone);
        scope.push_count(cbr_digits_of_words(double(f) * plan->words_per_digit), 'Y', kRedrawWhenDue);
        SplitTask low, high;
        low.tables = high.tables = tables;
        low.plan = high.plan = plan;
        low.table = high.table = table;
        low.level = high.level = g;
        low.out_end = out_end - f;
        low.n = n - f;
        low.next_word = next_word;
        low.in_end = E;
        low.operand_area = operand_area;
        low.work_area = work_area;
        high.out_end = out_end;
        high.n = f;
        high.next_word = &A;
        high.in_end = in_end;
        // With h = 1 the high task starts halfway into the area, with h = 2 a quarter in. A fork
        // nested in the low task needs a larger h, or its own high task would land on this one's
        // area.
        high.operand_area = operand_area + cbr_up(plan->operand_bytes >> h);
        high.work_area = work_area + cbr_up(plan->scratch_bytes >> h);
        nmp::Threads::fork_join(low, high);
        if (low.result != 0) return low.result;
        if (high.result != 0) return high.result;
    }
    return overlap_check("nmq_CBRv2_ci_btrf_T(): Overlap Mismatch", out_end, n, f, A, plan->radix);
}

const uint64_t* cbr_square_power(ConvolutionTransform* B, char* entry, uint64_t* work, uint64_t& l, uint64_t& zeros,
                                 void* scratch) {
    B->inverse_fsqr(entry, work, 0, l, scratch);
    if (cbr_power_table_hook != nullptr) cbr_power_table_hook(work, l);
    const uint64_t* start = work;
    // One test at each end is enough if the power's end words are nonzero: squaring a nonzero word
    // gives at most 126 trailing zero bits, and the top can fall short by one word at most. For
    // {0, 5, 7, 0}, l goes from 4 to 2.
    if (work[l - 1] == 0) l--;
    if (start[0] == 0) {
        zeros++;
        l--;
        start++;
    }
    return start;
}

int CBR_power_table_B(const TwiddleTables* tables, CBRv2_ap_t* plan, char* table, uint64_t* power_len,
                      uint64_t* work, void* scratch, StatusLine* status) {
    const int L = plan->levels;
    if (L == 0) return 0;
    // Two slots used in turn, so a new transform is not built over the one B still points to.
    alignas(64) unsigned char full[2][kCbrSlotBytes];
    plan->objects[0] = conv_get_transform_c64i(plan->transforms, plan->prod_len[0], plan->level_threads[0], tables);
    ConvolutionTransform* B = conv_get_transform_c64i(full[0], plan->prod_len[0], plan->product_threads, tables);
    B->forward(table, plan->base_power + plan->base_zero_words, plan->base_len, scratch);
    uint64_t l = plan->base_len, zeros = plan->base_zero_words;
    for (int i = 1; i < L; i++) {
        zeros *= 2;
        l *= 2;
        StatusScope scope(status);
        scope.push_count(cbr_digits_of_words(double(l)), 'Y', kRedrawWhenDue);
        char* entry = table + plan->table_off[i];
        // Squaring consumes its operand, so it works on a copy and the previous level's entry
        // survives for the conversion.
        std::memcpy(entry, table + plan->table_off[i - 1], B->operand_bytes);
        const uint64_t* start = cbr_square_power(B, entry, work, l, zeros, scratch);
        // middle_product takes its word offsets from zero_words, so a different count here would
        // shift every product at this level.
        if (zeros != plan->zero_words[i]) return kCbrPowerTableFault;
        plan->objects[i] = conv_get_transform_c64i(plan->transforms + kCbrSlotBytes * i, plan->prod_len[i],
                                                   plan->level_threads[i], tables);
        // B computes the stored transform while plan->objects[i] later multiplies with it, so both
        // are made for the same prod_len[i].
        B = conv_get_transform_c64i(full[i & 1], plan->prod_len[i], plan->product_threads, tables);
        B->forward(entry, start, l, scratch);
    }
    if (power_len != nullptr) *power_len = l;
    return 0;
}

int CBR_convert_B(const TwiddleTables* tables, uint64_t R, uint64_t* out_end, uint64_t n, uint64_t* next_word,
                  const uint64_t* in_end, uint64_t in_len, void* workspace, uint64_t threads, StatusLine* status) {
    auto* plan = static_cast<CBRv2_ap_t*>(workspace);
    const int r = CBR_plan_init(plan, tables, R, n, threads, threads);
    if (r != 0) return r;
    const int L = plan->levels;
    if (L == 0) {
        // Room for n + 2 words with n up to 15. The leaf destroys its input, so it gets a copy,
        // placed against the end of the buffer.
        uint64_t x[17] = {};
        const uint64_t k = std::min(n + 2, in_len);
        std::memcpy(x + 17 - k, in_end - k, k * 8);
        cbr_leaf(R, out_end, n, next_word, x + 17, k);
        return 0;
    }
    char* base = static_cast<char*>(workspace);
    plan->transforms = base + cbr_plan_area_bytes();
    char* table = plan->transforms + plan->objects_bytes;
    char* operand_area = table + plan->table_off[L];
    char* work_area = operand_area + plan->operand_bytes;
    // The input area first serves as the squaring buffer of the power table, so x may be copied in
    // only after the table is complete.
    auto* input = reinterpret_cast<uint64_t*>(work_area + plan->scratch_bytes);
    StatusScope scope(status);
    scope.restart_timer();
    {
        StatusScope inner(status);
        inner.push("Squaring...    ", 'W', kRedrawWhenDue);
        const int pr = CBR_power_table_B(tables, plan, table, nullptr, input, work_area, status);
        if (pr != 0) return pr;
    }
    scope.push("Converting...  ", 'W', kRedrawWhenDue);
    const uint64_t o = plan->task_words << (L - plan->split_level);
    if (in_len >= o) {
        std::memcpy(input, in_end - o, o * 8);
    } else {
        // A short input is padded at the bottom, which leaves the fraction's value unchanged: with
        // o = 8 and in_len = 5, three zero words lie below the five copied ones.
        std::memset(input, 0, (o - in_len) * 8);
        std::memcpy(input + (o - in_len), in_end - in_len, in_len * 8);
    }
    uint64_t next = 0;
    const int res = nmq_CBRv2_ci_btrf_T(tables, plan, table, out_end, n, &next, input + o, L, operand_area,
                                        work_area, status);
    if (status != nullptr) scope.print_elapsed('T');
    if (next_word != nullptr) *next_word = next;
    return res;
}
