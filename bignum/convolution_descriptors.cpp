// Descriptor operations of BKT, the per-build descriptor sets with their tables, and the engine seam.
#include "bignum/convolution_descriptors.h"

#include <new>

#include "bignum/bkt_transform.h"
#include "bignum/karatsuba.h"
#include "runtime/exception.h"

// Uncovered lengths, unregistered engines and operations an engine does not support all end here,
// so a caller sees one code for them. The code is set before the message because the message is
// looked up from it.
void raise_no_algorithm_for_length() {
    nm_exception e;
    e.code = nm_code::no_algorithm_for_length;
    e.message = size_code_message(e.code);
    e.raise_mode = RAISE_PRINT_THROW;
    e.raise();
    // The function is declared noreturn, so control must not run off the end. This throw
    // guarantees that whatever raise() does.
    throw e;  // not reached: mode 3 always throws
}

// Default of engines without a preferred method: unreachable through the descriptors, which test has_mulp.
void ConvolutionEngine::mulp_window(const TwiddleTables*, uint32_t*, uint64_t, uint64_t, const uint32_t*, uint64_t,
                                    const uint32_t*, uint64_t, void*, uint64_t) const {
    raise_no_algorithm_for_length();
}
void ConvolutionEngine::mulp_window(const TwiddleTables*, uint64_t*, uint64_t, uint64_t, const uint64_t*, uint64_t,
                                    const uint64_t*, uint64_t, void*, uint64_t) const {
    raise_no_algorithm_for_length();
}
// This default and the two after it return a value in their signature but have no return
// statement. That is valid only because the raise function is noreturn.
RingConvolutionTransform* ConvolutionEngine::make_ring_transform(const TwiddleTables*, void*, uint64_t) const {
    raise_no_algorithm_for_length();
}
uint64_t ConvolutionEngine::ring_tables_size(uint64_t, uint64_t) const { raise_no_algorithm_for_length(); }
void* ConvolutionEngine::build_ring_tables(TwiddleTables&, uint64_t, uint64_t, void*) const {
    raise_no_algorithm_for_length();
}
// SwapEngineAlgorithmT tests has_swap_mulp before calling this and otherwise runs swap_mul, so an
// engine that answers true there must override this method.
void SwapConvolutionEngine::swap_mulp(std::unique_ptr<SwapFile>&, SwapDescriptor*, const TwiddleTables*,
                                      const wchar_t*, uint64_t, uint64_t, uint64_t, SwapFile*, uint64_t, uint64_t,
                                      SwapFile*, uint64_t, uint64_t, int, void*, uint64_t, uint64_t, uint64_t,
                                      StatusLine*) const {
    raise_no_algorithm_for_length();
}

// ---- BKT: the Karatsuba kernels with their own argument orders; tables and threads unused.

template <typename Word>
uint64_t BKT_AlgorithmT<Word>::memory(uint64_t length, uint64_t) const {
    // The temporary transform is built only to read its sizes for this length. No product is run,
    // and the answer is its scratch plus two operand areas.
    const BKT_Transform t(length, this->word_bits);
    return t.scratch_bytes + 2 * t.operand_bytes;
}

template <typename Word>
ConvolutionTransform* BKT_AlgorithmT<Word>::make_transform(const TwiddleTables*, void* storage, uint64_t length,
                                                           uint64_t) const {
    // Null storage gives a null result, because placement new must not be handed a null pointer.
    if (!storage) return nullptr;
    // The object lives inside the caller's storage, which must be large and aligned enough for a
    // BKT_Transform and must outlive it. The returned pointer must not be passed to delete.
    return new (storage) BKT_Transform(length, this->word_bits);
}

// The 32-bit sqr and mul kernels take the inputs first and the output after them, while the 64-bit
// ones take the output first. That is why each word size has its own specialization instead of one
// shared body.
template <>
void BKT_AlgorithmT<uint32_t>::sqr(const TwiddleTables*, uint32_t* out, const uint32_t* in, uint64_t L,
                                   void* scratch, uint64_t) const {
    nmb_MULB_c32i_sqr(in, L, out, static_cast<uint32_t*>(scratch));
}
template <>
void BKT_AlgorithmT<uint64_t>::sqr(const TwiddleTables*, uint64_t* out, const uint64_t* in, uint64_t L,
                                   void* scratch, uint64_t) const {
    nmb_MULB_c64i_sqr(out, in, L, static_cast<uint64_t*>(scratch));
}
template <>
void BKT_AlgorithmT<uint32_t>::mul(const TwiddleTables*, uint32_t* out, const uint32_t* A, uint64_t La,
                                   const uint32_t* B, uint64_t Lb, void* scratch, uint64_t) const {
    nmb_MULB_c32i_mul(A, La, B, Lb, out, static_cast<uint32_t*>(scratch));
}
template <>
void BKT_AlgorithmT<uint64_t>::mul(const TwiddleTables*, uint64_t* out, const uint64_t* A, uint64_t La,
                                   const uint64_t* B, uint64_t Lb, void* scratch, uint64_t) const {
    nmb_MULB_c64i_mul(out, A, La, B, Lb, static_cast<uint64_t*>(scratch));
}
// The window kernels share one argument order across word sizes and differ only in name and word
// type. Start and end are passed on as given, since the dispatch code has already clipped them.
template <>
void BKT_AlgorithmT<uint32_t>::sqr_window(const TwiddleTables*, uint32_t* out, uint64_t start, uint64_t end,
                                          const uint32_t* in, uint64_t L, void* scratch, uint64_t) const {
    karatsuba_sqr_window_c32i(out, start, end, in, L, static_cast<uint32_t*>(scratch));
}
template <>
void BKT_AlgorithmT<uint64_t>::sqr_window(const TwiddleTables*, uint64_t* out, uint64_t start, uint64_t end,
                                          const uint64_t* in, uint64_t L, void* scratch, uint64_t) const {
    karatsuba_sqr_window_c64i(out, start, end, in, L, static_cast<uint64_t*>(scratch));
}
template <>
void BKT_AlgorithmT<uint32_t>::mul_window(const TwiddleTables*, uint32_t* out, uint64_t start, uint64_t end,
                                          const uint32_t* A, uint64_t La, const uint32_t* B, uint64_t Lb,
                                          void* scratch, uint64_t) const {
    karatsuba_mul_window_c32i(out, start, end, A, La, B, Lb, static_cast<uint32_t*>(scratch));
}
template <>
void BKT_AlgorithmT<uint64_t>::mul_window(const TwiddleTables*, uint64_t* out, uint64_t start, uint64_t end,
                                          const uint64_t* A, uint64_t La, const uint64_t* B, uint64_t Lb,
                                          void* scratch, uint64_t) const {
    karatsuba_mul_window_c64i(out, start, end, A, La, B, Lb, static_cast<uint64_t*>(scratch));
}

// memory and make_transform are defined in this source file, so these instantiations are what lets
// other translation units link to them. They must stay below the specializations, which have to be
// declared before anything instantiates them.
template class BKT_AlgorithmT<uint32_t>;
template class BKT_AlgorithmT<uint64_t>;

// ---- Per-build sets, from the build's multiplication values.

template <typename Word>
ConvolutionSetT<Word>::ConvolutionSetT(const nb::MulValues& v)
    : bkt(sizeof(Word) == 4 ? v.bkt_max_bits_c32i : v.bkt_max_bits_c64i),
      fft(v.fft_max_bits_descriptor, "FFT", "Floating-Point FFT"),
      hnt(kHntMaxBits, "HNT", "Hybrid NTT"),
      vst(kVstMaxBits, "VST", "VST Algorithm") {
    // Table limits are counted in words, so limits given in bits are divided by the word width,
    // while the BKT and FFT rows are used as supplied.
    constexpr uint64_t bits = sizeof(Word) * 8;
    const bool w32 = sizeof(Word) == 4;
    // Lookup takes the first row that covers a length, so rows must be pushed in ascending order
    // of limit. A row placed after a larger one would never be chosen.
    table.push_back({w32 ? v.bkt_row_c32i : v.bkt_row_c64i, &bkt});
    table.push_back({w32 ? v.fft_row_c32i : v.fft_row_c64i, &fft});
    // When the flag is off, lengths above the FFT row go straight to VST. When it is on, the row
    // ends at fft_max_bits, not at the kHntMaxBits given to the descriptor.
    if (v.in_memory_hnt_row) table.push_back({v.fft_max_bits / bits, &hnt});
    table.push_back({kVstMaxBits / bits, &vst});
    // The swap table has no BKT or FFT row, and its HNT row does not depend on the flag. It points
    // at the same hnt and vst objects as the in-memory table.
    swap_table.push_back({v.fft_max_bits / bits, &hnt});
    swap_table.push_back({kVstMaxBits / bits, &vst});
}

template struct ConvolutionSetT<uint32_t>;
template struct ConvolutionSetT<uint64_t>;

namespace {
struct AllBuilds {
    // Entries are indexed by the numeric value of BuildId, so their order must match the enum.
    // BuildConvolution has no default constructor, so raising kBuildCount without adding an entry
    // fails to compile.
    BuildConvolution sets[nb::kBuildCount] = {
        BuildConvolution(nb::build_values(nb::BuildId::SSE3).mul),
        BuildConvolution(nb::build_values(nb::BuildId::SSE41).mul),
        BuildConvolution(nb::build_values(nb::BuildId::AVX).mul),
        BuildConvolution(nb::build_values(nb::BuildId::XOP).mul),
        BuildConvolution(nb::build_values(nb::BuildId::AVX2).mul),
    };
};
}  // namespace

const BuildConvolution& build_convolution(nb::BuildId build) {
    // One static holds the sets of all builds, so the first call for any build constructs them
    // all. The language makes this initialization run once even when threads race to it.
    static const AllBuilds all;
    return all.sets[static_cast<int>(build)];
}

// One engine serves both word sizes because the descriptors convert lengths to bits. The pointer
// is not owned, so the engine must outlive its use. The store works through a const reference
// because the member is mutable, and its release order pairs with the acquire in get(), so a
// reader sees a fully constructed engine.
void register_fft_engine(nb::BuildId build, const ConvolutionEngine* engine) {
    const BuildConvolution& b = build_convolution(build);
    b.c32i.fft.engine.store(engine, std::memory_order_release);
    b.c64i.fft.engine.store(engine, std::memory_order_release);
}
// The in-memory and swap tables point at the same hnt descriptor, so this single registration
// serves both.
void register_hnt_engine(nb::BuildId build, const SwapConvolutionEngine* engine) {
    const BuildConvolution& b = build_convolution(build);
    b.c32i.hnt.engine.store(engine, std::memory_order_release);
    b.c64i.hnt.engine.store(engine, std::memory_order_release);
}
void register_vst_engine(nb::BuildId build, const SwapConvolutionEngine* engine) {
    const BuildConvolution& b = build_convolution(build);
    b.c32i.vst.engine.store(engine, std::memory_order_release);
    b.c64i.vst.engine.store(engine, std::memory_order_release);
}
