#pragma once
// Shared pieces of the table-FFT tests: the builds that carry it with the kernel sets this processor
// runs, a twiddle set in test storage, and word helpers over the reference arithmetic.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bignum/test/support/ref_arith.h"
#include "bignum/twiddle_tables.h"
#include "fft_table/tfft_twiddles.h"
#include "runtime/build_values.h"
#include "runtime/kernel_table.h"
#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/test_build.h"

namespace tfft_test {

// The builds with the table FFT (SSE3, SSE4.1, AVX): the kernel sets with table-FFT passes, each with its
// build.
using BuildLevel = nb::test::KernelLevel;
inline const std::vector<BuildLevel> kBuilds = nb::test::levels_with(&nb::KernelTable::tfft);

// Runs as that build with its kernels for the life of the scope.
class AsBuild {
public:
    explicit AsBuild(const BuildLevel& b) : build_(b.build), kernels_(b.table()) {}

private:
    nb::test::ScopedBuild build_;
    nb::test::ScopedKernels kernels_;
};

// A twiddle set in the running build's layout, reserved for plain products up to `bits` and extended
// to ring sizes up to `exact_bits`.
struct TwiddleSet {
    TableFFT_TwiddleBuilder builder;
    nb::test::AlignedBuffer buffer;
    TwiddleTables tables{};
    TwiddleSet(uint64_t bits, uint64_t exact_bits = 0) : builder(reserved(bits, exact_bits)), buffer(builder.total) {
        builder.build(buffer.bytes());
        tables.bits = bits;
        tables.reserved = 0x100000;
        tables.buffer = buffer.bytes();
    }
    const tfft_twiddle_header_t* header() const {
        return reinterpret_cast<const tfft_twiddle_header_t*>(buffer.bytes());
    }

private:
    static TableFFT_TwiddleBuilder reserved(uint64_t bits, uint64_t exact_bits) {
        TableFFT_TwiddleBuilder b;
        b.reserve(bits);
        if (exact_bits) b.extend_exact(exact_bits);
        return b;
    }
};

using Words32 = std::vector<uint32_t>;

inline Words32 random32(uint64_t n, std::mt19937_64& rng) {
    Words32 w(n);
    for (auto& x : w) x = uint32_t(rng());
    return w;
}

// The schoolbook product as 32-bit words, n words long.
inline Words32 schoolbook32(const Words32& a, const Words32& b, uint64_t n) {
    const ref::Words p = ref::mul(ref::pack(a.data(), a.size()), ref::pack(b.data(), b.size()));
    Words32 out(n, 0);
    for (uint64_t i = 0; i < n && i / 2 < p.size(); i++) out[i] = uint32_t(p[i / 2] >> (32 * (i % 2)));
    return out;
}

}  // namespace tfft_test
