#pragma once
// Descriptor classes, convolution tables and the dispatch/estimator entry points. Included through
// bignum/convolution.h. Each class is a template on the word type (uint32_t: the c32i classes, uint64_t:
// the c64i classes); lengths count words of that size and become bits (x 32 or x 64) for the transforms.

#include <atomic>
#include <cstddef>

template <typename Word>
class ConvolutionAlgorithmT {
public:
    static constexpr uint64_t word_bits = sizeof(Word) * 8;

    uint64_t max_bits;         // longest product in bits the algorithm accepts at all
    const char* name;          // "BKT", "FFT", "HNT", "VST"
    const char* description;   // "Basecase/Karatsuba", ...
    const char* name2;         // copies of the two names (always equal)
    const char* description2;

    ConvolutionAlgorithmT(uint64_t max_bits_, const char* name_, const char* description_)
        : max_bits(max_bits_), name(name_), description(description_), name2(name_), description2(description_) {}
    virtual ~ConvolutionAlgorithmT() = default;
    ConvolutionAlgorithmT(const ConvolutionAlgorithmT&) = delete;
    ConvolutionAlgorithmT& operator=(const ConvolutionAlgorithmT&) = delete;

    virtual uint64_t tables_size(uint64_t bits) const = 0;
    // Records where its table starts in `tables`; returns the end of what was built.
    virtual void* build_tables(TwiddleTables& tables, uint64_t bits, void* buffer) const = 0;
    virtual uint64_t memory(uint64_t length, uint64_t threads) const = 0;
    virtual ConvolutionTransform* make_transform(const TwiddleTables* tables, void* storage, uint64_t length,
                                                 uint64_t threads) const = 0;
    virtual void sqr(const TwiddleTables* tables, Word* out, const Word* in, uint64_t L, void* scratch,
                     uint64_t threads) const = 0;
    virtual void mul(const TwiddleTables* tables, Word* out, const Word* A, uint64_t La, const Word* B,
                     uint64_t Lb, void* scratch, uint64_t threads) const = 0;
    virtual void sqr_window(const TwiddleTables* tables, Word* out, uint64_t start, uint64_t end, const Word* in,
                            uint64_t L, void* scratch, uint64_t threads) const = 0;
    virtual void mul_window(const TwiddleTables* tables, Word* out, uint64_t start, uint64_t end, const Word* A,
                            uint64_t La, const Word* B, uint64_t Lb, void* scratch, uint64_t threads) const = 0;
    virtual uint64_t mulp_memory(uint64_t length, uint64_t threads) const { return memory(length, threads); }
    virtual void mulp_window(const TwiddleTables* tables, Word* out, uint64_t start, uint64_t end, const Word* A,
                             uint64_t La, const Word* B, uint64_t Lb, void* scratch, uint64_t threads) const {
        mul_window(tables, out, start, end, A, La, B, Lb, scratch, threads);
    }
};

// Adds the out-of-core operations (HNT and VST).
template <typename Word>
class SwapConvolutionAlgorithmT : public ConvolutionAlgorithmT<Word> {
public:
    using ConvolutionAlgorithmT<Word>::ConvolutionAlgorithmT;

    // first: transform buffers; second: work area.
    virtual void swap_memory(uint64_t& first, uint64_t& second, uint64_t length, uint64_t min_io,
                             uint64_t threads) const = 0;
    virtual SwapTransform* make_swap_transform(const TwiddleTables* tables, void* storage, uint64_t length,
                                               uint64_t memory_limit, uint64_t min_io, uint64_t threads) const = 0;
    // The product's words [start, end) into a new swap file `name` of result_words words, handed to `out`
    // (which stays empty when a step throws). Lengths and positions count words of the class's size.
    virtual void swap_sqr(std::unique_ptr<SwapFile>& out, SwapDescriptor* descriptor, const TwiddleTables* tables,
                          const wchar_t* name, uint64_t result_words, uint64_t start, uint64_t end, SwapFile* file,
                          uint64_t offset, uint64_t L, void* buffer, uint64_t buffer_bytes, uint64_t min_io,
                          uint64_t threads, StatusLine* status) const = 0;
    virtual void swap_mul(std::unique_ptr<SwapFile>& out, SwapDescriptor* descriptor, const TwiddleTables* tables,
                          const wchar_t* name, uint64_t result_words, uint64_t start, uint64_t end, SwapFile* A_file,
                          uint64_t A_offset, uint64_t La, SwapFile* B_file, uint64_t B_offset, uint64_t Lb,
                          void* buffer, uint64_t buffer_bytes, uint64_t min_io, uint64_t threads,
                          StatusLine* status) const = 0;
    virtual void swap_mulp_memory(uint64_t& first, uint64_t& second, uint64_t length, uint64_t min_io,
                                  uint64_t threads) const {
        swap_memory(first, second, length, min_io, threads);
    }
    virtual void swap_mulp(std::unique_ptr<SwapFile>& out, SwapDescriptor* descriptor, const TwiddleTables* tables,
                           const wchar_t* name, uint64_t result_words, uint64_t start, uint64_t end, SwapFile* A_file,
                           uint64_t A_offset, uint64_t La, SwapFile* B_file, uint64_t B_offset, uint64_t Lb,
                           void* buffer, uint64_t buffer_bytes, uint64_t min_io, uint64_t threads,
                           StatusLine* status) const {
        swap_mul(out, descriptor, tables, name, result_words, start, end, A_file, A_offset, La, B_file, B_offset, Lb,
                 buffer, buffer_bytes, min_io, threads, status);
    }
};

template <typename Word>
struct ConvolutionRow {
    uint64_t max_length;  // in words of the table's word size
    const ConvolutionAlgorithmT<Word>* descriptor;
};
template <typename Word>
struct SwapConvolutionRow {
    uint64_t max_length;
    const SwapConvolutionAlgorithmT<Word>* descriptor;
};
template <typename Word>
using ConvolutionTableT = std::vector<ConvolutionRow<Word>>;
template <typename Word>
using SwapConvolutionTableT = std::vector<SwapConvolutionRow<Word>>;

using ConvolutionAlgorithm_c32i = ConvolutionAlgorithmT<uint32_t>;
using ConvolutionAlgorithm_c64i = ConvolutionAlgorithmT<uint64_t>;
using SwapConvolutionAlgorithm_c32i = SwapConvolutionAlgorithmT<uint32_t>;
using SwapConvolutionAlgorithm_c64i = SwapConvolutionAlgorithmT<uint64_t>;
using ConvolutionTable_c32i = ConvolutionTableT<uint32_t>;
using ConvolutionTable_c64i = ConvolutionTableT<uint64_t>;
using SwapConvolutionTable_c32i = SwapConvolutionTableT<uint32_t>;
using SwapConvolutionTable_c64i = SwapConvolutionTableT<uint64_t>;

// The tables of the running build, and of any build (tests).
const ConvolutionTable_c32i& conv_table_c32i();
const ConvolutionTable_c64i& conv_table_c64i();
const SwapConvolutionTable_c32i& swap_conv_table_c32i();
const SwapConvolutionTable_c64i& swap_conv_table_c64i();
const ConvolutionTable_c32i& conv_table_c32i(nb::BuildId build);
const ConvolutionTable_c64i& conv_table_c64i(nb::BuildId build);
const SwapConvolutionTable_c32i& swap_conv_table_c32i(nb::BuildId build);
const SwapConvolutionTable_c64i& swap_conv_table_c64i(nb::BuildId build);

// The descriptor that serves `length` words (code -4 past the last row).
const ConvolutionAlgorithm_c32i& conv_lookup_c32i(uint64_t length);
const ConvolutionAlgorithm_c64i& conv_lookup_c64i(uint64_t length);
const SwapConvolutionAlgorithm_c32i& swap_conv_lookup_c32i(uint64_t length);
const SwapConvolutionAlgorithm_c64i& swap_conv_lookup_c64i(uint64_t length);

// In-memory dispatch.
void conv_sqr_c32i(const TwiddleTables* tables, uint32_t* out, const uint32_t* in, uint64_t L, void* scratch,
                   uint64_t threads);
void conv_sqr_c64i(const TwiddleTables* tables, uint64_t* out, const uint64_t* in, uint64_t L, void* scratch,
                   uint64_t threads);
void conv_mul_c32i(const TwiddleTables* tables, uint32_t* out, const uint32_t* A, uint64_t La, const uint32_t* B,
                   uint64_t Lb, void* scratch, uint64_t threads);
void conv_mul_c64i(const TwiddleTables* tables, uint64_t* out, const uint64_t* A, uint64_t La, const uint64_t* B,
                   uint64_t Lb, void* scratch, uint64_t threads);
// Windows: out[0, end-start) = words [start, end) of the product, less 0, 1 or 2 units at the lowest word
// (operand words that cannot reach the window are dropped first). start < end <= La+Lb (2L).
void conv_sqr_window_c32i(const TwiddleTables* tables, uint32_t* out, uint64_t start, uint64_t end,
                          const uint32_t* in, uint64_t L, void* scratch, uint64_t threads);
void conv_sqr_window_c64i(const TwiddleTables* tables, uint64_t* out, uint64_t start, uint64_t end,
                          const uint64_t* in, uint64_t L, void* scratch, uint64_t threads);
void conv_mul_window_c32i(const TwiddleTables* tables, uint32_t* out, uint64_t start, uint64_t end,
                          const uint32_t* A, uint64_t La, const uint32_t* B, uint64_t Lb, void* scratch,
                          uint64_t threads);
void conv_mul_window_c64i(const TwiddleTables* tables, uint64_t* out, uint64_t start, uint64_t end,
                          const uint64_t* A, uint64_t La, const uint64_t* B, uint64_t Lb, void* scratch,
                          uint64_t threads);
void conv_mulp_window_c32i(const TwiddleTables* tables, uint32_t* out, uint64_t start, uint64_t end,
                           const uint32_t* A, uint64_t La, const uint32_t* B, uint64_t Lb, void* scratch,
                           uint64_t threads);
void conv_mulp_window_c64i(const TwiddleTables* tables, uint64_t* out, uint64_t start, uint64_t end,
                           const uint64_t* A, uint64_t La, const uint64_t* B, uint64_t Lb, void* scratch,
                           uint64_t threads);
ConvolutionTransform* conv_get_transform_c32i(void* storage, uint64_t length, uint64_t threads,
                                              const TwiddleTables* tables);
ConvolutionTransform* conv_get_transform_c64i(void* storage, uint64_t length, uint64_t threads,
                                              const TwiddleTables* tables);
// The FFT transform of a one-thread product whose length falls in the VST's row, when the twiddle
// tables reach it (fft_one_thread_max_bits); null otherwise.
ConvolutionTransform* conv_get_one_thread_fft_c64i(void* storage, uint64_t length, const TwiddleTables* tables);

// In-memory estimators: the largest memory over the rows up to the one that serves `length`.
uint64_t conv_memory_c32i(uint64_t length, uint64_t threads, bool use_mulp);
uint64_t conv_memory_c64i(uint64_t length, uint64_t threads, bool use_mulp);
uint64_t conv_sqr_memory_c64i(uint64_t L, uint64_t threads, bool use_mulp);

// Out-of-core half: declared here, carried out by the HNT and VST engines.
// The descriptor's minimum I/O size (provided by the swap storage module).
uint64_t swap_min_io(const SwapDescriptor* descriptor);

struct SwapTransformHolder {
    static constexpr size_t kStorageBytes = 4096;
    SwapTransform* transform = nullptr;
    alignas(64) unsigned char storage[kStorageBytes];
};

// The product's words [dropped_words, full_length) in a new swap file `name` of result_words words, handed
// to `out` (a result keeping its top r words passes full_length - r as dropped_words). Lengths count words
// of the function's size.
void conv_swap_sqr_c32i(std::unique_ptr<SwapFile>& out, SwapDescriptor* descriptor, const TwiddleTables* tables,
                        const wchar_t* name, uint64_t result_words, uint64_t dropped_words, uint64_t full_length,
                        SwapFile* file, uint64_t offset, uint64_t L, void* buffer, uint64_t buffer_bytes, uint64_t threads,
                        StatusLine* status);
void conv_swap_sqr_c64i(std::unique_ptr<SwapFile>& out, SwapDescriptor* descriptor, const TwiddleTables* tables,
                        const wchar_t* name, uint64_t result_words, uint64_t dropped_words, uint64_t full_length,
                        SwapFile* file, uint64_t offset, uint64_t L, void* buffer, uint64_t buffer_bytes, uint64_t threads,
                        StatusLine* status);
void conv_swap_mul_c32i(std::unique_ptr<SwapFile>& out, SwapDescriptor* descriptor, const TwiddleTables* tables,
                        const wchar_t* name, uint64_t result_words, uint64_t dropped_words, uint64_t full_length,
                        SwapFile* A_file, uint64_t A_offset, uint64_t La, SwapFile* B_file, uint64_t B_offset, uint64_t Lb,
                        void* buffer, uint64_t buffer_bytes, uint64_t threads, StatusLine* status);
void conv_swap_mul_c64i(std::unique_ptr<SwapFile>& out, SwapDescriptor* descriptor, const TwiddleTables* tables,
                        const wchar_t* name, uint64_t result_words, uint64_t dropped_words, uint64_t full_length,
                        SwapFile* A_file, uint64_t A_offset, uint64_t La, SwapFile* B_file, uint64_t B_offset, uint64_t Lb,
                        void* buffer, uint64_t buffer_bytes, uint64_t threads, StatusLine* status);
void conv_swap_mulp_c32i(std::unique_ptr<SwapFile>& out, SwapDescriptor* descriptor, const TwiddleTables* tables,
                         const wchar_t* name, uint64_t result_words, uint64_t dropped_words, uint64_t full_length,
                         SwapFile* A_file, uint64_t A_offset, uint64_t La, SwapFile* B_file, uint64_t B_offset, uint64_t Lb,
                         void* buffer, uint64_t buffer_bytes, uint64_t threads, StatusLine* status);
void conv_swap_mulp_c64i(std::unique_ptr<SwapFile>& out, SwapDescriptor* descriptor, const TwiddleTables* tables,
                         const wchar_t* name, uint64_t result_words, uint64_t dropped_words, uint64_t full_length,
                         SwapFile* A_file, uint64_t A_offset, uint64_t La, SwapFile* B_file, uint64_t B_offset, uint64_t Lb,
                         void* buffer, uint64_t buffer_bytes, uint64_t threads, StatusLine* status);
void conv_get_swap_transform_c32i(SwapTransformHolder& holder, uint64_t length, uint64_t memory_limit,
                                  uint64_t min_io, uint64_t threads, const TwiddleTables* tables);
void conv_get_swap_transform_c64i(SwapTransformHolder& holder, uint64_t length, uint64_t memory_limit,
                                  uint64_t min_io, uint64_t threads, const TwiddleTables* tables);

// Out-of-core estimators: both outputs start at 0 and take the maxima over the rows up to the chosen one.
void conv_swap_memory_c32i(uint64_t& first, uint64_t& second, uint64_t length, uint64_t min_io, uint64_t threads,
                           bool use_mulp);
void conv_swap_memory_c64i(uint64_t& first, uint64_t& second, uint64_t length, uint64_t min_io, uint64_t threads,
                           bool use_mulp);
void conv_swap_sqr_memory_c64i(uint64_t L, uint64_t min_io, uint64_t threads, uint64_t& second, uint64_t& first,
                               bool use_mulp);
// Running maxima for an out-of-core inverse square root / division at b words.
void get_memory_invsqrt_S(uint64_t extra, uint64_t b, uint64_t min_io, uint64_t threads, uint64_t& first,
                          uint64_t& second);
void get_memory_div_S(uint64_t extra, uint64_t b, uint64_t min_io, uint64_t threads, uint64_t& first,
                      uint64_t& second);
