#pragma once
// What the tests of products above the Karatsuba rows set up: the AVX2 build with the FFT engine registered,
// twiddle tables for products of up to `words` 64-bit words, and a scratch for them.
#include <cstdint>

#include "bignum/convolution.h"
#include "bignum/twiddle_tables.h"
#include "fft/fft_transform.h"
#include "fft/fft_twiddles.h"
#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/test_build.h"

namespace fft_test {

struct FftProductSetup {
    explicit FftProductSetup(uint64_t words)
        : builder((register_fft_engines(), words * 64)),
          table_buffer(builder.total_bytes),
          tables{words * 64, 0x100000, table_buffer.bytes(), nullptr},
          scratch_bytes(4 * conv_memory_c64i(words, 1, false) + (1 << 16)),
          scratch(scratch_bytes) {
        builder.build(table_buffer.bytes());
    }

    nb::test::ScopedBuild build{nb::BuildId::AVX2};  // first: the twiddle layout follows the kernel set
    FFT_TwiddleBuilder builder;
    nb::test::AlignedBuffer table_buffer;
    TwiddleTables tables;
    uint64_t scratch_bytes;
    nb::test::AlignedBuffer scratch;
};

}  // namespace fft_test
