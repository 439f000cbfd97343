#pragma once
// The in-memory radix conversion: power table by squaring, then a recursive split of the digit range
// with middle products (see cbr_plan.h for the plan and the workspace layout).
//
//   x (fraction, in_end[-1] most significant) --> out_end[-1] = first radix digit ... out_end[-n] = n-th
//
// A split at level g takes f = b 2^g digits from x itself (the high half) and the rest from the fraction
// of x R^f, the top t_g words of which one middle product with the stored transform of R^f gives (the
// low half). The two halves meet in one overlapping digit; a carry or borrow of one unit is repaired
// there, anything larger fails the attempt (0x10000002) so that the caller runs it again.

#include <cstdint>

#include "radix/cbr_plan.h"

class StatusLine;

// 0; -3 (R < 2); 1 (power table fault); 0x10000002 (overlap mismatch).
int CBR_convert_B(const TwiddleTables* tables, uint64_t R, uint64_t* out_end, uint64_t n, uint64_t* next_word,
                  const uint64_t* in_end, uint64_t in_len, void* workspace, uint64_t threads, StatusLine* status);
// Fills the power table; the square of each level goes through `work` (at least t_(L-1) words).
int CBR_power_table_B(const TwiddleTables* tables, CBRv2_ap_t* plan, char* table, uint64_t* power_len,
                      uint64_t* work, void* scratch, StatusLine* status);
int nmq_CBRv2_ci_btrf_T(const TwiddleTables* tables, const CBRv2_ap_t* plan, const char* table, uint64_t* out_end,
                        uint64_t n, uint64_t* next_word, uint64_t* in_end, int level, char* operand_area,
                        char* work_area, StatusLine* status);
int nmh_CBRv2_ci_btrf_L(const TwiddleTables* tables, const CBRv2_ap_t* plan, const char* table, uint64_t* out_end,
                        uint64_t n, uint64_t* next_word, uint64_t* in_end, int level, char* operand_area,
                        char* work_area);

// Pieces shared with the swap-mode conversion.
// The square of the power whose transform (by B) is at `entry`, into work[0, l) with l twice the power's
// words; a zero top word and a zero bottom word are dropped (l shrinks), the latter counted in `zeros`.
// Returns where the squared power starts. The transform at `entry` is consumed.
const uint64_t* cbr_square_power(ConvolutionTransform* B, char* entry, uint64_t* work, uint64_t& l, uint64_t& zeros,
                                 void* scratch);
// Digits 1..n of the k words below in_end (consumed), one multiplication by R per digit; the digit after
// the last one into *next_word when given.
void cbr_leaf(uint64_t R, uint64_t* out_end, uint64_t n, uint64_t* next_word, uint64_t* in_end, uint64_t k);
bool cbr_is_leaf(const CBRv2_ap_t* plan, uint64_t n, int level);
// The lowest level whose split still leaves the high half fewer than n digits.
int cbr_lower_level(const CBRv2_ap_t* plan, uint64_t n, int level);
// What the digit where two halves meet asks for: A the high half's next word, E the low half's first digit.
enum class CbrOverlap { kAgree, kCarry, kBorrow, kMismatch };
CbrOverlap cbr_overlap(uint64_t A, uint64_t E, uint64_t R);
// One unit added (dir 1) or taken (dir -1) at words[0], carried upward through the count words; false when
// the carry runs out of them.
bool cbr_repair_words(uint64_t* words, uint64_t count, uint64_t R, int dir);
// The mismatch report ("RL", "Expected", "Actual"); returns 0x10000002.
int cbr_overlap_mismatch(const char* who, uint64_t n, uint64_t E, uint64_t A);

// Test seam: called with each power-table square before its zero words are counted (a fault injector).
using CbrWordsHook = void (*)(uint64_t* words, uint64_t count);
extern CbrWordsHook cbr_power_table_hook;
