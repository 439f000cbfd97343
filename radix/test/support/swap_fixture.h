#pragma once
// Swap-mode conversion tests: the twiddle tables of the in-memory and out-of-core products, a RAM swap
// space, numbers stored in it, and the digits of a fraction by schoolbook multiplication.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fft/fft_transform.h"
#include "hnt/hnt_transform.h"
#include "runtime/test_support/aligned_buffer.h"
#include "storage/swap_float.h"
#include "storage/test/support/ram_swap.h"
#include "vst/vst_tables.h"
#include "vst/vst_transform.h"

namespace swap_radix_test {

constexpr uint64_t kR = 10000000000000000000ull;

// The computation's tables for products up to `bits`, every engine registered.
class Tables {
public:
    explicit Tables(uint64_t bits) : buffer_(twiddle_tables_bytes(bits)) {
        static const bool registered = [] {
            register_fft_engines();
            register_hnt_engines();
            register_vst_engines();
            return true;
        }();
        (void)registered;
        build_twiddle_tables(tables_, buffer_.bytes(), bits);
    }
    const TwiddleTables* get() const { return &tables_; }

private:
    nb::test::AlignedBuffer buffer_;
    TwiddleTables tables_{};
};

// Fraction words (least significant first) of a value in [0, 1): x = sum w[i] 2^(64 (i - size)).
inline SwapFloat store_fraction(SwapDescriptor& d, const std::vector<uint64_t>& w, uint64_t int_word = 0) {
    std::vector<uint64_t> all(w);
    if (int_word != 0) all.push_back(int_word);
    return SwapFloat::create_from_words(&d, L"nbr_x.sf", all.data(), all.size(), -int64_t(w.size()), 1,
                                        all.size() + 1);
}

inline std::vector<uint64_t> random_words(uint64_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint64_t> w(n);
    for (auto& v : w) v = rng();
    return w;
}

// The first n radix-10^19 digits of the fraction w (consumed copy): n multiplications by 10^19. Returned as
// a conversion writes them: least significant first, the first digit last.
inline std::vector<uint64_t> schoolbook_radix(std::vector<uint64_t> w, uint64_t n) {
    std::vector<uint64_t> out(n);
    for (uint64_t j = 0; j < n; j++) {
        unsigned __int128 carry = 0;
        for (auto& v : w) {
            carry += (unsigned __int128)v * kR;
            v = uint64_t(carry);
            carry >>= 64;
        }
        out[n - 1 - j] = uint64_t(carry);
    }
    return out;
}

inline std::vector<uint64_t> read_words(SwapFile* f, uint64_t offset, uint64_t n) {
    std::vector<uint64_t> w(n);
    if (n) f->read(offset, 8 * n, w.data());
    return w;
}

}  // namespace swap_radix_test
