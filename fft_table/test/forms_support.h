#pragma once
// The pass forms of every kernel set this processor runs, twiddle sets in their layouts and complex
// buffers in those layouts, for the pass tests.
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fft_table/tfft_kernel_set.h"
#include "fft_table/tfft_twiddles.h"
#include "runtime/kernel_table.h"
#include "runtime/test_support/test_build.h"

namespace tfft_test {

using cd = std::complex<double>;

// The kernel sets with table-FFT passes (the SSE3, SSE4.1 and AVX sets); those this processor does not run
// are left out.
inline const std::vector<nb::test::KernelLevel>& levels() {
    static const std::vector<nb::test::KernelLevel> l = nb::test::levels_with(&nb::KernelTable::tfft);
    return l;
}

// The portable form: one lane, from the baseline-compatible level.
inline const TfftForm& portable() { return nb::k_sse3::kernel_table().tfft->form(1); }

// The one-lane … four-lane forms of the portable level.
inline const TfftForm& portable_form_of(int lanes) { return nb::k_sse3::kernel_table().tfft->form(lanes); }

struct NamedForm {
    std::string name;
    const TfftForm* form;
};
// Every layout of every runnable level.
inline std::vector<NamedForm> all_forms() {
    std::vector<NamedForm> out;
    for (const nb::test::KernelLevel& l : levels()) {
        if (!l.runs()) continue;
        for (int lanes : {1, 2, 4})
            out.push_back({std::string(l.name) + "/" + std::to_string(lanes), &l.table().tfft->form(lanes)});
    }
    return out;
}

inline tfft_layout_t layout_of(int lanes) { return {lanes, lanes == 4 ? 4 : 3}; }

// A twiddle set in a layout, covering the size parameter a (odd factors 1, 3, 5 up to a).
class LayoutSet {
public:
    LayoutSet(int a, int lanes) {
        b_.raise_limits(3, ((a + 2) >> 2) - 1);
        b_.raise_limits(5, ((a + 3) >> 2) - 2);
        b_.raise_limits(1, (a + 4) >> 2);
        b_.compute_sizes();
        p_ = static_cast<char*>(std::aligned_alloc(64, (b_.total + 63) / 64 * 64));
        tfft_build_twiddle_set(header(), p_ + sizeof(tfft_twiddle_header_t), b_, layout_of(lanes));
    }
    ~LayoutSet() { std::free(p_); }
    LayoutSet(const LayoutSet&) = delete;
    LayoutSet& operator=(const LayoutSet&) = delete;
    tfft_twiddle_header_t* header() const { return reinterpret_cast<tfft_twiddle_header_t*>(p_); }

private:
    TableFFT_TwiddleBuilder b_;
    char* p_;
};

// n doubles, 64-byte aligned.
class Buf {
public:
    explicit Buf(uint64_t n) : n_(n), p_(static_cast<double*>(std::aligned_alloc(64, (n * 8 + 63) / 64 * 64 + 64))) {
        std::memset(p_, 0, n * 8);
    }
    Buf(const Buf& o) : Buf(o.n_) { std::memcpy(p_, o.p_, n_ * 8); }
    Buf& operator=(const Buf&) = delete;
    ~Buf() { std::free(p_); }
    double* data() { return p_; }
    const double* data() const { return p_; }
    uint64_t size() const { return n_; }

private:
    uint64_t n_;
    double* p_;
};

// Complex values of a buffer in the layout of `lanes` and back.
inline std::vector<cd> to_points(const double* b, uint64_t points, int lanes) {
    std::vector<cd> out(points);
    for (uint64_t p = 0; p < points; p++) {
        const uint64_t i = (p / lanes) * 2 * lanes + p % lanes;
        out[p] = {b[i], b[i + lanes]};
    }
    return out;
}
inline void from_points(double* b, const std::vector<cd>& v, int lanes) {
    for (uint64_t p = 0; p < v.size(); p++) {
        const uint64_t i = (p / lanes) * 2 * lanes + p % lanes;
        b[i] = v[p].real();
        b[i + lanes] = v[p].imag();
    }
}

}  // namespace tfft_test
