#pragma once
// Multiplication algorithms and the length dispatch.
//
// Four algorithms, each a descriptor per word size: basecase/Karatsuba ("BKT"), floating-point FFT
// ("FFT"), Hybrid NTT ("HNT") and VST ("VST"). Four sorted convolution tables (in memory and out of
// core, 32-bit and 64-bit words) map a product length in words to the descriptor that serves it; the
// conv_* functions look the length up (first row whose max_length >= key; past the last row: nm_exception
// code -4) and forward the call. Estimators size the scratch of a product before anything is allocated.
//
// The FFT, HNT and VST descriptors delegate to an engine that their module registers (register_*_engine);
// until it does, every length routed to them raises code -4 as an uncovered length does.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bignum/convolution_transform.h"
#include "runtime/build_values.h"

class SwapDescriptor;

struct MulParams {
    const TwiddleTables* tables;
    void* scratch;
    uint64_t scratch_bytes;
    uint64_t threads;
};

// What a transform module plugs into its descriptor. Lengths are in bits.
class ConvolutionEngine {
public:
    virtual ~ConvolutionEngine() = default;
    virtual uint64_t tables_size(uint64_t bits) const = 0;
    virtual void* build_tables(TwiddleTables& tables, uint64_t bits, void* buffer) const = 0;
    virtual uint64_t memory(uint64_t bits, uint64_t threads) const = 0;
    // Null storage builds nothing and returns null (after any length check the engine makes).
    virtual ConvolutionTransform* make_transform(const TwiddleTables* tables, void* storage, uint64_t bits,
                                                 uint64_t threads) const = 0;
    // The preferred method for large windowed products; the default is the plain window product.
    virtual bool has_mulp() const { return false; }
    virtual uint64_t mulp_memory(uint64_t bits, uint64_t threads) const { return memory(bits, threads); }
    virtual void mulp_window(const TwiddleTables* tables, uint32_t* out, uint64_t start, uint64_t end,
                             const uint32_t* A, uint64_t La, const uint32_t* B, uint64_t Lb, void* scratch,
                             uint64_t threads) const;
    virtual void mulp_window(const TwiddleTables* tables, uint64_t* out, uint64_t start, uint64_t end,
                             const uint64_t* A, uint64_t La, const uint64_t* B, uint64_t Lb, void* scratch,
                             uint64_t threads) const;

    // Products modulo 2^bits + 1 of exactly that many bits (the HNT's element products), from the FFT
    // engines. Built in storage of kRingStorage bytes; null storage: the length check only (code -3 when
    // no transform has exactly that length, -4 beyond the engine's lengths). Threads share one object,
    // so sqr_ring and mul_ring must leave it unchanged. Other engines: code -4.
    static constexpr size_t kRingStorage = 256;
    virtual RingConvolutionTransform* make_ring_transform(const TwiddleTables* tables, void* storage,
                                                          uint64_t bits) const;
    // Twiddle tables for products of up to `bits` bits that also serve ring transforms of up to
    // ring_bits bits.
    virtual uint64_t ring_tables_size(uint64_t bits, uint64_t ring_bits) const;
    virtual void* build_ring_tables(TwiddleTables& tables, uint64_t bits, uint64_t ring_bits, void* buffer) const;
};

// The out-of-core half (HNT and VST): sizes and the transform object. The descriptors run the generic
// out-of-core square and product over the transform (swap_products.h); an engine with a preferred
// method for large products (the VST's disk CRT product) offers it as swap_mulp.
class SwapConvolutionEngine : public ConvolutionEngine {
public:
    // first: transform buffers on disk; second: work memory.
    virtual void swap_memory(uint64_t& first, uint64_t& second, uint64_t bits, uint64_t min_io,
                             uint64_t threads) const = 0;
    virtual SwapTransform* make_swap_transform(const TwiddleTables* tables, void* storage, uint64_t bits,
                                               uint64_t memory_limit, uint64_t min_io, uint64_t threads) const = 0;
    virtual bool has_swap_mulp() const { return false; }
    virtual void swap_mulp_memory(uint64_t& first, uint64_t& second, uint64_t bits, uint64_t min_io,
                                  uint64_t threads) const {
        swap_memory(first, second, bits, min_io, threads);
    }
    // Lengths and positions in words of word_bits bits (32 or 64).
    virtual void swap_mulp(std::unique_ptr<SwapFile>& out, SwapDescriptor* descriptor, const TwiddleTables* tables,
                           const wchar_t* name, uint64_t result_words, uint64_t start, uint64_t end,
                           SwapFile* A_file, uint64_t A_offset, uint64_t La, SwapFile* B_file, uint64_t B_offset,
                           uint64_t Lb, int word_bits, void* buffer, uint64_t buffer_bytes, uint64_t min_io,
                           uint64_t threads, StatusLine* status) const;
};

// Registration seam of the transform modules (called once at start-up, before the first product).
void register_fft_engine(nb::BuildId build, const ConvolutionEngine* engine);
void register_hnt_engine(nb::BuildId build, const SwapConvolutionEngine* engine);
void register_vst_engine(nb::BuildId build, const SwapConvolutionEngine* engine);

#include "bignum/convolution_algorithm.h"
