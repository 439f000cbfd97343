#pragma once
// A small number-theoretic transform modulo p = 2^64 - 2^32 + 1 behind the block-pass interface, written
// straight from the DFT's definition, so the streamed passes can be checked on their own: elements are
// single residues (8 bytes), operand elements one 32-bit word, product elements one 64-bit word. A column
// pass of e levels in an array of n = 2^b elements turns column c (elements c + j·m) into
// w_n^(c·k)·DFT_(2^e)(column)[k], stored in bit-reversed row order; the point-wise blocks finish the DFT.
// Forward, square and inverse of 2^F elements give the cyclic convolution of the operands times 2^F,
// scaled back in the output: out[i] = sum of x[a]·y[b] over a + b = i modulo 2^F (mod p).

#include <atomic>
#include <cstdint>
#include <vector>

#include "bignum/block_pass.h"

namespace toy {

constexpr uint64_t kP = 0xffffffff00000001ull;

inline uint64_t mulmod(uint64_t a, uint64_t b) { return uint64_t((unsigned __int128)a * b % kP); }
inline uint64_t addmod(uint64_t a, uint64_t b) { return uint64_t(((unsigned __int128)a + b) % kP); }
inline uint64_t powmod(uint64_t a, uint64_t e) {
    uint64_t r = 1;
    for (; e; e >>= 1, a = mulmod(a, a))
        if (e & 1) r = mulmod(r, a);
    return r;
}
// A primitive 2^k-th root of unity (7 generates the multiplicative group).
inline uint64_t root(uint64_t k) { return powmod(7, (kP - 1) >> k); }
inline uint64_t inverse(uint64_t a) { return powmod(a, kP - 2); }
inline uint64_t bitrev(uint64_t x, uint64_t bits) {
    uint64_t r = 0;
    for (uint64_t i = 0; i < bits; i++) r |= ((x >> i) & 1) << (bits - 1 - i);
    return r;
}

// Forward: y[k] = w_n^(c·k) · sum_j v[j] w_(2^e)^(jk), y[k] to row bitrev(k). Inverse: the mirror.
inline void column(uint64_t* el, uint64_t t, uint64_t cpos, uint64_t e, uint64_t b, uint64_t c, bool forward) {
    const uint64_t rows = uint64_t(1) << e;
    uint64_t we = root(e), wn = root(b);
    if (!forward) {
        we = inverse(we);
        wn = inverse(wn);
    }
    std::vector<uint64_t> in(rows), out(rows, 0);
    for (uint64_t j = 0; j < rows; j++) in[j] = el[(forward ? j : bitrev(j, e)) * t + cpos];
    for (uint64_t k = 0; k < rows; k++) {
        for (uint64_t j = 0; j < rows; j++) {
            const uint64_t x = forward ? in[j] : mulmod(in[j], powmod(wn, c * j));
            out[k] = addmod(out[k], mulmod(x, powmod(we, (j * k) % rows)));
        }
        if (forward) out[k] = mulmod(out[k], powmod(wn, c * k));
    }
    for (uint64_t k = 0; k < rows; k++) el[(forward ? bitrev(k, e) : k) * t + cpos] = out[k];
}

// DFT of a 2^s block to bit-reversed order, or its inverse from bit-reversed order.
inline void block_dft(uint64_t* x, uint64_t s, bool forward) { column(x, 1, 0, s, s, 0, forward); }

class ToyNtt : public BlockPassOps {
public:
    std::atomic<uint64_t> calls{0};
    uint64_t range_result = 0;  // what every output chunk reports

    void sqr_blocks(uint64_t s, uint64_t count, void* blocks, void*, uint64_t, void*) override {
        calls++;
        uint64_t* x = static_cast<uint64_t*>(blocks);
        for (uint64_t i = 0; i < count; i++) {
            uint64_t* b = x + (i << s);
            block_dft(b, s, true);
            for (uint64_t j = 0; j < (uint64_t(1) << s); j++) b[j] = mulmod(b[j], b[j]);
            block_dft(b, s, false);
        }
    }
    void mul_blocks(uint64_t s, uint64_t count, void* a, void* bb, void*, uint64_t, void*) override {
        calls++;
        uint64_t* x = static_cast<uint64_t*>(a);
        uint64_t* y = static_cast<uint64_t*>(bb);
        for (uint64_t i = 0; i < count; i++) {
            uint64_t *p = x + (i << s), *q = y + (i << s);
            block_dft(p, s, true);
            block_dft(q, s, true);
            for (uint64_t j = 0; j < (uint64_t(1) << s); j++) p[j] = mulmod(p[j], q[j]);
            block_dft(p, s, false);
        }
    }
    void forward_columns(uint64_t e, uint64_t t, void* el, uint64_t b, uint64_t first, void*, uint64_t,
                         void*) override {
        calls++;
        for (uint64_t c = 0; c < t; c++) column(static_cast<uint64_t*>(el), t, c, e, b, first + c, true);
    }
    void inverse_columns(uint64_t e, uint64_t t, void* el, uint64_t b, uint64_t first, void*, uint64_t,
                         void*) override {
        calls++;
        for (uint64_t c = 0; c < t; c++) column(static_cast<uint64_t*>(el), t, c, e, b, first + c, false);
    }
    void forward_input_columns(uint64_t g, uint64_t t, const void* input, void* el, uint64_t F, uint64_t first,
                               void* s, uint64_t threads, void* ctx) override {
        const uint32_t* in = static_cast<const uint32_t*>(input);
        uint64_t* x = static_cast<uint64_t*>(el);
        for (uint64_t i = 0; i < (t << g); i++) x[i] = in[i];
        forward_columns(g, t, el, F, first, s, threads, ctx);
    }
    uint64_t inverse_output_columns(uint64_t g, uint64_t t, void* output, void* el, uint64_t F, uint64_t first,
                                    void* s, uint64_t threads, void* ctx) override {
        inverse_columns(g, t, el, F, first, s, threads, ctx);
        const uint64_t scale = inverse(uint64_t(1) << F);
        uint64_t* x = static_cast<uint64_t*>(el);
        uint64_t* out = static_cast<uint64_t*>(output);
        for (uint64_t i = 0; i < (t << g); i++) out[i] = mulmod(x[i], scale);
        return range_result;
    }
};

// The reference: the cyclic convolution modulo 2^F, straight from its definition.
inline std::vector<uint64_t> cyclic(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, uint64_t F) {
    const uint64_t n = uint64_t(1) << F;
    std::vector<uint64_t> r(n, 0);
    for (uint64_t i = 0; i < a.size(); i++)
        for (uint64_t j = 0; j < b.size(); j++) r[(i + j) % n] = addmod(r[(i + j) % n], mulmod(a[i], b[j]));
    return r;
}

}  // namespace toy
