#include <new>

#include "bignum/convolution.h"
#include "runtime/exception.h"
#include "vst/vst_transform.h"

namespace {

template <typename Word>
void mulp(const TwiddleTables* tables, Word* out, uint64_t start, uint64_t end, const Word* A, uint64_t La,
          const Word* B, uint64_t Lb, void* scratch, uint64_t threads) {
    vst_length_t len;
    vst_find_length(len, (La + Lb) * 8 * sizeof(Word));
    len.L -= 1;
    len.bits /= 2;
    VST_Transform t(len, threads, tables);
    t.CRT_mulp(out, start, end, A, La, B, Lb, scratch);
}

// Out-of-core VST products are not built yet: InMemorySwapEngine reports that no algorithm serves them.
class VstEngine : public InMemorySwapEngine {
public:
    uint64_t tables_size(uint64_t bits) const override { return VST_TableBuilder(bits).total_bytes; }
    void* build_tables(TwiddleTables& tables, uint64_t bits, void* buffer) const override {
        VST_TableBuilder b(bits);
        tables.vst_sets = static_cast<VST_PrimeSet*>(buffer);
        return b.build(static_cast<char*>(buffer));
    }
    uint64_t memory(uint64_t bits, uint64_t threads) const override { return vst_transform_memory(bits, threads); }
    ConvolutionTransform* make_transform(const TwiddleTables* tables, void* storage, uint64_t bits,
                                         uint64_t threads) const override {
        vst_length_t len;
        vst_find_length(len, bits);
        if (storage == nullptr) return nullptr;
        return new (storage) VST_Transform(len, threads, tables);
    }
    bool has_mulp() const override { return true; }
    uint64_t mulp_memory(uint64_t bits, uint64_t threads) const override { return vst_crt_memory(bits, threads); }
    void mulp_window(const TwiddleTables* tables, uint32_t* out, uint64_t start, uint64_t end, const uint32_t* A,
                     uint64_t La, const uint32_t* B, uint64_t Lb, void* scratch, uint64_t threads) const override {
        mulp(tables, out, start, end, A, La, B, Lb, scratch, threads);
    }
    void mulp_window(const TwiddleTables* tables, uint64_t* out, uint64_t start, uint64_t end, const uint64_t* A,
                     uint64_t La, const uint64_t* B, uint64_t Lb, void* scratch, uint64_t threads) const override {
        mulp(tables, out, start, end, A, La, B, Lb, scratch, threads);
    }
};

const VstEngine kEngine;

}  // namespace

void register_vst_engines() {
    for (nb::BuildId b : {nb::BuildId::SSE3, nb::BuildId::SSE41, nb::BuildId::AVX, nb::BuildId::XOP, nb::BuildId::AVX2})
        register_vst_engine(b, &kEngine);
}
