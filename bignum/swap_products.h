#pragma once
// The generic out-of-core square and product over any SwapTransform (HNT or VST): the operands are
// transformed into the temporary swap files "nbr_Ta.sf" (and "nbr_Tb.sf"), combined point-wise, and the
// window [start, end) of the product is transformed back into a new swap file `name` of result_words
// words. The temporary files are gone when the call returns, also when a step throws; the result file
// reaches `out` only when every step succeeded. Word is uint32_t or uint64_t: lengths, positions and
// result_words count words of that size.

#include <cstdint>
#include <memory>

class StatusLine;
class SwapDescriptor;
class SwapFile;
class SwapTransform;

template <typename Word>
void swap_sqr_w(std::unique_ptr<SwapFile>& out, SwapTransform& transform, SwapDescriptor* descriptor,
                const wchar_t* name, uint64_t result_words, uint64_t start, uint64_t end, SwapFile* A_file,
                uint64_t A_offset, uint64_t A_len, void* buffer, uint64_t bytes, StatusLine* status);
template <typename Word>
void swap_mul_w(std::unique_ptr<SwapFile>& out, SwapTransform& transform, SwapDescriptor* descriptor,
                const wchar_t* name, uint64_t result_words, uint64_t start, uint64_t end, SwapFile* A_file,
                uint64_t A_offset, uint64_t A_len, SwapFile* B_file, uint64_t B_offset, uint64_t B_len, void* buffer,
                uint64_t bytes, StatusLine* status);
