#pragma once
// What the product tests share: twiddle tables built by the HNT descriptor, a stand-in ring "FFT" for
// builds whose element FFT is not at hand (a Karatsuba product folded by the reference ring), products
// through HNT_Transform for a given shape, and the Karatsuba reference product.
#include <cstring>
#include <random>
#include <vector>

#include "bignum/convolution_descriptors.h"
#include "bignum/karatsuba.h"
#include "fft/fft_transform.h"
#include "hnt/hnt_transform.h"
#include "hnt/test/support/ring_ref.h"
#include "runtime/test_support/aligned_buffer.h"

namespace hnt_test {

using Words32 = std::vector<uint32_t>;

// Twiddle tables of the running build's HNT descriptor for products of up to `bits` bits.
struct HntTables {
    nb::test::AlignedBuffer buffer;
    TwiddleTables tables{};
    explicit HntTables(uint64_t bits) : buffer(build_convolution().c32i.hnt.tables_size(bits)) {
        build_convolution().c32i.hnt.build_tables(tables, bits, buffer.p);
    }
};

// Ring products of any 32n bits: Karatsuba, then the reference ring's reduction.
class KaratsubaRing : public RingConvolutionTransform {
public:
    uint64_t n = 0;
    const char* name() const override { return "ring"; }
    using RingConvolutionTransform::mul_ring;
    using RingConvolutionTransform::sqr_ring;
    void forward(void*, const uint32_t*, uint64_t, void*) override {}
    void inverse_fsqr(void*, uint32_t*, uint64_t, uint64_t, void*) override {}
    void inverse_fmul(void*, void*, uint32_t*, uint64_t, uint64_t, void*) override {}
    bool same_params(const ConvolutionTransform&) const override { return true; }
    uint32_t sqr_ring(uint32_t* x, uint64_t words, void* scratch) override { return mul_ring(x, x, words, scratch); }
    uint32_t mul_ring(uint32_t* x, const uint32_t* y, uint64_t words, void* scratch) override {
        auto* p = static_cast<uint32_t*>(scratch);
        nmb_MULB_c32i_elm(x, y, words, p, p + 2 * words);
        const Elem r = Ring{words}.reduce(std::vector<uint32_t>(p, p + 2 * words));
        std::memcpy(x, r.data(), words * sizeof(uint32_t));
        return r[words];
    }
};

class KaratsubaRingEngine : public ConvolutionEngine {
public:
    uint64_t tables_size(uint64_t) const override { return 64; }
    void* build_tables(TwiddleTables&, uint64_t, void* buffer) const override { return static_cast<char*>(buffer) + 64; }
    uint64_t memory(uint64_t, uint64_t) const override { return 0; }
    ConvolutionTransform* make_transform(const TwiddleTables*, void*, uint64_t, uint64_t) const override { return nullptr; }
    RingConvolutionTransform* make_ring_transform(const TwiddleTables* tables, void* storage,
                                                  uint64_t bits) const override {
        if (!storage) return nullptr;
        auto* t = new (storage) KaratsubaRing();
        t->n = bits / 32;
        t->tables = tables;
        t->length_bits = bits;
        t->scratch_bytes = 4 * (2 * t->n + karatsuba_elm_scratch_c32i(t->n));
        return t;
    }
    uint64_t ring_tables_size(uint64_t, uint64_t) const override { return 64; }
    void* build_ring_tables(TwiddleTables&, uint64_t, uint64_t, void* buffer) const override {
        return static_cast<char*>(buffer) + 64;
    }
};

// The exact product by the Karatsuba kernels.
inline Words32 reference_product(const Words32& a, const Words32& b) {
    if (a.empty() || b.empty()) return Words32(a.size() + b.size(), 0);
    Words32 out(a.size() + b.size());
    std::vector<uint32_t> scratch(karatsuba_mul_scratch_c32i(a.size(), b.size()) + 16);
    nmb_MULB_c32i_mul(a.data(), a.size(), b.data(), b.size(), out.data(), scratch.data());
    return out;
}

// Words [start, end) of a·b (a square when b is null) through an HNT transform of the given shape.
inline Words32 hnt_product(const HNTParams& shape, uint64_t threads, const TwiddleTables* tables, const Words32& a,
                           const Words32* b, uint64_t start, uint64_t end) {
    HNT_Transform t;
    t.params = shape;
    t.threads = threads;
    t.tables = tables;
    t.length_bits = shape.capacity_bits;
    t.compute_sizes();
    nb::test::AlignedBuffer scratch(2 * t.operand_bytes + t.scratch_bytes);
    Words32 out(end - start + 1, 0xdeadbeefu);
    if (b) {
        t.mul_window(out.data(), start, end, a.data(), a.size(), b->data(), b->size(), scratch.p);
    } else {
        t.sqr_window(out.data(), start, end, a.data(), a.size(), scratch.p);
    }
    return out;
}

inline Words32 random_words(std::mt19937_64& rng, uint64_t n, bool ones) {
    Words32 w(n);
    for (auto& x : w) x = ones ? ~0u : uint32_t(rng());
    return w;
}

}  // namespace hnt_test
