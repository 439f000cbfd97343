/*
 * Computes a product, or a window of its words, from two convolutions of half its length. With N =
 * 32·m bits, the product is found modulo 2^N − 1 (cyclic) and 2^N + 1 (negacyclic), and the two
 * residues are combined into its 2m words. An operand longer than m words is first folded to both
 * moduli. A residue modulo 2^N + 1 can be 2^N itself, which m words cannot hold, so a separate
 * flag carries that case.
 */
#include <cstring>
#include <utility>

#include "runtime/fatal.h"
#include "vst/vst_transform.h"

// Needs length >= m, as the low m words are read unchecked. Returns 1 when the negacyclic residue
// is 2^N, with neg all zero: for m = 1, in = {0, 1} gives cyc = 1, neg = 0 and flag 1.
uint32_t CRT_fold_operand(const uint32_t* in, uint64_t length, uint32_t* cyc, uint32_t* neg, uint64_t m) {
    int64_t c = 0, b = 0;
    for (uint64_t i = 0; i < m; i++) {
        const int64_t hi = i + m < length ? in[i + m] : 0;
        c += int64_t(in[i]) + hi;
        cyc[i] = uint32_t(c);
        c >>= 32;
        b += int64_t(in[i]) - hi;
        neg[i] = uint32_t(b);
        b >>= 32;
    }
    // The sum is at most 2^(N+1) − 2, so after a carry out the low words have room for the added
    // 1.
    for (uint64_t i = 0; i < m && c; i++) {
        c += cyc[i];
        cyc[i] = uint32_t(c);
        c >>= 32;
    }
    if (b == 0) return 0;
    // lo − hi < 0: add 2^N + 1, i.e. the wrapped words plus 1.
    int64_t r = 1;
    for (uint64_t i = 0; i < m && r; i++) {
        r += neg[i];
        neg[i] = uint32_t(r);
        r >>= 32;
    }
    return r ? 1 : 0;
}

// Negates modulo 2^N + 1, reading words past length as zero. Zero stays zero; an input of 1 gives
// zero words and the flag 1, meaning 2^N.
uint32_t CRT_negate_negacyclic(uint32_t* out, uint64_t m, const uint32_t* in, uint64_t length) {
    int64_t b = 0;
    for (uint64_t i = 0; i < m; i++) {
        b -= i < length ? int64_t(in[i]) : 0;
        out[i] = uint32_t(b);
        b >>= 32;
    }
    if (b == 0) return 0;
    int64_t r = 1;
    for (uint64_t i = 0; i < m && r; i++) {
        r += out[i];
        out[i] = uint32_t(r);
        r >>= 32;
    }
    return r ? 1 : 0;
}

// Example for m = 1, w = 0: X = 3 and Y = 2^32 − 2 give k = 5 with carry −1, folded to 4 and
// halved to 2. Then Y + 2 emits 0 with carry 1, and the high word is 2 + 1 = 3, so the product is
// 3·2^32.
void CRT_mulp_combine(uint32_t* out, uint64_t start, uint64_t end, const uint32_t* X, const uint32_t* Y, uint32_t w,
                      uint64_t m, uint32_t* k) {
    if (start >= end) return;
    // k = (X − Y')/2 mod 2^N − 1 with Y' = Y − w; P = Y' + k·(2^N + 1).
    int64_t c = int64_t(w);  // X − (Y − w)
    for (uint64_t i = 0; i < m; i++) {
        c += int64_t(X[i]) - int64_t(Y[i]);
        k[i] = uint32_t(c);
        c >>= 32;
    }
    // Fold the signed carry (−1, 0 or 1 times 2^N ≡ 1) back in until it is spent.
    while (c != 0) {
        int64_t r = c;
        for (uint64_t i = 0; i < m && r != 0; i++) {
            r += k[i];
            k[i] = uint32_t(r);
            r >>= 32;
        }
        c = r;
    }
    // Halving modulo 2^N − 1 is a one-bit rotation.
    const uint32_t low = k[0] & 1;
    for (uint64_t i = 0; i < m; i++) k[i] = (k[i] >> 1) | (i + 1 < m ? k[i + 1] << 31 : low << 31);
    int64_t s = -int64_t(w);
    uint64_t pos = 0;
    // Words before the window are still computed, because their carries run into it.
    auto emit = [&](uint32_t v) {
        if (pos >= start && pos < end) out[pos - start] = v;
        pos++;
    };
    for (uint64_t i = 0; i < m; i++) {
        s += int64_t(Y[i]) + int64_t(k[i]);
        emit(uint32_t(s));
        s >>= 32;
    }
    for (uint64_t i = 0; i < m; i++) {
        s += int64_t(k[i]);
        emit(uint32_t(s));
        s >>= 32;
    }
}

void VST_Transform::CRT_mulp(uint32_t* out, uint64_t start, uint64_t end, const uint32_t* A, uint64_t La,
                             const uint32_t* B, uint64_t Lb, void* scratch) {
    if (capacity_bits % 32 != 0) fatal_error("CRT_mulp(): Convolution length is not divisible by the word-size.");
    const uint64_t m = capacity_bits / 32;
    if (2 * m < La + Lb) fatal_error("CRT_mulp(): Convolution length is not long enough.");
    // With B the longer operand and La + Lb <= 2m, A has at most m words, so only B can need
    // folding.
    if (La >= Lb) {
        std::swap(A, B);
        std::swap(La, Lb);
    }
    char* s = static_cast<char*>(scratch);
    const uint64_t V = operand_bytes;
    // A transform at R1 also covers R2, and one at R2 runs over R3. Each folded half of B must
    // therefore be transformed into T0 before A's transform overwrites it, and R1's result must
    // fit in V/2 bytes.
    void* T0 = s;
    uint32_t* R1 = reinterpret_cast<uint32_t*>(s + V);
    uint32_t* R2 = reinterpret_cast<uint32_t*>(s + V + V / 2);
    uint32_t* R3 = reinterpret_cast<uint32_t*>(s + 2 * V);
    void* work = s + 2 * V + V / 2;
    const uint32_t* Bn = B;
    uint64_t Lbn = Lb;
    bool y_done = false;
    uint32_t wrap = 0;
    if (Lb > m) {
        const uint32_t big = CRT_fold_operand(B, Lb, R1, R3, m);
        forward_cyclic(T0, R1, m, work);
        forward_cyclic(R1, A, La, work);
        inverse_fmul_cyclic(T0, R1, R1, work);
        // B ≡ 2^N ≡ −1 here, so the product is −A and no transform is needed.
        if (big) {
            wrap = CRT_negate_negacyclic(R2, m, A, La);
            y_done = true;
        }
        Bn = R3;
        Lbn = m;
    } else {
        forward_cyclic(T0, B, Lb, work);
        forward_cyclic(R1, A, La, work);
        inverse_fmul_cyclic(T0, R1, R1, work);
    }
    if (!y_done) {
        forward_negacyclic(T0, Bn, Lbn, work);
        forward_negacyclic(R2, A, La, work);
        wrap = inverse_fmul_negacyclic(T0, R2, R2, work) & 0xff;
    }
    // The first transform buffer is free again: it holds the combination's k.
    CRT_mulp_combine(out, start, end, R1, R2, wrap, m, static_cast<uint32_t*>(T0));
}

// Relies on little-endian order, where 64-bit word i is 32-bit words 2i and 2i + 1: window [3, 5)
// becomes [6, 10).
void VST_Transform::CRT_mulp(uint64_t* out, uint64_t start, uint64_t end, const uint64_t* A, uint64_t La,
                             const uint64_t* B, uint64_t Lb, void* scratch) {
    CRT_mulp(reinterpret_cast<uint32_t*>(out), 2 * start, 2 * end, reinterpret_cast<const uint32_t*>(A), 2 * La,
             reinterpret_cast<const uint32_t*>(B), 2 * Lb, scratch);
}
