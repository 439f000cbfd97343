#pragma once
// The swap-mode radix conversion: x's fraction words in a swap file, the n radix words into another one.
// It is the in-memory conversion (cbr_convert.h) with its upper levels on swap: the same power table, the
// same split into a high half taken from x itself and a low half taken from the fraction of x R^f, the
// same overlap repair. Subtrees of the lower mem_levels levels run whole in memory, one after another:
// load the input slice, run the in-memory recursion, store the digits. Above them every split makes its
// middle product with the level's out-of-core transform, writing it below the low half's input end in
// the scratch file that holds x:
//
//   scratch file:  ... [ low half's input, its product ending at E ] [ high half's input = x's words ] in_off
//   output file:   ... [ low half's n - f words ] [ high half's f words ] out_off
//
// Every swap file the conversion makes is gone when it returns, also when it throws.

#include <cstdint>

#include "radix/cbr_plan_swap.h"

class StatusLine;
class SwapDescriptor;
class SwapFile;

// 0; 0x10000000 (memory below cbr_swap_fixed_bytes(), or too small for a subtree); 0x10000002 (overlap
// mismatch); 1 (power table fault). The plan raises code -3 when R < 2. x: the in_len fraction words
// ending at byte offset in_off of in_file; the output: n words ending at byte offset out_off of out_file.
int CBR_convert_S(SwapDescriptor* descriptor, const TwiddleTables* tables, uint64_t R, SwapFile* out_file,
                  uint64_t out_off, uint64_t n, uint64_t* next_word, SwapFile* in_file, uint64_t in_off,
                  uint64_t in_len, void* memory, uint64_t bytes, uint64_t threads, StatusLine* status);
// The in-memory table in the working area and on swap, then each swap level's transformed power on swap.
int CBR_power_table_S(SwapDescriptor* descriptor, const TwiddleTables* tables, CBRv2_swap_ap_t* plan, char* area,
                      uint64_t bytes, StatusLine* status);
// One call of the recursion; `loaded` tells whether the in-memory table sits in the working area.
int nmd_CBRv2_ci_btrf_S(SwapDescriptor* descriptor, const TwiddleTables* tables, CBRv2_swap_ap_t* plan,
                        SwapFile* out_file, uint64_t out_off, uint64_t n, uint64_t* next_word, SwapFile* in_file,
                        uint64_t in_off, int level, uint32_t& loaded, char* area, uint64_t bytes, StatusLine* status);

// Adds (dir 1) or takes (dir -1) one unit at the lowest of the f words ending at out_off, reading chunks
// of 2, 4, 8 ... words (at most area_words) until the carry stops; a carry out of the f words is dropped.
void cbr_repair_file(SwapFile* out, uint64_t out_off, uint64_t f, uint64_t R, int dir, uint64_t* area,
                     uint64_t area_words);

// Test seam: called with the words the swap-mode conversion and verification compute on swap (a fault
// injector): each power square, each middle product and the finished output.
enum class CbrSwapStage { kPowerSquare, kMiddleProduct, kOutput, kVerifySquare };
using CbrSwapHook = void (*)(CbrSwapStage stage, SwapFile* file, uint64_t offset, uint64_t words);
extern CbrSwapHook cbr_swap_hook;
