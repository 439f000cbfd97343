#include "fft_table/tfft_variants.h"

#include "runtime/console.h"

namespace {

// Two-lane builds keep every odd transform from k = 6; the four-lane build starts odd factors at k = 7,
// since its odd stages step through quarter circles of 3M/8 and 5M/8 entries in blocks of four.
constexpr tfft_variant_t kSse3{"f64v1_SSE3", 2, 3, 6, 1114176};
constexpr tfft_variant_t kSse41{"f64v1_SSE41", 2, 3, 6, 655424};
constexpr tfft_variant_t kAvx{"f64v2_AVX", 4, 4, 7, 655424};

}  // namespace

const tfft_variant_t* tfft_variant(nb::BuildId build) {
    switch (build) {
        case nb::BuildId::SSE3:
            return &kSse3;
        case nb::BuildId::SSE41:
            return &kSse41;
        case nb::BuildId::AVX:
            return &kAvx;
        default:
            return nullptr;
    }
}

const tfft_variant_t* tfft_variant() { return tfft_variant(nb::this_build_id()); }

int tfft_lanes() {
    const tfft_variant_t* v = tfft_variant();
    return v ? v->lanes : 2;
}

void tfft_print_module_info() {
    const tfft_variant_t* v = tfft_variant();
    Console::println_label_value("FFT", v ? v->tag : "f64v1_SSE3", 'Y');
}
