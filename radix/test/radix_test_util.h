#pragma once
// Shared pieces of the radix tests: the FFT tables, aligned buffers and independent references
// (long division in radix 2^64 and in radix 10).

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fft/fft_transform.h"
#include "fft/fft_twiddles.h"
#include "runtime/heap.h"

namespace radix_test {

struct Aligned {
    void* p = nullptr;
    explicit Aligned(uint64_t bytes) : p(aligned_malloc(bytes < 64 ? 64 : bytes, 64)) {}
    ~Aligned() { aligned_free(p); }
    Aligned(const Aligned&) = delete;
    Aligned& operator=(const Aligned&) = delete;
    uint64_t* words() const { return static_cast<uint64_t*>(p); }
};

inline void register_engines() {
    static bool registered = false;
    if (!registered) {
        register_fft_engines();
        registered = true;
    }
}

// Twiddle tables for products up to `bits`, engines registered once.
class Tables {
public:
    explicit Tables(uint64_t bits = 655424) {
        register_engines();
        FFT_TwiddleBuilder b(bits);
        buffer_ = std::make_unique<Aligned>(b.total_bytes);
        tables_ = TwiddleTables{bits, 0x100000, static_cast<char*>(buffer_->p), nullptr};
        b.build(tables_.buffer);
    }
    const TwiddleTables* get() const { return &tables_; }

private:
    std::unique_ptr<Aligned> buffer_;
    TwiddleTables tables_{};
};

// Fraction words of p/q (p < q), least significant first, `count` of them (truncated).
inline std::vector<uint64_t> fraction_words(uint64_t p, uint64_t q, uint64_t count) {
    std::vector<uint64_t> w(count);
    unsigned __int128 r = p;
    for (uint64_t i = count; i-- > 0;) {
        r <<= 64;
        w[i] = uint64_t(r / q);
        r %= q;
    }
    return w;
}

// The first `count` decimal digits of p/q as characters.
inline std::string fraction_digits(uint64_t p, uint64_t q, uint64_t count) {
    std::string s(count, '0');
    unsigned __int128 r = p;
    for (uint64_t i = 0; i < count; i++) {
        r *= 10;
        s[i] = char('0' + uint64_t(r / q));
        r %= q;
    }
    return s;
}

}  // namespace radix_test
