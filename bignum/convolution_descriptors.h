/*
 * Puts products of 32-bit and 64-bit words behind one descriptor interface and collects the
 * descriptors in size-ordered tables. Callers give lengths in words. An engine-backed descriptor
 * turns them into bits, has the engine place a transform in a local buffer and runs it with the
 * caller's scratch; the swap variant does the same for operands held in files. Table rows point at
 * descriptors in their own set, so a set must stay where it was built. The engine pointer stays
 * writable after construction, and registration has to come before the first engine-backed call.
 */
#pragma once
// The four descriptor classes and the per-build sets of descriptors and tables.
//
// BKT runs the Karatsuba kernels directly. FFT, HNT and VST delegate to the engine their module
// registers; with no engine every operation raises nm_exception code -4, as an uncovered length does.

#include <atomic>

#include "bignum/convolution.h"
#include "bignum/swap_products.h"

// Raises nm_exception code -4 (no algorithm or size row covers the length), print-and-throw.
[[noreturn]] void raise_no_algorithm_for_length();

// Only the plain products and windows are overridden here, so mulp_memory and mulp_window come
// from the base class. The class keeps no state of its own.
template <typename Word>
class BKT_AlgorithmT : public ConvolutionAlgorithmT<Word> {
public:
    using Base = ConvolutionAlgorithmT<Word>;
    explicit BKT_AlgorithmT(uint64_t max_bits_) : Base(max_bits_, "BKT", "Basecase/Karatsuba") {}

    uint64_t tables_size(uint64_t) const override { return 0; }
    // Nothing is written, and the buffer comes back unchanged, in line with the zero size reported
    // above.
    void* build_tables(TwiddleTables&, uint64_t, void* buffer) const override { return buffer; }
    uint64_t memory(uint64_t length, uint64_t threads) const override;
    ConvolutionTransform* make_transform(const TwiddleTables* tables, void* storage, uint64_t length,
                                         uint64_t threads) const override;
    void sqr(const TwiddleTables*, Word* out, const Word* in, uint64_t L, void* scratch,
             uint64_t threads) const override;
    void mul(const TwiddleTables*, Word* out, const Word* A, uint64_t La, const Word* B, uint64_t Lb,
             void* scratch, uint64_t threads) const override;
    void sqr_window(const TwiddleTables*, Word* out, uint64_t start, uint64_t end, const Word* in, uint64_t L,
                    void* scratch, uint64_t threads) const override;
    void mul_window(const TwiddleTables*, Word* out, uint64_t start, uint64_t end, const Word* A, uint64_t La,
                    const Word* B, uint64_t Lb, void* scratch, uint64_t threads) const override;
};

// In-memory operations over an engine: make the transform for the full length in local storage and
// run its generic product with the caller's scratch.
template <typename Word, typename Engine, typename Base>
class EngineAlgorithmT : public Base {
public:
    EngineAlgorithmT(uint64_t max_bits_, const char* name_, const char* description_)
        : Base(max_bits_, name_, description_) {}

    // Mutable because the sets are handed out as const references while registration still has to
    // store here. It is null until then, and the descriptor never deletes the engine.
    mutable std::atomic<const Engine*> engine{nullptr};
    // Local storage of one transform object; its destructor does nothing, so it is never called.
    static constexpr size_t kTransformStorage = 1024;

    // The engine is fetched anew for each operation, so one registered late is picked up by the
    // next call. The acquire load makes the engine's contents visible along with its address.
    const Engine& get() const {
        const Engine* e = engine.load(std::memory_order_acquire);
        if (!e) raise_no_algorithm_for_length();
        return *e;
    }

    // The size here is already in bits and goes through unchanged, unlike the word lengths taken
    // by memory and make_transform. Multiplying it again would oversize the tables.
    uint64_t tables_size(uint64_t bits) const override { return get().tables_size(bits); }
    void* build_tables(TwiddleTables& tables, uint64_t bits, void* buffer) const override {
        return get().build_tables(tables, bits, buffer);
    }
    uint64_t memory(uint64_t length, uint64_t threads) const override {
        return get().memory(length * Base::word_bits, threads);
    }
    ConvolutionTransform* make_transform(const TwiddleTables* tables, void* storage, uint64_t length,
                                         uint64_t threads) const override {
        return get().make_transform(tables, storage, length * Base::word_bits, threads);
    }
    // A square of L words fills 2 * L words, so the transform is made for that length and not for
    // L.
    void sqr(const TwiddleTables* tables, Word* out, const Word* in, uint64_t L, void* scratch,
             uint64_t threads) const override {
        // The engine's transform object must fit in this buffer and need no more than 64-byte
        // alignment. Larger working data belongs in the caller's scratch.
        alignas(64) unsigned char storage[kTransformStorage];
        transform_for(storage, tables, 2 * L, threads)->sqr(out, in, L, scratch);
    }
    void mul(const TwiddleTables* tables, Word* out, const Word* A, uint64_t La, const Word* B, uint64_t Lb,
             void* scratch, uint64_t threads) const override {
        alignas(64) unsigned char storage[kTransformStorage];
        transform_for(storage, tables, La + Lb, threads)->mul(out, A, La, B, Lb, scratch);
    }
    // The transform covers the full square even for a narrow window: with L = 100, a window of 10
    // words still gets a 200-word transform. Shrinking the operands to suit the window is done
    // earlier, by the dispatch code.
    void sqr_window(const TwiddleTables* tables, Word* out, uint64_t start, uint64_t end, const Word* in,
                    uint64_t L, void* scratch, uint64_t threads) const override {
        alignas(64) unsigned char storage[kTransformStorage];
        transform_for(storage, tables, 2 * L, threads)->sqr_window(out, start, end, in, L, scratch);
    }
    void mul_window(const TwiddleTables* tables, Word* out, uint64_t start, uint64_t end, const Word* A,
                    uint64_t La, const Word* B, uint64_t Lb, void* scratch, uint64_t threads) const override {
        alignas(64) unsigned char storage[kTransformStorage];
        transform_for(storage, tables, La + Lb, threads)->mul_window(out, start, end, A, La, B, Lb, scratch);
    }
    // The engine is asked even if it has no preferred product, while mulp_window then falls back
    // to mul_window. Its figure must therefore cover the fallback as well.
    uint64_t mulp_memory(uint64_t length, uint64_t threads) const override {
        return get().mulp_memory(length * Base::word_bits, threads);
    }
    void mulp_window(const TwiddleTables* tables, Word* out, uint64_t start, uint64_t end, const Word* A,
                     uint64_t La, const Word* B, uint64_t Lb, void* scratch, uint64_t threads) const override {
        // The pointer is loaded once, so the has_mulp test and the preferred call concern the same
        // engine even if another is registered in between.
        const Engine& e = get();
        if (e.has_mulp()) {
            e.mulp_window(tables, out, start, end, A, La, B, Lb, scratch, threads);
        } else {
            mul_window(tables, out, start, end, A, La, B, Lb, scratch, threads);
        }
    }

private:
    // The returned transform lives in the caller's local storage, so it must not be kept after the
    // calling method returns. The length is the whole product in words.
    ConvolutionTransform* transform_for(void* storage, const TwiddleTables* tables, uint64_t length,
                                        uint64_t threads) const {
        return get().make_transform(tables, storage, length * Base::word_bits, threads);
    }
};

template <typename Word>
using FFT_AlgorithmT = EngineAlgorithmT<Word, ConvolutionEngine, ConvolutionAlgorithmT<Word>>;

// Out-of-core operations over a swap engine.
template <typename Word>
class SwapEngineAlgorithmT
    : public EngineAlgorithmT<Word, SwapConvolutionEngine, SwapConvolutionAlgorithmT<Word>> {
public:
    using Base = EngineAlgorithmT<Word, SwapConvolutionEngine, SwapConvolutionAlgorithmT<Word>>;
    using Base::Base;
    // For 64-bit words this is 64, so a length of 1000 words reaches the engine as 64000 bits.
    static constexpr int kWordBits = sizeof(Word) * 8;

    // The two figures come back through first and second. Only the length is converted; min_io and
    // threads pass through unchanged.
    void swap_memory(uint64_t& first, uint64_t& second, uint64_t length, uint64_t min_io,
                     uint64_t threads) const override {
        this->get().swap_memory(first, second, length * kWordBits, min_io, threads);
    }
    SwapTransform* make_swap_transform(const TwiddleTables* tables, void* storage, uint64_t length,
                                       uint64_t memory_limit, uint64_t min_io, uint64_t threads) const override {
        return this->get().make_swap_transform(tables, storage, length * kWordBits, memory_limit, min_io, threads);
    }
    void swap_sqr(std::unique_ptr<SwapFile>& out, SwapDescriptor* descriptor, const TwiddleTables* tables,
                  const wchar_t* name, uint64_t result_words, uint64_t start, uint64_t end, SwapFile* file,
                  uint64_t offset, uint64_t L, void* buffer, uint64_t buffer_bytes, uint64_t min_io, uint64_t threads,
                  StatusLine* status) const override {
        // The holder provides the storage the transform is built in, so it must stay in scope
        // until the product below has finished.
        SwapTransformHolder h;
        // The size of the work buffer is given as the memory limit, so the transform is planned
        // for the same buffer the product then runs in.
        h.transform = make_swap_transform(tables, h.storage, 2 * L, buffer_bytes, min_io, threads);
        swap_sqr_w<Word>(out, *h.transform, descriptor, name, result_words, start, end, file, offset, L, buffer,
                         buffer_bytes, status);
    }
    void swap_mul(std::unique_ptr<SwapFile>& out, SwapDescriptor* descriptor, const TwiddleTables* tables,
                  const wchar_t* name, uint64_t result_words, uint64_t start, uint64_t end, SwapFile* A_file,
                  uint64_t A_offset, uint64_t La, SwapFile* B_file, uint64_t B_offset, uint64_t Lb, void* buffer,
                  uint64_t buffer_bytes, uint64_t min_io, uint64_t threads, StatusLine* status) const override {
        SwapTransformHolder h;
        // The transform spans the full product of La + Lb words, whatever part of it start and end
        // select.
        h.transform = make_swap_transform(tables, h.storage, La + Lb, buffer_bytes, min_io, threads);
        swap_mul_w<Word>(out, *h.transform, descriptor, name, result_words, start, end, A_file, A_offset, La, B_file,
                         B_offset, Lb, buffer, buffer_bytes, status);
    }
    void swap_mulp_memory(uint64_t& first, uint64_t& second, uint64_t length, uint64_t min_io,
                          uint64_t threads) const override {
        this->get().swap_mulp_memory(first, second, length * kWordBits, min_io, threads);
    }
    void swap_mulp(std::unique_ptr<SwapFile>& out, SwapDescriptor* descriptor, const TwiddleTables* tables,
                   const wchar_t* name, uint64_t result_words, uint64_t start, uint64_t end, SwapFile* A_file,
                   uint64_t A_offset, uint64_t La, SwapFile* B_file, uint64_t B_offset, uint64_t Lb, void* buffer,
                   uint64_t buffer_bytes, uint64_t min_io, uint64_t threads, StatusLine* status) const override {
        const SwapConvolutionEngine& e = this->get();
        if (e.has_swap_mulp()) {
            // Offsets and lengths stay in words here, and files carry no word type, so the word
            // width goes along as an argument. The in-memory call needs none, because its pointer
            // type tells the engine.
            e.swap_mulp(out, descriptor, tables, name, result_words, start, end, A_file, A_offset, La, B_file,
                        B_offset, Lb, kWordBits, buffer, buffer_bytes, min_io, threads, status);
        } else {
            swap_mul(out, descriptor, tables, name, result_words, start, end, A_file, A_offset, La, B_file, B_offset,
                     Lb, buffer, buffer_bytes, min_io, threads, status);
        }
    }
};

// HNT and VST are the same type. They differ only in the limit and names given to the constructor
// and in the engine registered, so code cannot overload on them.
template <typename Word>
using HNT_AlgorithmT = SwapEngineAlgorithmT<Word>;
template <typename Word>
using VST_AlgorithmT = SwapEngineAlgorithmT<Word>;

using BKT_Algorithm_c32i = BKT_AlgorithmT<uint32_t>;
using BKT_Algorithm_c64i = BKT_AlgorithmT<uint64_t>;

// The descriptors and tables of one build and word size.
template <typename Word>
struct ConvolutionSetT {
    BKT_AlgorithmT<Word> bkt;
    FFT_AlgorithmT<Word> fft;
    HNT_AlgorithmT<Word> hnt;
    VST_AlgorithmT<Word> vst;
    // Rows hold the addresses of the descriptors above, so copying a set would leave pointers into
    // the old one. The atomic engine member already makes such a copy fail to compile.
    ConvolutionTableT<Word> table;
    SwapConvolutionTableT<Word> swap_table;

    explicit ConvolutionSetT(const nb::MulValues& v);
};

struct BuildConvolution {
    ConvolutionSetT<uint32_t> c32i;
    ConvolutionSetT<uint64_t> c64i;
    explicit BuildConvolution(const nb::MulValues& v) : c32i(v), c64i(v) {}
};

// Built on first use for each build, then read-only.
const BuildConvolution& build_convolution(nb::BuildId build);
inline const BuildConvolution& build_convolution() { return build_convolution(nb::this_build_id()); }

// Limits common to every build.
inline constexpr uint64_t kHntMaxBits = 8795824586752ull;
// Divided by the word width, this gives the last table row: 19791209299968 words of 32 bits or
// 9895604649984 words of 64 bits. Longer requests raise the no-algorithm error.
inline constexpr uint64_t kVstMaxBits = 633318697598976ull;
