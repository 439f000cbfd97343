#pragma once
// FFT twiddle tables for the products of a test computation, with the FFT engines registered.
#include <cstdint>
#include <cstdlib>

#include "fft/fft_transform.h"
#include "fft/fft_twiddles.h"

namespace fft_fixture {

struct Tables {
    TwiddleTables tables{};
    char* buffer = nullptr;
    explicit Tables(uint64_t bits) {
        register_fft_engines();
        FFT_TwiddleBuilder b(bits);
        buffer = static_cast<char*>(std::aligned_alloc(32, (b.total_bytes + 63) & ~uint64_t(63)));
        tables = TwiddleTables{bits, 0x100000, buffer, nullptr};
        b.build(buffer);
    }
    ~Tables() { std::free(buffer); }
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;
};

}  // namespace fft_fixture
