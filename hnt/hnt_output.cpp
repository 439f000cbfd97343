/*
 * Turns the coefficients an inverse transform leaves behind into product words. Both entry points
 * divide by 2^k into u, add the carried part of the element before and store the new one, either
 * over the coefficient in x or in a separate carry buffer. Elements must therefore run after the
 * predecessor they add. A result of 1 leaves no new carried part, so sums after it mean nothing.
 */
#include "hnt/hnt_output.h"

#include <algorithm>
#include <cstring>

#include "hnt/hnt_ring.h"

namespace {

// u <- x / 2^k; 1 when the result reaches word n - 1.
uint32_t divide(const uint32_t* x, uint64_t n, uint32_t k, uint32_t* u) {
    // The exponent counts half bits, so 2k stands for k whole bits.
    hnt_mul_psi_inv(x, n, 2 * uint64_t(k), u);
    return (u[n - 1] | u[n]) != 0;
}

}  // namespace

uint32_t hnt_out_element(const hnt_output_t& out, uint32_t* x, uint64_t i, uint64_t delta, uint32_t* u) {
    const uint64_t n = out.n, d = out.d, h = n - d;
    const uint64_t pos = i * d;
    if (pos >= out.E) return 0;
    if (out.S > pos + n + d) return 0;
    // With n = 8, d = 3 and S = 12, element 0 is skipped, element 1 (pos 3, end 11) only leaves a
    // zero carry, and element 2 (pos 6) is the first one divided.
    if (out.S > pos + n) {
        std::memset(x, 0, h * sizeof(uint32_t));
        return 0;
    }
    if (divide(x, n, out.k, u)) return 1;
    const uint32_t* prev = delta ? x - delta : nullptr;
    if (out.S <= pos) {
        uint32_t* dst = out.words + (pos - out.S);
        const uint64_t m = std::min(d, out.E - pos);
        uint64_t carry = 0;
        for (uint64_t j = 0; j < m; ++j) {
            const uint64_t s = uint64_t(u[j]) + (prev ? prev[j] : 0) + carry;
            dst[j] = uint32_t(s);
            carry = s >> 32;
        }
        if (m < d) return 0;  // the element crosses the window end: its carry is not needed
        // u[n - 1] is zero after the check in divide, so it absorbs the last carry.
        for (uint64_t j = 0; j < h; ++j) {
            const uint64_t s = uint64_t(u[d + j]) + (prev && d + j < h ? prev[d + j] : 0) + carry;
            x[j] = uint32_t(s);
            carry = s >> 32;
        }
        return 0;
    }
    // Straddles the window start: the words below it are dropped first.
    std::memset(u, 0, (out.S - pos) * sizeof(uint32_t));
    if (prev) {
        uint64_t carry = 0, j = 0;
        for (; j < h; ++j) {
            const uint64_t s = uint64_t(u[j]) + prev[j] + carry;
            u[j] = uint32_t(s);
            carry = s >> 32;
        }
        for (; carry && j < n; ++j) carry = ++u[j] == 0;
    }
    // Empty when S >= pos + d; the element then only passes on its carry.
    const uint64_t lo = out.S, hi = std::min(pos + d, out.E);
    for (uint64_t p = lo; p < hi; ++p) out.words[p - out.S] = u[p - pos];
    std::memcpy(x, u + d, h * sizeof(uint32_t));
    return 0;
}

uint32_t hnt_out_element_buffered(const hnt_buffered_output_t& out, uint32_t* dst, const uint32_t* x,
                                  uint32_t* carry, uint64_t i, uint32_t* u) {
    const uint64_t n = out.n, d = out.d, h = n - d;
    const uint64_t pos = i * d;
    if (pos >= out.E || out.S > pos + n + d) return 0;
    if (out.S > pos + n) {
        std::memset(carry, 0, h * sizeof(uint32_t));
        return 0;
    }
    if (divide(x, n, out.k, u)) return 1;
    uint64_t c = 0;
    // Reads d carry words, so n must be at least 2d.
    for (uint64_t j = 0; j < d; ++j) {
        const uint64_t s = uint64_t(u[j]) + carry[j] + c;
        dst[j] = uint32_t(s);
        c = s >> 32;
    }
    for (uint64_t j = 0; j < h; ++j) {
        const uint64_t s = uint64_t(u[d + j]) + (d + j < h ? carry[d + j] : 0) + c;
        carry[j] = uint32_t(s);
        c = s >> 32;
    }
    return 0;
}
