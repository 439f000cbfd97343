#pragma once
// Products of swap numbers small enough for the work buffer. There the operands are read once and only the
// asked-for words are written; the out-of-core transform would write each operand's transform (about 4.5
// times the words of the product) and read it back in two more passes.

#include <cstdint>
#include <memory>

#include "storage/swap_space.h"

namespace swap_memory_products {

// Whether a product of `words` words of Word (the operands' lengths summed) fits in the work buffer with
// its operands, its whole product and the in-memory transform, and the twiddle tables reach it.
template <typename Word>
bool fits(const SwapContext& ctx, uint64_t words);
// The work buffer such a product needs.
template <typename Word>
uint64_t bytes_needed(uint64_t words, uint64_t threads);

// Words [start, end) of the whole product A B (B_file null: A^2), in memory, written at offset 0 of a new
// file of file_words words. Call only when fits(ctx, La + Lb) holds.
template <typename Word>
std::unique_ptr<SwapFile> multiply(const SwapContext& ctx, const wchar_t* name, uint64_t file_words, uint64_t start,
                                   uint64_t end, SwapFile* A_file, uint64_t A_offset, uint64_t La, SwapFile* B_file,
                                   uint64_t B_offset, uint64_t Lb);

// Copies `bytes` bytes between swap files through the work buffer.
void copy_bytes(const SwapContext& ctx, SwapFile* to, uint64_t to_offset, SwapFile* from, uint64_t from_offset,
                uint64_t bytes);

}  // namespace swap_memory_products
