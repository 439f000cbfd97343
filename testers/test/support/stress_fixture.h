#pragma once
// Tests of the stress tester run as the AVX2 build with its FFT and VST engines registered, as the
// program does at its start (the portable kernels, so any x64 machine runs them).

#include <gtest/gtest.h>

#include "bignum/convolution_descriptors.h"
#include "fft/fft_transform.h"
#include "runtime/test_support/test_build.h"
#include "vst/vst_transform.h"

namespace nb::test {

class StressFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        register_fft_engines();
        register_vst_engines();
    }
    ScopedBuild build{BuildId::AVX2};
    const ConvolutionSetT<uint64_t>& set = build_convolution().c64i;
};

}  // namespace nb::test
