// The in-memory conversion plan and the sizes of a conversion and of its verification.
#include "radix/cbr_plan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bignum/convolution.h"
#include "bignum/mul1.h"
#include "runtime/build_values.h"
#include "runtime/fatal.h"

namespace {

// Works out the sizes of an in-memory radix conversion and of its verification before any digit is
// converted. CBR_plan_init halves the digit count down to a leaf, computes the leaf's power, deals
// out the threads and then sizes every level. That order matters, because the level sizes depend
// on the thread split and on the leaf power's length. The byte queries build the same plan or
// product transform with null tables and add up the parts.
constexpr double kLog2e = 1.4426950408889634;
constexpr double kDigitsPerWord = 19.265919722494797;  // 64 log10 2

uint64_t word_multiple() { return nb::this_build().alignment / 8; }  // 4 words, or 2

uint64_t round_words(uint64_t v) {
    const uint64_t m = word_multiple();
    return (v + m - 1) / m * m;
}

// R^b by left-to-right binary powering over b's bits below its top bit.
void make_base_power(CBRv2_ap_t* plan, uint64_t R, uint64_t b) {
    // For b = 11, binary 1011, the steps give R^2, then R^4 and R^5, then R^10 and R^11. b is at
    // most 15 and R fits one word, so 16 words are enough.
    uint64_t cur[16] = {R};
    uint64_t len = 1;
    int top = 63 - __builtin_clzll(b);
    for (int bit = top - 1; bit >= 0; bit--) {
        uint64_t copy[16], sq[32];
        std::memcpy(copy, cur, len * 8);
        Mul1_c64i(sq, copy, len, copy, len);
        len *= 2;
        if (sq[len - 1] == 0) len--;
        std::memcpy(cur, sq, len * 8);
        if ((b >> bit) & 1) {
            unsigned __int128 carry = 0;
            for (uint64_t i = 0; i < len; i++) {
                carry += (unsigned __int128)cur[i] * R;
                cur[i] = uint64_t(carry);
                carry >>= 64;
            }
            if (carry != 0) cur[len++] = uint64_t(carry);
        }
    }
    std::memcpy(plan->base_power, cur, len * 8);
    uint64_t zeros = 0;
    while (zeros < len && cur[zeros] == 0) zeros++;
    // base_power keeps its low zero words; the part that matters is the base_len words starting at
    // base_zero_words.
    plan->base_zero_words = zeros;
    plan->base_len = len - zeros;
}

void assign_threads(CBRv2_ap_t* plan, uint64_t task_threads, uint64_t product_threads) {
    const int L = plan->levels;
    int c = 0;
    while ((uint64_t(1) << c) < task_threads) c++;
    // Forking needs more than 8 levels. With 8 or fewer d is 0, and both thread counts below
    // become 1.
    const int d = std::min(std::max(L - 8, 0), c);
    plan->thread_depth = d;
    plan->task_threads = std::min(task_threads, uint64_t(1) << d);
    plan->product_threads = std::min(product_threads, uint64_t(1) << d);
    for (int i = L - 1; i >= std::max(L - 2, 0); i--) {
        plan->level_threads[i] = plan->product_threads;
        plan->level_shift[i] = 0;
    }
    uint64_t j = plan->task_threads;
    int k = 0;
    // Each level down halves the threads of a branch, rounded up, and doubles the branches. With L
    // = 12 and 4 threads, levels 11 to 9 get 4 threads and shift 0, level 8 gets 2 and shift 1,
    // and levels 7 to 0 get 1 and shift 2, which equals thread_depth.
    for (int i = L - 3; i >= 0; i--) {
        plan->level_threads[i] = std::min(plan->product_threads, j);
        plan->level_shift[i] = k;
        if (j > 1) k++;
        j = (j + 1) / 2;
    }
}

struct alignas(64) SlotPair {
    unsigned char a[kCbrSlotBytes];
    unsigned char b[kCbrSlotBytes];
};

void size_levels(CBRv2_ap_t* plan, const TwiddleTables* tables) {
    const int L = plan->levels;
    const uint64_t b = plan->base_count;
    plan->task_words = plan->base_zero_words + plan->base_len;
    uint64_t M = 0, S = 0, table = 0, zero_bits = plan->radix_tz * b;
    int s = 0;
    SlotPair slots;
    for (int i = 0; i < L; i++) {
        // For R = 10, b = 10 and i = 4 the power has 160 digits' worth of bits: 160 x 0.0519 = 8.3
        // gives t = 12, the 160 zero bits give u = 2, and the product length is 22.
        const uint64_t t = uint64_t(double(b << i) * plan->words_per_digit) + 4;
        plan->pow_len[i] = t;
        // The shift never grows with i, so the levels that match are the lowest ones, the part one
        // thread runs alone. s ends as their count.
        if (plan->level_shift[i] == plan->thread_depth) {
            plan->task_words += 2 * t;
            s = i + 1;
        }
        const uint64_t u = zero_bits / 64;
        plan->zero_words[i] = u;
        plan->prod_len[i] = 2 * t - u;
        plan->table_off[i] = table;
        zero_bits *= 2;
        ConvolutionTransform* x = conv_get_transform_c64i(slots.a, plan->prod_len[i], plan->level_threads[i], tables);
        ConvolutionTransform* y = conv_get_transform_c64i(slots.b, plan->prod_len[i], plan->product_threads, tables);
        // Powers are squared with product_threads but a level may run with fewer, so the stored
        // operand must have one size for both.
        if (x->operand_bytes != y->operand_bytes) fatal_error("nmp_CBRv2_ci_btrf_ap_make(): Thread Inconsistancy");
        const int shift = plan->level_shift[i];
        // 2^shift branches share the area at this level, so it must hold that many operands.
        M = std::max(M, cbr_up(x->operand_bytes) << shift);
        S = std::max(S, cbr_up(std::max(x->scratch_bytes, y->scratch_bytes)) << shift);
        // M is the largest need so far, so entries are spaced at least as wide as their own
        // operand.
        table += M;
    }
    plan->table_off[L] = table;
    plan->split_level = L == 0 ? 0 : s;
    plan->task_words = round_words(plan->task_words);
    plan->operand_bytes = M;
    plan->scratch_bytes = S;
}

}  // namespace

uint64_t cbr_up(uint64_t v) {
    const uint64_t a = nb::this_build().alignment;
    return (v + a - 1) / a * a;
}

uint64_t cbr_plan_area_bytes() {
    // The forks round each half's share of M and S up to the unit: one unit per thread level of slack.
    return cbr_up(std::max<uint64_t>(3104, sizeof(CBRv2_ap_t))) + 64 * 32;
}

// The builtin is undefined for 0, so that case is answered separately.
uint64_t cbr_trailing_zeros(uint64_t radix) { return radix == 0 ? 64 : __builtin_ctzll(radix); }
double cbr_log2(uint64_t radix) { return std::log(double(radix)) * kLog2e; }
// For R = 10 and n = 100 this is 5.19 + 6, cut to 11 and rounded up to 12.
uint64_t cbr_verify_index(uint64_t radix, uint64_t n) {
    return round_words(uint64_t(double(n) * cbr_log2(radix) / 64) + 6);
}
// One word gives floor(19.27) + 1 = 20, the number of decimal digits in 2^64.
int64_t cbr_digits_of_words(double words) { return int64_t(std::floor(std::floor(words) * kDigitsPerWord)) + 1; }

int CBR_plan_init(CBRv2_ap_t* plan, const TwiddleTables* tables, uint64_t radix, uint64_t n, uint64_t task_threads,
                  uint64_t product_threads) {
    // The test comes before the memset, so a bad radix leaves the plan as it was.
    if (radix < 2) return kCbrBadRadix;
    std::memset(static_cast<void*>(plan), 0, sizeof(CBRv2_ap_t));
    plan->radix = radix;
    plan->out_words = n;
    plan->radix_tz = cbr_trailing_zeros(radix);
    const double lg = cbr_log2(radix);
    plan->words_per_digit = lg / 64;
    plan->odd_words_per_digit = (lg - double(plan->radix_tz)) / 64;
    if (n < 16) {
        plan->base_count = n;
        plan->task_threads = plan->product_threads = 1;
        return 0;
    }
    uint64_t m = n;
    int L = 0;
    // Halving rounds up: n = 100 goes 50, 25, 13, so L = 3 and b = 13, and b << L = 104 covers n.
    // The loop ends with m between 8 and 15.
    while (m >= 16) {
        m = (m + 1) >> 1;
        L++;
    }
    plan->levels = L;
    plan->base_count = m;
    make_base_power(plan, radix, m);
    assign_threads(plan, std::max<uint64_t>(task_threads, 1), std::max<uint64_t>(product_threads, 1));
    size_levels(plan, tables);
    plan->objects_bytes = cbr_up(kCbrSlotBytes * uint64_t(L));
    // One task covers split_level levels, and each level above them doubles the input.
    plan->input_bytes = plan->task_words * 8 << (L - plan->split_level);
    return 0;
}

uint64_t CBR_convert_bytes_B(uint64_t radix, uint64_t n, uint64_t threads) {
    CBRv2_ap_t plan;
    if (CBR_plan_init(&plan, nullptr, radix, n, threads, threads) != 0) return ~uint64_t(0);
    if (plan.levels == 0) return cbr_plan_area_bytes();
    return cbr_plan_area_bytes() + plan.objects_bytes + plan.table_off[plan.levels] + plan.operand_bytes +
           plan.scratch_bytes + plan.input_bytes;
}

ConvolutionTransform* CBR_verify_sizes_B(const TwiddleTables* tables, uint64_t radix, uint64_t n, uint64_t threads,
                                         void* storage, uint64_t* index, uint64_t* total, uint64_t* operand_bytes,
                                         uint64_t* scratch_bytes) {
    const uint64_t z = cbr_trailing_zeros(radix);
    const double lg = cbr_log2(radix);
    *index = cbr_verify_index(radix, n);
    // R^n is taken without its factor 2^(zn), so only log2(R) - z bits count for each digit.
    const double h = double(n) * (lg - double(z)) / 64;
    const uint64_t l = uint64_t(h / 2);
    const uint64_t m = uint64_t(h);
    const uint64_t conv = conv_memory_c64i(2 * l + 8, threads, false);
    if (conv == ~uint64_t(0)) {
        *total = ~uint64_t(0);
        return nullptr;
    }
    // A powering step needs the square of up to l + 2 words behind its transform and scratch.
    uint64_t powering = round_words(l + 6) * 8 + conv;
    {
        alignas(64) unsigned char slot[kCbrSlotBytes];
        // This object is built only to read its sizes; the one returned to the caller is built in
        // `storage` further down.
        ConvolutionTransform* sq = conv_get_transform_c64i(slot, 2 * l + 8, threads, tables);
        powering = std::max(powering, cbr_up(8 * (2 * l + 10)) + cbr_up(sq->operand_bytes) + sq->scratch_bytes);
    }
    ConvolutionTransform* t = conv_get_transform_c64i(storage, m + *index + 4, threads, tables);
    const uint64_t ob = cbr_up(t->operand_bytes), sb = t->scratch_bytes;
    *operand_bytes = ob;
    *scratch_bytes = sb;
    *total = std::max(powering, sb + 2 * ob + 8 * n + 8 * *index);
    return t;
}

uint64_t CBR_verify_bytes_B(uint64_t radix, uint64_t n, uint64_t threads) {
    if (radix < 2) return ~uint64_t(0);
    alignas(64) unsigned char storage[kCbrSlotBytes];
    uint64_t index, total, ob, sb;
    if (CBR_verify_sizes_B(nullptr, radix, n, threads, storage, &index, &total, &ob, &sb) == nullptr)
        return ~uint64_t(0);
    return total;
}
