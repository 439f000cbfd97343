// Reverse unpacking of radix-10^19 number words into raw decimal digits: the words are read forwards
// while the output fills from its end backwards; every store stays inside its word's 19 bytes.
#include <cstdint>

#include "radix/kernels/cvn_decimal.h"
#include "radix/kernels/cvn_kernel_set.h"

namespace nb::NB_KERNEL_NS {

using cvn::U64x2;

void cdi_to_raw_dec(char* raw, const uint64_t* words, uint64_t word_count) {
    if constexpr (!cvn::kVectorSplit) {
        for (uint64_t k = 0; k < word_count; k++) cvn::word_digits(raw + 19 * (word_count - 1 - k), words[k], 0);
        return;
    }
    char* out = raw + 19 * word_count;
    uint64_t k = 0;
    for (; k + 2 <= word_count; k += 2) {
        const cvn::Digits19 d = cvn::split_word(U64x2::loadu(words + k));
        cvn::store_lo(out - 19, d);
        cvn::store_hi(out - 38, d);
        out -= 38;
    }
    if (k < word_count) cvn::store_lo(out - 19, cvn::split_word(U64x2::set1(words[k])));
}

}  // namespace nb::NB_KERNEL_NS
