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

// Test seam: called with each power-table square before its zero words are counted (a fault injector).
using CbrWordsHook = void (*)(uint64_t* words, uint64_t count);
extern CbrWordsHook cbr_power_table_hook;
