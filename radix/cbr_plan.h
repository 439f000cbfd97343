#pragma once
// The plan of one radix conversion and the memory questions answered from it.
//
// A conversion turns a binary fraction x (0 <= x < 1) into its first n digits of radix R, one digit per
// 64-bit radix word. The plan fixes the recursion depth L, the base power R^b (b = 8..15 radix words per
// leaf), the power of every level (R^(b 2^i), t_i words with a margin of four, u_i zero words at its
// bottom), each level's middle-product length, the threads, and the layout of the caller's workspace:
//
//   plan | transform-object slots | power table | operand area M | work area S | input buffer
//
// Every size is rounded to the build's alignment unit (32 or 16 bytes).

#include <cstdint>

class ConvolutionTransform;
struct TwiddleTables;

// Bytes reserved per level for one transform object (the largest object any descriptor builds).
constexpr uint64_t kCbrSlotBytes = 4096;
// Radix conversion results.
constexpr int kCbrPowerTableFault = 1;
constexpr int kCbrHashMismatch = 0x10000000;
constexpr int kCbrOverlapMismatch = 0x10000002;
constexpr int kCbrBadRadix = -3;

struct CBRv2_ap_t {
    uint64_t radix;
    double words_per_digit;      // w = log2(R) / 64
    double odd_words_per_digit;  // (log2(R) - z) / 64
    uint64_t radix_tz;           // z, trailing zero bits of R
    uint64_t out_words;
    int32_t levels;              // L, 0 when n < 16
    uint64_t base_power[16];     // R^b, least significant word first
    uint64_t base_zero_words;
    uint64_t base_len;
    uint64_t base_count;         // b
    uint64_t pow_len[64];        // t_i
    char* transforms;            // the slots, set when the workspace is laid out
    uint64_t table_off[64];      // entry L: the table size
    uint64_t prod_len[64];       // 2 t_i - u_i
    uint64_t zero_words[64];     // u_i
    uint64_t task_words;
    int32_t split_level;         // s
    uint64_t objects_bytes;
    uint64_t input_bytes;
    uint64_t operand_bytes;      // M
    uint64_t scratch_bytes;      // S
    uint64_t level_threads[64];
    int32_t level_shift[64];
    int32_t thread_depth;        // d
    uint64_t task_threads;
    uint64_t product_threads;
    ConvolutionTransform* objects[64];  // the object built in each slot
};

// Bytes at the head of a workspace that hold the plan.
uint64_t cbr_plan_area_bytes();
// v raised to a multiple of the build's alignment unit.
uint64_t cbr_up(uint64_t v);

// 0, or -3 when radix < 2. Transform objects are built in scratch storage only to learn their sizes.
int CBR_plan_init(CBRv2_ap_t* plan, const TwiddleTables* tables, uint64_t radix, uint64_t n, uint64_t task_threads,
                  uint64_t product_threads);
// Workspace bytes of an in-memory conversion; all ones when the plan cannot be made.
uint64_t CBR_convert_bytes_B(uint64_t radix, uint64_t n, uint64_t threads);

// Sizes of the verification product. Builds the product transform in `storage` (kCbrSlotBytes) and
// returns it, or null when no size can be given (total then all ones).
ConvolutionTransform* CBR_verify_sizes_B(const TwiddleTables* tables, uint64_t radix, uint64_t n, uint64_t threads,
                                         void* storage, uint64_t* index, uint64_t* total, uint64_t* operand_bytes,
                                         uint64_t* scratch_bytes);
uint64_t CBR_verify_bytes_B(uint64_t radix, uint64_t n, uint64_t threads);

// Pieces shared with the recursion and the verification.
uint64_t cbr_trailing_zeros(uint64_t radix);
double cbr_log2(uint64_t radix);
// The words of x a verification reads: floor(n log2(R) / 64) + 6, raised to the word group.
uint64_t cbr_verify_index(uint64_t radix, uint64_t n);
// floor(floor(words) x 64 log10 2) + 1: the decimal digits a status count shows for a word count.
int64_t cbr_digits_of_words(double words);
