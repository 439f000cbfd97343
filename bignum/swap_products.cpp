/*
 * Squares or multiplies numbers held in swap files by transforming the operands, combining them
 * and transforming back, with one buffer serving the steps in turn. Ta takes the point-wise result
 * as well, so no further transform file is needed. The files are held by unique_ptr, so leaving a
 * function early releases them without extra code. The word size alone selects the 32-bit or
 * 64-bit entry points of the transform.
 */
#include "bignum/swap_products.h"

#include "bignum/convolution_transform.h"
#include "runtime/status_line.h"
#include "storage/swap_space.h"

namespace {

template <typename Word>
void forward(SwapTransform& t, SwapFile* T, SwapFile* in, uint64_t in_offset, uint64_t L, void* buffer,
             uint64_t bytes, StatusLine* status) {
    // The choice is made at compile time, and a Word that is not 4 bytes wide takes the 64-bit
    // path.
    if constexpr (sizeof(Word) == 4)
        t.forward_c32i(T, 0, in, in_offset, L, buffer, bytes, status);
    else
        t.forward_c64i(T, 0, in, in_offset, L, buffer, bytes, status);
}

template <typename Word>
void inverse(SwapTransform& t, SwapFile* T, SwapFile* out, uint64_t start, uint64_t end, void* buffer,
             uint64_t bytes, StatusLine* status) {
    if constexpr (sizeof(Word) == 4)
        t.inverse_c32i(T, 0, out, 0, start, end, buffer, bytes, status);
    else
        t.inverse_c64i(T, 0, out, 0, start, end, buffer, bytes, status);
}

// A stage label in 'T' for the duration of one step.
struct Stage {
    StatusScope scope;
    // The label lasts as long as the object, so the braces around each step are needed: without
    // them the labels of earlier steps would still be pushed when the next one starts.
    Stage(StatusLine* status, const char* label) : scope(status) { scope.push(label, 'T', kRedrawNone); }
};

}  // namespace

template <typename Word>
void swap_sqr_w(std::unique_ptr<SwapFile>& out, SwapTransform& t, SwapDescriptor* descriptor, const wchar_t* name,
                uint64_t result_words, uint64_t start, uint64_t end, SwapFile* A_file, uint64_t A_offset,
                uint64_t A_len, void* buffer, uint64_t bytes, StatusLine* status) {
    // The size comes from the transform, not from A_len, since the file holds transformed data
    // rather than the operand's words.
    std::unique_ptr<SwapFile> Ta = descriptor->create_file(t.operand_bytes, L"nbr_Ta.sf");
    {
        Stage s(status, "SF-");
        forward<Word>(t, Ta.get(), A_file, A_offset, A_len, buffer, bytes, status);
    }
    {
        Stage s(status, "SP-");
        // Source and destination are the same file, so the transform of A is gone after this step.
        t.pointwise_sqr(Ta.get(), 0, Ta.get(), 0, buffer, bytes, status);
    }
    // Created only now, so a failure in the earlier steps happens before a result file exists. The
    // size is in bytes: 1000 words take 4000 for uint32_t and 8000 for uint64_t.
    std::unique_ptr<SwapFile> result = descriptor->create_file(result_words * sizeof(Word), name);
    {
        Stage s(status, "SI-");
        inverse<Word>(t, Ta.get(), result.get(), start, end, buffer, bytes, status);
    }
    // The move destroys the file that out held before. Up to here that file is untouched, so an
    // operand it owns stays readable during the forward step.
    out = std::move(result);
}

template <typename Word>
void swap_mul_w(std::unique_ptr<SwapFile>& out, SwapTransform& t, SwapDescriptor* descriptor, const wchar_t* name,
                uint64_t result_words, uint64_t start, uint64_t end, SwapFile* A_file, uint64_t A_offset,
                uint64_t A_len, SwapFile* B_file, uint64_t B_offset, uint64_t B_len, void* buffer, uint64_t bytes,
                StatusLine* status) {
    std::unique_ptr<SwapFile> Ta = descriptor->create_file(t.operand_bytes, L"nbr_Ta.sf");
    {
        Stage s(status, "MA-");
        forward<Word>(t, Ta.get(), A_file, A_offset, A_len, buffer, bytes, status);
    }
    // The operands are transformed one after the other because both need the whole buffer.
    std::unique_ptr<SwapFile> Tb = descriptor->create_file(t.operand_bytes, L"nbr_Tb.sf");
    {
        Stage s(status, "MB-");
        forward<Word>(t, Tb.get(), B_file, B_offset, B_len, buffer, bytes, status);
    }
    {
        Stage s(status, "MP-");
        t.pointwise_mul(Ta.get(), 0, Tb.get(), 0, buffer, bytes, status);
        // Tb is released before the result file is created, so of Ta, Tb and the result at most
        // two exist at once.
        Tb.reset();
    }
    std::unique_ptr<SwapFile> result = descriptor->create_file(result_words * sizeof(Word), name);
    {
        Stage s(status, "MI-");
        inverse<Word>(t, Ta.get(), result.get(), start, end, buffer, bytes, status);
    }
    out = std::move(result);
}

// The template bodies are visible only here, so callers link against these instantiations. Another
// word type would need its own lines.
template void swap_sqr_w<uint32_t>(std::unique_ptr<SwapFile>&, SwapTransform&, SwapDescriptor*, const wchar_t*,
                                   uint64_t, uint64_t, uint64_t, SwapFile*, uint64_t, uint64_t, void*, uint64_t,
                                   StatusLine*);
template void swap_sqr_w<uint64_t>(std::unique_ptr<SwapFile>&, SwapTransform&, SwapDescriptor*, const wchar_t*,
                                   uint64_t, uint64_t, uint64_t, SwapFile*, uint64_t, uint64_t, void*, uint64_t,
                                   StatusLine*);
template void swap_mul_w<uint32_t>(std::unique_ptr<SwapFile>&, SwapTransform&, SwapDescriptor*, const wchar_t*,
                                   uint64_t, uint64_t, uint64_t, SwapFile*, uint64_t, uint64_t, SwapFile*, uint64_t,
                                   uint64_t, void*, uint64_t, StatusLine*);
template void swap_mul_w<uint64_t>(std::unique_ptr<SwapFile>&, SwapTransform&, SwapDescriptor*, const wchar_t*,
                                   uint64_t, uint64_t, uint64_t, SwapFile*, uint64_t, uint64_t, SwapFile*, uint64_t,
                                   uint64_t, void*, uint64_t, StatusLine*);
