#pragma once
// A descriptor that forwards to a real one and spoils the products it is told to: one word flipped,
// or the program's error raised. It records where every product read its operand and wrote its
// square, so tests can check the layout of the test block.

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "bignum/convolution.h"
#include "runtime/exception.h"

namespace nb::test {

class SpoiledAlgorithm : public ConvolutionAlgorithm_c64i {
public:
    static constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

    struct Product {
        const uint64_t* a;
        uint64_t La;
        const uint64_t* b;
        uint64_t Lb;
        const uint64_t* out;
        const void* scratch;
        uint64_t threads;
    };

    const ConvolutionAlgorithm_c64i& inner;
    uint64_t spoil_at = kNever;  // index of the one product to spoil, counted over all threads
    bool raise = false;            // spoil by raising instead of flipping a word
    mutable std::atomic<uint64_t> calls{0};

    explicit SpoiledAlgorithm(const ConvolutionAlgorithm_c64i& real)
        : ConvolutionAlgorithm_c64i(real.max_bits, real.name, real.description), inner(real) {}

    std::vector<Product> products() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return products_;
    }

    uint64_t tables_size(uint64_t bits) const override { return inner.tables_size(bits); }
    void* build_tables(TwiddleTables& tables, uint64_t bits, void* buffer) const override {
        return inner.build_tables(tables, bits, buffer);
    }
    uint64_t memory(uint64_t length, uint64_t threads) const override { return inner.memory(length, threads); }
    ConvolutionTransform* make_transform(const TwiddleTables* tables, void* storage, uint64_t length,
                                         uint64_t threads) const override {
        return inner.make_transform(tables, storage, length, threads);
    }
    void sqr(const TwiddleTables* tables, uint64_t* out, const uint64_t* in, uint64_t L, void* scratch,
             uint64_t threads) const override {
        inner.sqr(tables, out, in, L, scratch, threads);
    }
    void mul(const TwiddleTables* tables, uint64_t* out, const uint64_t* A, uint64_t La, const uint64_t* B,
             uint64_t Lb, void* scratch, uint64_t threads) const override {
        const uint64_t index = calls++;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            products_.push_back({A, La, B, Lb, out, scratch, threads});
        }
        inner.mul(tables, out, A, La, B, Lb, scratch, threads);
        if (index != spoil_at) return;
        if (raise) {
            nm_exception e;
            e.raise_mode = RAISE_THROW;
            e.raise();
        }
        out[(La + Lb) / 2] ^= uint64_t(1) << 17;
    }
    void sqr_window(const TwiddleTables* tables, uint64_t* out, uint64_t start, uint64_t end, const uint64_t* in,
                    uint64_t L, void* scratch, uint64_t threads) const override {
        inner.sqr_window(tables, out, start, end, in, L, scratch, threads);
    }
    void mul_window(const TwiddleTables* tables, uint64_t* out, uint64_t start, uint64_t end, const uint64_t* A,
                    uint64_t La, const uint64_t* B, uint64_t Lb, void* scratch, uint64_t threads) const override {
        inner.mul_window(tables, out, start, end, A, La, B, Lb, scratch, threads);
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<Product> products_;
};

}  // namespace nb::test
