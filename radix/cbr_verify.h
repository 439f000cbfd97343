#pragma once
// Independent check of a radix conversion: R^n by binary powering (itself checked against (R mod p)^n,
// p = 2^61 - 1), then floor(x R^n) mod p from one product. The caller compares it with the hash of the
// converted radix words read in radix R; the two agree to within one unit.

#include <cstdint>

class StatusLine;
struct TwiddleTables;

// 0; -3 when R < 2; 0x10000000 on a power hash mismatch. `work` holds CBR_verify_bytes_B bytes.
int CBR_verify_B(const TwiddleTables* tables, uint64_t R, uint64_t n, const uint64_t* in_end, uint64_t in_len,
                 uint64_t* hash, void* work, uint64_t threads, StatusLine* status);

// (R mod p)^n mod p by left-to-right square-and-multiply.
uint64_t cbr_expected_power_hash(uint64_t R, uint64_t n);

// Binary powering of R, shared with the swap-mode verification: P = R^e / 2^(64 zw) sits at W[i, i + len).
struct CbrPower {
    uint64_t* W;
    uint64_t i = 0;
    uint64_t len = 1;
    uint64_t zw = 0;
};
// Bytes of W one in-memory step from the current P needs.
uint64_t cbr_power_step_bytes(const TwiddleTables* tables, const CbrPower& p, uint64_t threads);
// P = P^2, times R when the bit is set; zero words dropped at both ends.
void cbr_power_step(const TwiddleTables* tables, CbrPower& p, bool bit, uint64_t R, uint64_t threads,
                    StatusLine* status);
// The "Power Hash Mismatch" report with both hashes; returns 0x10000000.
int cbr_power_mismatch(uint64_t expected, uint64_t actual);

// Test seam: called with the words of each powering square (a fault injector).
using CbrVerifyHook = void (*)(uint64_t* words, uint64_t count);
extern CbrVerifyHook cbr_verify_square_hook;
