// In-memory length dispatch and memory estimators: a linear walk over at most four rows, no allocation.
#include "bignum/convolution_descriptors.h"
#include "bignum/twiddle_tables.h"
#include "bignum/window_clip.h"

namespace {

// Returns the first row whose limit reaches the key, which is the smallest fit only while rows
// ascend. With limits 100, 5000 and 90000, key 5000 takes the second row, 5001 the third, and
// 90001 raises. A key of 0 takes the first row.
template <typename Row>
const Row& lookup(const std::vector<Row>& table, uint64_t key) {
    for (const Row& r : table) {
        if (r.max_length >= key) return r;
    }
    raise_no_algorithm_for_length();
}

// Only the two specializations have a body, so the generic helpers below work for 32-bit and
// 64-bit words and nothing else.
template <typename Word>
const ConvolutionTableT<Word>& table_of(nb::BuildId build);
template <>
const ConvolutionTableT<uint32_t>& table_of<uint32_t>(nb::BuildId build) {
    return build_convolution(build).c32i.table;
}
template <>
const ConvolutionTableT<uint64_t>& table_of<uint64_t>(nb::BuildId build) {
    return build_convolution(build).c64i.table;
}

// The key is the length of the full product in words, not of one operand.
template <typename Word>
const ConvolutionAlgorithmT<Word>& algorithm(uint64_t key) {
    return *lookup(table_of<Word>(nb::this_build_id()), key).descriptor;
}

template <typename Word>
void sqr_window(const TwiddleTables* tables, Word* out, uint64_t start, uint64_t end, const Word* in, uint64_t L,
                void* scratch, uint64_t threads) {
    // Clipping comes before the lookup, so the algorithm is chosen for the operand part that
    // matters to the window. A narrow window on a long operand can thus land on an earlier row
    // than the full square would.
    const SqrWindow<Word> w = clip_sqr_window(start, end, in, L);
    algorithm<Word>(2 * w.L).sqr_window(tables, out, w.start, w.end, w.in, w.L, scratch, threads);
}

template <typename Word>
void mul_window(const TwiddleTables* tables, Word* out, uint64_t start, uint64_t end, const Word* A, uint64_t La,
                const Word* B, uint64_t Lb, void* scratch, uint64_t threads, bool preferred) {
    // Both operands may come back shorter and with moved pointers, so from here on only the
    // clipped values may be used. The output pointer is passed on as given.
    const MulWindow<Word> w = clip_mul_window(start, end, A, La, B, Lb);
    const ConvolutionAlgorithmT<Word>& alg = algorithm<Word>(w.La + w.Lb);
    // The flag changes only the method called, not the row chosen. Engines without a preferred
    // product fall back inside mulp_window.
    if (preferred) {
        alg.mulp_window(tables, out, w.start, w.end, w.A, w.La, w.B, w.Lb, scratch, threads);
    } else {
        alg.mul_window(tables, out, w.start, w.end, w.A, w.La, w.B, w.Lb, scratch, threads);
    }
}

// Each earlier row's algorithm is measured at that row's own max_length.
template <typename Word>
uint64_t memory(uint64_t length, uint64_t threads, bool use_mulp) {
    // The result is the largest need over the rows up to the covering one, not just the need of
    // that row. A clipped window may run on an earlier row, which can ask for more scratch than
    // the later one.
    uint64_t m = 0;
    for (const ConvolutionRow<Word>& r : table_of<Word>(nb::this_build_id())) {
        // With limits 100 and 5000 and a length of 3000, the first row is measured at 100 and the
        // second at 3000.
        const uint64_t at = r.max_length >= length ? length : r.max_length;
        // Engine-backed rows raise here when no engine is registered. A length that falls to a
        // later row therefore still needs the engines of the rows before it.
        const uint64_t need = use_mulp ? r.descriptor->mulp_memory(at, threads) : r.descriptor->memory(at, threads);
        if (need > m) m = need;
        // Rows beyond the covering one are not measured, since clipping can shorten a product but
        // not lengthen it.
        if (r.max_length >= length) return m;
    }
    raise_no_algorithm_for_length();
}

}  // namespace

const ConvolutionTable_c32i& conv_table_c32i(nb::BuildId build) { return build_convolution(build).c32i.table; }
const ConvolutionTable_c64i& conv_table_c64i(nb::BuildId build) { return build_convolution(build).c64i.table; }
const SwapConvolutionTable_c32i& swap_conv_table_c32i(nb::BuildId build) {
    return build_convolution(build).c32i.swap_table;
}
const SwapConvolutionTable_c64i& swap_conv_table_c64i(nb::BuildId build) {
    return build_convolution(build).c64i.swap_table;
}
const ConvolutionTable_c32i& conv_table_c32i() { return conv_table_c32i(nb::this_build_id()); }
const ConvolutionTable_c64i& conv_table_c64i() { return conv_table_c64i(nb::this_build_id()); }
const SwapConvolutionTable_c32i& swap_conv_table_c32i() { return swap_conv_table_c32i(nb::this_build_id()); }
const SwapConvolutionTable_c64i& swap_conv_table_c64i() { return swap_conv_table_c64i(nb::this_build_id()); }

const ConvolutionAlgorithm_c32i& conv_lookup_c32i(uint64_t length) { return algorithm<uint32_t>(length); }
const ConvolutionAlgorithm_c64i& conv_lookup_c64i(uint64_t length) { return algorithm<uint64_t>(length); }
// Swap lookups search their own table, which starts at HNT, so even a very short length gets an
// out-of-core descriptor.
const SwapConvolutionAlgorithm_c32i& swap_conv_lookup_c32i(uint64_t length) {
    return *lookup(swap_conv_table_c32i(), length).descriptor;
}
const SwapConvolutionAlgorithm_c64i& swap_conv_lookup_c64i(uint64_t length) {
    return *lookup(swap_conv_table_c64i(), length).descriptor;
}

// The whole product is wanted, so there is no clipping and the row follows directly from 2 * L.
void conv_sqr_c32i(const TwiddleTables* tables, uint32_t* out, const uint32_t* in, uint64_t L, void* scratch,
                   uint64_t threads) {
    algorithm<uint32_t>(2 * L).sqr(tables, out, in, L, scratch, threads);
}
void conv_sqr_c64i(const TwiddleTables* tables, uint64_t* out, const uint64_t* in, uint64_t L, void* scratch,
                   uint64_t threads) {
    algorithm<uint64_t>(2 * L).sqr(tables, out, in, L, scratch, threads);
}
// The row depends on the sum of the lengths alone, so operands of 10 and 990 words take the same
// row as two of 500.
void conv_mul_c32i(const TwiddleTables* tables, uint32_t* out, const uint32_t* A, uint64_t La, const uint32_t* B,
                   uint64_t Lb, void* scratch, uint64_t threads) {
    algorithm<uint32_t>(La + Lb).mul(tables, out, A, La, B, Lb, scratch, threads);
}
void conv_mul_c64i(const TwiddleTables* tables, uint64_t* out, const uint64_t* A, uint64_t La, const uint64_t* B,
                   uint64_t Lb, void* scratch, uint64_t threads) {
    algorithm<uint64_t>(La + Lb).mul(tables, out, A, La, B, Lb, scratch, threads);
}
void conv_sqr_window_c32i(const TwiddleTables* tables, uint32_t* out, uint64_t start, uint64_t end,
                          const uint32_t* in, uint64_t L, void* scratch, uint64_t threads) {
    sqr_window(tables, out, start, end, in, L, scratch, threads);
}
void conv_sqr_window_c64i(const TwiddleTables* tables, uint64_t* out, uint64_t start, uint64_t end,
                          const uint64_t* in, uint64_t L, void* scratch, uint64_t threads) {
    sqr_window(tables, out, start, end, in, L, scratch, threads);
}
// Passes false for the preferred flag, so scratch should be sized by the memory estimate with
// use_mulp false.
void conv_mul_window_c32i(const TwiddleTables* tables, uint32_t* out, uint64_t start, uint64_t end,
                          const uint32_t* A, uint64_t La, const uint32_t* B, uint64_t Lb, void* scratch,
                          uint64_t threads) {
    mul_window(tables, out, start, end, A, La, B, Lb, scratch, threads, false);
}
void conv_mul_window_c64i(const TwiddleTables* tables, uint64_t* out, uint64_t start, uint64_t end,
                          const uint64_t* A, uint64_t La, const uint64_t* B, uint64_t Lb, void* scratch,
                          uint64_t threads) {
    mul_window(tables, out, start, end, A, La, B, Lb, scratch, threads, false);
}
// Same path as the plain window but with the preferred flag set. Its scratch should come from the
// estimate with use_mulp true, which asks the descriptors for mulp_memory.
void conv_mulp_window_c32i(const TwiddleTables* tables, uint32_t* out, uint64_t start, uint64_t end,
                           const uint32_t* A, uint64_t La, const uint32_t* B, uint64_t Lb, void* scratch,
                           uint64_t threads) {
    mul_window(tables, out, start, end, A, La, B, Lb, scratch, threads, true);
}
void conv_mulp_window_c64i(const TwiddleTables* tables, uint64_t* out, uint64_t start, uint64_t end,
                           const uint64_t* A, uint64_t La, const uint64_t* B, uint64_t Lb, void* scratch,
                           uint64_t threads) {
    mul_window(tables, out, start, end, A, La, B, Lb, scratch, threads, true);
}

// One length both selects the algorithm and sizes the transform. The object is built in the
// caller's storage, which has to outlive it.
ConvolutionTransform* conv_get_transform_c32i(void* storage, uint64_t length, uint64_t threads,
                                              const TwiddleTables* tables) {
    return algorithm<uint32_t>(length).make_transform(tables, storage, length, threads);
}
ConvolutionTransform* conv_get_transform_c64i(void* storage, uint64_t length, uint64_t threads,
                                              const TwiddleTables* tables) {
    return algorithm<uint64_t>(length).make_transform(tables, storage, length, threads);
}

// Offers a single-threaded FFT transform for lengths that would normally go to VST. Null means the
// FFT does not apply and the caller has to use another route; a length past the last table row can
// still raise in the lookup.
ConvolutionTransform* conv_get_one_thread_fft_c64i(void* storage, uint64_t length, const TwiddleTables* tables) {
    const ConvolutionSetT<uint64_t>& set = build_convolution(nb::this_build_id()).c64i;
    // The null test must come first because the next test reads the tables. Their fft_bits is
    // turned into 64-bit words, so 6400000 bits allow lengths up to 100000. The engine is tested
    // here because make_transform would raise without one.
    if (tables == nullptr || length > tables->fft_bits / 64 || set.fft.engine.load() == nullptr) return nullptr;
    // Comparing addresses identifies the chosen row, because table rows point at the members of
    // this same set.
    if (&algorithm<uint64_t>(length) != &set.vst) return nullptr;
    return set.fft.make_transform(tables, storage, length, 1);
}

// The use_mulp value must match the kind of window call that will use the scratch, since the two
// can need different amounts.
uint64_t conv_memory_c32i(uint64_t length, uint64_t threads, bool use_mulp) {
    return memory<uint32_t>(length, threads, use_mulp);
}
uint64_t conv_memory_c64i(uint64_t length, uint64_t threads, bool use_mulp) {
    return memory<uint64_t>(length, threads, use_mulp);
}
// Takes the operand length and doubles it, matching the key that conv_sqr_c64i looks up.
uint64_t conv_sqr_memory_c64i(uint64_t L, uint64_t threads, bool use_mulp) {
    return conv_memory_c64i(2 * L, threads, use_mulp);
}
