// In-memory verification of a radix conversion.
#include "radix/cbr_verify.h"

#include <algorithm>

#include "bignum/convolution.h"
#include "radix/cbr_plan.h"
#include "runtime/console.h"
#include "runtime/hash.h"
#include "runtime/status_line.h"

// Checks an in-memory radix conversion by producing a hash modulo 2^61 - 1 for the caller to
// compare. CBR_verify_B raises R to the power n with one cbr_power_step per exponent bit and
// checks the hash of that power against one computed purely by modular arithmetic. Only then does
// it multiply the power by the leading words of x and hash the shifted product. Power, operands,
// scratch and product share one work buffer, so the order of the steps matters.
CbrVerifyHook cbr_verify_square_hook = nullptr;

namespace {

// Reduces modulo 2^61 - 1 by adding the top three bits to the low 61, since 2^61 counts as 1
// there; the sum exceeds the modulus by at most 7, so one subtraction is enough.
uint64_t fold(uint64_t v) {
    uint64_t r = (v & kM61) + (v >> 61);
    return r >= kM61 ? r - kM61 : r;
}

}  // namespace

uint64_t cbr_power_step_bytes(const TwiddleTables* tables, const CbrPower& p, uint64_t threads) {
    alignas(64) unsigned char slot[kCbrSlotBytes];
    ConvolutionTransform* tr = conv_get_transform_c64i(slot, 2 * p.len, threads, tables);
    return cbr_up(8 * (p.i + 2 * p.len)) + cbr_up(tr->operand_bytes) + tr->scratch_bytes;
}

void cbr_power_step(const TwiddleTables* tables, CbrPower& p, bool bit, uint64_t R, uint64_t threads,
                    StatusLine* status) {
    alignas(64) unsigned char slot[kCbrSlotBytes];
    ConvolutionTransform* tr = conv_get_transform_c64i(slot, 2 * p.len, threads, tables);
    // The operand area starts past both the source, which ends at p.i + p.len, and the square,
    // whose 2 * p.len words are written from W[0] over that source.
    char* T = reinterpret_cast<char*>(p.W) + cbr_up(8 * (p.i + 2 * p.len));
    char* scratch = T + cbr_up(tr->operand_bytes);
    {
        StatusScope scope(status);
        scope.push_count(cbr_digits_of_words(double(p.len)), 'Y', kRedrawWhenDue);
        tr->forward(T, p.W + p.i, p.len, scratch);
        tr->inverse_fsqr(T, p.W, 0, 2 * p.len, scratch);
    }
    uint64_t j = 2 * p.len;
    if (cbr_verify_square_hook != nullptr) cbr_verify_square_hook(p.W, j);
    p.zw *= 2;
    if (bit) {
        unsigned __int128 carry = 0;
        for (uint64_t k = 0; k < j; k++) {
            carry += (unsigned __int128)p.W[k] * R;
            p.W[k] = uint64_t(carry);
            carry >>= 64;
        }
        p.W[j++] = uint64_t(carry);
    }
    while (j > 1 && p.W[j - 1] == 0) j--;
    uint64_t i = 0;
    while (i + 1 < j && p.W[i] == 0) i++;
    // With R = 2^32 the first square is the words {0, 1}, so i, len and zw all become 1 and P
    // still stands for 2^64.
    p.i = i;
    p.len = j - i;
    p.zw += i;
}

int cbr_power_mismatch(uint64_t expected, uint64_t actual) {
    Console::print_error("Radix Conversion: Power Hash Mismatch", true);
    Console::println_label_i64("Expected", int64_t(expected), ' ');
    Console::println_label_i64("Actual  ", int64_t(actual), ' ');
    if (Console::colors_enabled) Console::set_color('w');
    return kCbrHashMismatch;
}

uint64_t cbr_expected_power_hash(uint64_t R, uint64_t n) {
    const uint64_t r = fold(R);
    if (n == 0) return 1;
    uint64_t h = r;
    // Starts just below the top set bit, which h = r already covers: n = 5 gives r^2, then r^4 *
    // r. Zero must return earlier because __builtin_clzll is undefined for it.
    for (int bit = 62 - __builtin_clzll(n); bit >= 0; bit--) {
        h = m61_mul(h, h);
        if ((n >> bit) & 1) h = m61_mul(h, r);
    }
    return h;
}

int CBR_verify_B(const TwiddleTables* tables, uint64_t R, uint64_t n, const uint64_t* in_end, uint64_t in_len,
                 uint64_t* hash, void* work, uint64_t threads, StatusLine* status) {
    if (R < 2) return -3;
    if (n == 0 || in_len == 0) {
        *hash = 0;
        return 0;
    }
    StatusScope scope(status);
    scope.restart_timer();
    const uint64_t expected = cbr_expected_power_hash(R, n);
    CbrPower p{static_cast<uint64_t*>(work)};
    p.W[0] = R;
    {
        StatusScope powering(status);
        powering.push("Powering...   ", 'W', kRedrawWhenDue);
        for (int bit = 62 - __builtin_clzll(n); bit >= 0; bit--) cbr_power_step(tables, p, (n >> bit) & 1, R, threads, status);
    }
    uint64_t h;
    m61_hash_u64(&h, p.W + p.i, p.len, 0);
    if (p.zw != 0) h = m61_mul(h, m61_pow_radix64(int64_t(p.zw)));
    if (h != expected) return cbr_power_mismatch(expected, h);
    alignas(64) unsigned char slot[kCbrSlotBytes];
    uint64_t index, total, ob, sb;
    ConvolutionTransform* tr = CBR_verify_sizes_B(tables, R, n, threads, slot, &index, &total, &ob, &sb);
    const uint64_t k = std::min(index, in_len);
    char* T1 = static_cast<char*>(work) + 8 * index;
    char* T2 = T1 + ob;
    char* scratch = T2 + ob;
    scope.push("Multiplying...    ", 'W', kRedrawNone);
    scope.push_count(cbr_digits_of_words(double((k + p.len) >> 1)), 'Y', kRedrawWhenDue);
    tr->forward(T1, p.W + p.i, p.len, scratch);
    tr->forward(T2, in_end - k, k, scratch);
    uint64_t* W = static_cast<uint64_t*>(work);
    uint64_t result;
    // The value wanted is the product times 2^(64 (zw - k)). With k = 5, zw = 2 and len = 3, the
    // lowest 3 of 8 words are dropped and 5 are hashed; with zw = 7 all 8 are hashed and the
    // result is scaled by 2^128.
    if (p.zw <= k) {
        tr->inverse_fmul(T2, T1, W, k - p.zw, k + p.len, scratch);
        m61_hash_u64(&result, W, p.len + p.zw, 0);
    } else {
        tr->inverse_fmul(T2, T1, W, 0, k + p.len, scratch);
        m61_hash_u64(&result, W, k + p.len, 0);
        result = m61_mul(result, m61_pow_radix64(int64_t(p.zw - k)));
    }
    *hash = result;
    if (status != nullptr) scope.print_elapsed('T');
    return 0;
}
