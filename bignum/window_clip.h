#pragma once
// Clipping of windowed products: operand words that cannot reach the window [start, end) of the full
// product are dropped before the product is formed. The carry that dropped low words would send into
// `start` is not computed, so the window may fall short of the exact words by 0, 1 or 2 units at its
// lowest word. Callers guarantee start < end <= La + Lb (2L for a square).

#include <cstdint>

template <typename Word>
struct MulWindow {
    uint64_t start, end;
    const Word* A;  // the longer operand
    uint64_t La;
    const Word* B;
    uint64_t Lb;
};

template <typename Word>
MulWindow<Word> clip_mul_window(uint64_t start, uint64_t end, const Word* A, uint64_t La, const Word* B,
                                uint64_t Lb) {
    if (La < Lb) {
        const Word* t = A;
        A = B;
        B = t;
        const uint64_t tl = La;
        La = Lb;
        Lb = tl;
    }
    const uint64_t dA = start > Lb ? start - Lb : 0;
    const uint64_t dB = start > La ? start - La : 0;
    MulWindow<Word> w{start - dA - dB, end - dA - dB, A + dA, La - dA, B + dB, Lb - dB};
    if (w.La > w.end) w.La = w.end;
    if (w.Lb > w.end) w.Lb = w.end;
    return w;
}

template <typename Word>
struct SqrWindow {
    uint64_t start, end;
    const Word* in;
    uint64_t L;
};

template <typename Word>
SqrWindow<Word> clip_sqr_window(uint64_t start, uint64_t end, const Word* in, uint64_t L) {
    SqrWindow<Word> w{start, end, in, L};
    if (start > L) {
        const uint64_t d = start - L;
        w.in += d;
        w.L -= d;
        w.start -= 2 * d;
        w.end -= 2 * d;
    }
    if (w.L > w.end) w.L = w.end;
    return w;
}
