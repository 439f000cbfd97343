/*
 * Runs Karatsuba products behind the transform interface, so forward only copies an operand and
 * the inverse calls do all the multiplying. They take the operand lengths from the stored counts,
 * so forward must have filled each operand first. The constructor derives the operand and scratch
 * sizes from the product length.
 */
#include "bignum/bkt_transform.h"

#include "bignum/karatsuba.h"
#include "runtime/fatal.h"

namespace {
uint64_t round_up(uint64_t x, uint64_t unit) { return (x + unit - 1) / unit * unit; }

// The sum of the rounded-up level lengths, as long as the length reaches the threshold.
uint64_t level_sum(uint64_t n, uint64_t threshold) {
    // For n = 10 and threshold 4 the levels are 10 and 6 (5 rounded up), giving 16. The threshold
    // must be at least 2: a length of 1 rounds to 2 and halves back to 1 forever.
    uint64_t sum = 0, i = n;
    do {
        i += i & 1;
        sum += i;
        i /= 2;
    } while (i >= threshold);
    return sum;
}

[[noreturn]] void no_32bit() { fatal_error("32-bit transform not supported in x64."); }
}  // namespace

uint64_t BKT_Transform::scratch_bytes_for(uint64_t n) {
    const uint64_t s_sqr = n < c64i_sqr_threshold() ? 0 : 8 * level_sum(n, c64i_sqr_threshold());
    uint64_t s = s_sqr;
    if (n >= c64i_mul_threshold()) {
        const uint64_t s_mul = 16 * n + 8 * level_sum(n, c64i_mul_threshold());
        if (s_mul > s) s = s_mul;
    }
    // One scratch area serves squares and products, so the larger need counts.
    return s + 24 * n + 8;
}

// The extra 8 bytes hold the word count.
uint64_t BKT_Transform::operand_bytes_for(uint64_t n) { return round_up(8 * n + 8, nb::this_build().alignment); }

BKT_Transform::BKT_Transform(uint64_t length, uint64_t word_bits) {
    tables = nullptr;
    length_bits = length * word_bits;
    // Five 32-bit words are 160 bits and take 3 words.
    n = (length_bits + 63) / 64;
    operand_bytes = operand_bytes_for(n);
    scratch_bytes = scratch_bytes_for(n);
}

void BKT_Transform::forward(void*, const uint32_t*, uint64_t, void*) { no_32bit(); }
void BKT_Transform::inverse_fsqr(void*, uint32_t*, uint64_t, uint64_t, void*) { no_32bit(); }
void BKT_Transform::inverse_fmul(void*, void*, uint32_t*, uint64_t, uint64_t, void*) { no_32bit(); }

void BKT_Transform::forward(void* T, const uint64_t* in, uint64_t L, void*) {
    uint64_t* t = static_cast<uint64_t*>(T);
    t[0] = L;
    for (uint64_t i = 0; i < L; ++i) t[1 + i] = in[i];
}

void BKT_Transform::inverse_fsqr(void* T, uint64_t* out, uint64_t start, uint64_t end, void* scratch) {
    const uint64_t* t = static_cast<const uint64_t*>(T);
    const uint64_t len = t[0];
    uint64_t* s = static_cast<uint64_t*>(scratch);
    // An empty operand means a zero product, but the window must still be written.
    if (len == 0) {
        for (uint64_t i = 0; i < end - start; ++i) out[i] = 0;
    } else if (start == 0 && end == 2 * len) {
        nmb_MULB_c64i_sqr(out, t + 1, len, s);
    } else {
        karatsuba_sqr_window_c64i(out, start, end, t + 1, len, s);
    }
}

void BKT_Transform::inverse_fmul(void* T1, void* T2, uint64_t* out, uint64_t start, uint64_t end, void* scratch) {
    const uint64_t* a = static_cast<const uint64_t*>(T1);
    const uint64_t* b = static_cast<const uint64_t*>(T2);
    const uint64_t na = a[0], nb_ = b[0];
    uint64_t* s = static_cast<uint64_t*>(scratch);
    if (na == 0 || nb_ == 0) {
        for (uint64_t i = 0; i < end - start; ++i) out[i] = 0;
    } else if (start == 0 && end == na + nb_) {
        nmb_MULB_c64i_mul(out, a + 1, na, b + 1, nb_, s);
    } else {
        karatsuba_mul_window_c64i(out, start, end, a + 1, na, b + 1, nb_, s);
    }
}

// The cast is unchecked: other must be a BKT_Transform too.
bool BKT_Transform::same_params(const ConvolutionTransform& other) const {
    return n == static_cast<const BKT_Transform&>(other).n;
}
