// Argument checks, carry joining and wrap of the outer passes; the vector bodies are per level
// (fft/kernels/fft_outer_passes_body.cpp).
#include "fft/fft_outer_passes.h"

#include "fft/fft_kernel_set.h"
#include "fft/fft_twiddles.h"
#include "runtime/fatal.h"
#include "runtime/kernel_table.h"
#include "runtime/label_lines.h"

namespace {

const FftKernelSet& kernels() { return *nb::this_kernels().fft; }

// Adds e into pieces [from, to) of the number from the bottom while it is nonzero; returns what is left.
int64_t add_carry(uint32_t* pieces, int64_t points, int w, int64_t from, int64_t to, int64_t e) {
    const int64_t mask = (int64_t(1) << w) - 1;
    for (int64_t i = from; i < to && e != 0; ++i) {
        uint32_t& piece = pieces[fft_pieces::number_index(i, points)];
        const int64_t S = int64_t(piece) + e;
        piece = uint32_t(S & mask);
        e = S >> w;  // arithmetic: a borrow stays negative
    }
    return e;
}

// The two-lane layout reads level table k + 1 down to k = 4; the four-lane forward pass needs k >= 5.
bool two_lanes() { return kernels().block_lanes == 2; }

const char* pass_tag(bool forward) {
    if (two_lanes()) return "f64v1_FMA4";
    return forward ? "f64v2_FMA3" : "f64v2_AVX2";
}

}  // namespace

void nma_FFTv3_irt_forward(const fft_radix_block_t& block, double* transform, const uint32_t* pieces, int odd,
                           int k) {
    if (k <= (two_lanes() ? 3 : 4)) fatal_invalid_parameters();
    kernels().irt_forward(block.level_tables[k + 1], transform, pieces, odd, k);
}

uint32_t nma_FFTv3_irt_inverse(const fft_radix_block_t& block, const double* transform, uint32_t* pieces, int odd,
                               int k, int w) {
    if (two_lanes() && k <= 3) fatal_invalid_parameters();
    int64_t carries[8];
    kernels().irt_inverse(block.level_tables[k + 1], block.scale[k], transform, pieces, odd, k, w, carries);
    return fft_join_carries(pieces, int64_t(odd) << k, w, carries);
}

uint32_t fft_join_carries(uint32_t* pieces, int64_t points, int w, const int64_t carries[8]) {
    const int64_t K = points / 8;
    // The top lane's carry wraps to the bottom negated (2^N = -1); each lane's carry enters the next.
    int64_t e = -carries[7];
    for (int l = 0; l < 8; ++l) {
        if (l > 0) e += carries[l - 1];
        e = add_carry(pieces, points, w, l * K, (l + 1) * K, e);
    }
    if (e == 0) return 0;
    // What leaves the top: the value lies 2^N·e away from the pieces, and 2^N = -1.
    const int64_t left = add_carry(pieces, points, w, 0, points, -e);
    if (e < 0) return uint32_t(left);
    if (left == 0) return 0;
    for (int64_t i = 0; i < points; ++i) pieces[i] = 0;  // the borrow ran out of the top: 2^N
    return 1;
}

void print_info_FFTv3_irt_forward() {
    Console::println_label_value_padded(32, "    nma_FFTv3_irt_forward", pass_tag(true), 'P');
}

void print_info_FFTv3_irt_inverse() {
    Console::println_label_value_padded(32, "    nma_FFTv3_irt_inverse", pass_tag(false), 'P');
}
