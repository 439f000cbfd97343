/*
 * Turns a transform's size parameter into a call through the kernel set's tables of function
 * pointers. The short entry points fetch the running build's form and pass fixed op and ring
 * values to the two general functions, which validate the size through one shared check before any
 * pass runs. No state is kept here, so the caller supplies the pieces, the transform storage and a
 * twiddle header already built.
 */
#include "fft_table/tfft_dispatch.h"

#include "fft_table/tfft_size_table.h"
#include "fft_table/tfft_variants.h"
#include "runtime/fatal.h"
#include "runtime/kernel_table.h"

namespace {

// The size class (0, 1, 2 for odd 1, 3, 5) and k of a size parameter the twiddle set covers.
struct Covered {
    int cls;
    int k;
};

// Example: a = 62 gives c = 15 and remainder 2, so class 1 with k = 14, which needs L3 of at least
// 15 and L1 of at least 13.
Covered covered(int a, const tfft_twiddle_header_t* h, int lanes) {
    const int c = a >> 2;
    const int L1 = h->odd[0].levels, L3 = h->odd[1].levels, L5 = h->odd[2].levels;
    const int odd_min_k = lanes == 4 ? 7 : 6;
    switch (a & 3) {
        case 0:
            if (c >= 6 && c < L1) return {0, c};
            break;
        case 2:
            // Odd classes are bounded by two tables: their own, strictly, and the power-of-two
            // one.
            if (c - 1 >= odd_min_k && c - 2 <= L1 && c - 1 < L3) return {1, c - 1};
            break;
        case 1:
            if (c - 2 >= odd_min_k && c - 3 <= L1 && c - 2 < L5) return {2, c - 2};
            break;
        default:
            break;
    }
    // Remainder 3 and every failed bound land here; no value is returned afterwards, so this call
    // must not come back.
    fatal_assertion_failure(L"Invalid Function Parameters:   ", L"", L"");
}

}  // namespace

// Looked up afresh on each call, so it follows a change of build or kernels; the header's tables
// must have the same lane layout.
const TfftForm& tfft_form() { return nb::this_kernels().tfft->form(tfft_lanes()); }

void tfft_forward(const TfftForm& f, const uint32_t* pieces, double* T, int a, bool low,
                  const tfft_twiddle_header_t* h) {
    const Covered c = covered(a, h, f.lanes);
    (low ? f.forward_low : f.forward)[c.cls](pieces, T, c.k, h);
}

// Table order is class, op, ring; T2 may be null unless op is 2.
int tfft_inverse(const TfftForm& f, uint32_t* pieces, double* T, const double* T2, int a, int bits, int op, bool ring,
                 const tfft_twiddle_header_t* h) {
    const Covered c = covered(a, h, f.lanes);
    return f.inverse[c.cls][op][ring ? 1 : 0](pieces, T, T2, c.k, bits, h);
}

void tfft_forward(const uint32_t* pieces, double* T, int a, const tfft_twiddle_header_t* h) {
    tfft_forward(tfft_form(), pieces, T, a, false, h);
}
void tfft_forward_low(const uint32_t* pieces, double* T, int a, const tfft_twiddle_header_t* h) {
    tfft_forward(tfft_form(), pieces, T, a, true, h);
}
// The plain form has no wrap to report, so the result is dropped.
void tfft_inverse(uint32_t* pieces, double* T, int a, int bits, const tfft_twiddle_header_t* h) {
    tfft_inverse(tfft_form(), pieces, T, nullptr, a, bits, 0, false, h);
}
int tfft_inverse_carry(uint32_t* pieces, double* T, int a, int bits, const tfft_twiddle_header_t* h) {
    return tfft_inverse(tfft_form(), pieces, T, nullptr, a, bits, 0, true, h);
}
void tfft_inverse_fsqr(uint32_t* pieces, double* T, int a, int bits, const tfft_twiddle_header_t* h) {
    tfft_inverse(tfft_form(), pieces, T, nullptr, a, bits, 1, false, h);
}
void tfft_inverse_fmul(uint32_t* pieces, double* T1, const double* T2, int a, int bits,
                       const tfft_twiddle_header_t* h) {
    tfft_inverse(tfft_form(), pieces, T1, T2, a, bits, 2, false, h);
}
int tfft_inverse_fsqr_carry(uint32_t* pieces, double* T, int a, int bits, const tfft_twiddle_header_t* h) {
    return tfft_inverse(tfft_form(), pieces, T, nullptr, a, bits, 1, true, h);
}
int tfft_inverse_fmul_carry(uint32_t* pieces, double* T1, const double* T2, int a, int bits,
                            const tfft_twiddle_header_t* h) {
    return tfft_inverse(tfft_form(), pieces, T1, T2, a, bits, 2, true, h);
}
