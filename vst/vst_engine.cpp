/*
 * Adapts the VST transforms to the convolution engine interface, in memory and on swap files.
 * Requests arrive as sizes in bits or words, and where a transform is built here, a length row is
 * looked up first. Transforms handed to the caller use the full row, while direct products use the
 * row of half the length and combine two convolutions. The engine object has no fields: tables,
 * storage and buffers are passed in by the caller.
 */
#include <new>

#include "bignum/convolution.h"
#include "runtime/exception.h"
#include "vst/vst_swap_crt.h"
#include "vst/vst_swap_transform.h"
#include "vst/vst_transform.h"

namespace {

// The row is chosen for the whole product and then halved, since CRT_mulp recovers the product
// from two residues of half its size. For 1000 + 1000 words of 32 bits, the row must hold 64000
// bits.
template <typename Word>
void mulp(const TwiddleTables* tables, Word* out, uint64_t start, uint64_t end, const Word* A, uint64_t La,
          const Word* B, uint64_t Lb, void* scratch, uint64_t threads) {
    vst_length_t len;
    vst_find_length(len, (La + Lb) * 8 * sizeof(Word));
    VST_Transform t(vst_half_length(len), threads, tables);
    t.CRT_mulp(out, start, end, A, La, B, Lb, scratch);
}

class VstEngine : public SwapConvolutionEngine {
public:
    uint64_t tables_size(uint64_t bits) const override { return VST_TableBuilder(bits).total_bytes; }
    // The prime sets start at the beginning of buffer, so it must hold tables_size() bytes for the
    // same bits and stay in place while the tables are in use.
    void* build_tables(TwiddleTables& tables, uint64_t bits, void* buffer) const override {
        VST_TableBuilder b(bits);
        tables.vst_sets = static_cast<VST_PrimeSet*>(buffer);
        return b.build(static_cast<char*>(buffer));
    }
    uint64_t memory(uint64_t bits, uint64_t threads) const override { return vst_transform_memory(bits, threads); }
    // The length search comes before the null test, so a size beyond the largest row fails even
    // without storage. The object is built inside the caller's storage, which must outlive it.
    ConvolutionTransform* make_transform(const TwiddleTables* tables, void* storage, uint64_t bits,
                                         uint64_t threads) const override {
        vst_length_t len;
        vst_find_length(len, bits);
        if (storage == nullptr) return nullptr;
        return new (storage) VST_Transform(len, threads, tables);
    }
    bool has_mulp() const override { return true; }
    uint64_t mulp_memory(uint64_t bits, uint64_t threads) const override { return vst_crt_memory(bits, threads); }
    // Virtual methods cannot be templates, hence one overload per word size, both ending in the
    // same mulp().
    void mulp_window(const TwiddleTables* tables, uint32_t* out, uint64_t start, uint64_t end, const uint32_t* A,
                     uint64_t La, const uint32_t* B, uint64_t Lb, void* scratch, uint64_t threads) const override {
        mulp(tables, out, start, end, A, La, B, Lb, scratch, threads);
    }
    void mulp_window(const TwiddleTables* tables, uint64_t* out, uint64_t start, uint64_t end, const uint64_t* A,
                     uint64_t La, const uint64_t* B, uint64_t Lb, void* scratch, uint64_t threads) const override {
        mulp(tables, out, start, end, A, La, B, Lb, scratch, threads);
    }
    void swap_memory(uint64_t& first, uint64_t& second, uint64_t bits, uint64_t min_io,
                     uint64_t threads) const override {
        vst_swap_transform_memory(first, second, bits, min_io, threads);
    }
    SwapTransform* make_swap_transform(const TwiddleTables* tables, void* storage, uint64_t bits,
                                       uint64_t memory_limit, uint64_t min_io, uint64_t threads) const override {
        vst_length_t len;
        vst_find_length(len, bits);
        if (storage == nullptr) return nullptr;
        return new (storage) VST_SwapTransform(len, memory_limit, min_io, threads, tables);
    }
    bool has_swap_mulp() const override { return true; }
    void swap_mulp_memory(uint64_t& first, uint64_t& second, uint64_t bits, uint64_t min_io,
                          uint64_t threads) const override {
        vst_swap_crt_memory(first, second, bits, min_io, threads);
    }
    // buffer_bytes serves twice: as the memory limit by which the transform plans its passes, and
    // as the size of the buffer given to the disk product. Lengths count words of word_bits bits,
    // and a word_bits other than 32 is handled as 64.
    void swap_mulp(std::unique_ptr<SwapFile>& out, SwapDescriptor* descriptor, const TwiddleTables* tables,
                   const wchar_t* name, uint64_t result_words, uint64_t start, uint64_t end, SwapFile* A_file,
                   uint64_t A_offset, uint64_t La, SwapFile* B_file, uint64_t B_offset, uint64_t Lb, int word_bits,
                   void* buffer, uint64_t buffer_bytes, uint64_t min_io, uint64_t threads,
                   StatusLine* status) const override {
        vst_length_t len;
        vst_find_length(len, (La + Lb) * uint64_t(word_bits));
        VST_SwapTransform t(vst_half_length(len), buffer_bytes, min_io, threads, tables);
        if (word_bits == 32)
            CRT_mulp_disk<uint32_t>(out, t, descriptor, name, result_words, start, end, A_file, A_offset, La, B_file,
                                    B_offset, Lb, buffer, buffer_bytes, status);
        else
            CRT_mulp_disk<uint64_t>(out, t, descriptor, name, result_words, start, end, A_file, A_offset, La, B_file,
                                    B_offset, Lb, buffer, buffer_bytes, status);
    }
};

// Static lifetime keeps the registered address valid for the whole run.
const VstEngine kEngine;

}  // namespace

// One object can serve these builds because the in-memory passes look up their vector kernels at
// run time through vst_leaves(), falling back to scalar code when it returns null.
void register_vst_engines() {
    for (nb::BuildId b : {nb::BuildId::SSE3, nb::BuildId::SSE41, nb::BuildId::AVX, nb::BuildId::XOP, nb::BuildId::AVX2})
        register_vst_engine(b, &kEngine);
}
