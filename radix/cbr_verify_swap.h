#pragma once
// Swap-mode check of a radix conversion, the twin of CBR_verify_B (cbr_verify.h) for x in a swap file: R^n by
// binary powering, in memory while a step fits the working memory and on swap afterwards, its hash checked
// against (R mod p)^n; then floor(x R^n) mod p from one out-of-core product.

#include <cstdint>

class StatusLine;
class SwapDescriptor;
class SwapFile;
struct TwiddleTables;

// 0; -3 when R < 2; 0x10000000 on a power hash mismatch or too little memory. x: the in_len fraction words
// ending at byte offset in_off of in_file. Every swap file it makes is gone when it returns.
int CBR_verify_S(SwapDescriptor* descriptor, const TwiddleTables* tables, uint64_t R, uint64_t n, SwapFile* in_file,
                 uint64_t in_off, uint64_t in_len, uint64_t* hash, void* memory, uint64_t bytes, uint64_t threads,
                 StatusLine* status);
// The hash of the len words at `offset` times `factor`, against `expected`: 0, or the mismatch report and
// 0x10000000.
int CBR_check_power_S(SwapFile* power, uint64_t offset, uint64_t len, uint64_t factor, uint64_t expected,
                      uint64_t* buffer, uint64_t buffer_words, StatusLine* status);
