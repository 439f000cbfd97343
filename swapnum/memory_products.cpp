/*
 * Multiplies swap-file operands that fit in the work buffer entirely in memory, and copies bytes
 * between files through the same buffer. A caller asks fits() first, with the combined length of
 * both operands, because multiply() does not check the space itself. bytes_needed() and multiply()
 * must agree on the layout and on the choice of method, so both take the scratch size from the
 * same helper.
 */
#include "swapnum/memory_products.h"

#include <algorithm>

#include "bignum/convolution.h"
#include "bignum/mul1.h"
#include "bignum/twiddle_tables.h"
#include "swapnum/newton_swap.h"

namespace swap_memory_products {

using swap_newton::align_up;

namespace {

// The length dispatch starts above the schoolbook kernel's products.
constexpr uint64_t kSchoolbookWords = 19;

template <typename Word>
uint64_t scratch_bytes(uint64_t words, uint64_t threads, bool crt) {
    if constexpr (sizeof(Word) == 4)
        return conv_memory_c32i(words, threads, crt);
    else
        return conv_memory_c64i(words, threads, crt);
}

// The whole product from two half-length convolutions (the length's preferred method for large products)
// when that needs less scratch: larger products fit the buffer.
template <typename Word>
bool use_crt(uint64_t words, uint64_t threads) {
    // At 19 words or fewer this is false and the schoolbook kernel does the work.
    return words > kSchoolbookWords &&
           scratch_bytes<Word>(words, threads, true) < scratch_bytes<Word>(words, threads, false);
}

// The operands start right after this many bytes, so the size must follow the method multiply()
// will pick for the same length and threads.
template <typename Word>
uint64_t scratch_bytes(uint64_t words, uint64_t threads) {
    return scratch_bytes<Word>(words, threads, use_crt<Word>(words, threads));
}

}  // namespace

// Scratch, then the two operands, then the product.
template <typename Word>
uint64_t bytes_needed(uint64_t words, uint64_t threads) {
    // The operands hold `words` words between them and the product as many again, hence twice that
    // size. The last 64 bytes leave slack for multiply() rounding each operand up separately.
    return align_up(scratch_bytes<Word>(words, std::max<uint64_t>(threads, 1))) + 2 * align_up(sizeof(Word) * words) +
           64;
}

template <typename Word>
bool fits(const SwapContext& ctx, uint64_t words) {
    // A product needs at least one word from each operand.
    if (words < 2 || ctx.tables == nullptr || ctx.buffer == nullptr) return false;
    // The tables must cover the product's length in bits: 1000 words of 64 bits need 64000.
    if (8 * sizeof(Word) * words > ctx.tables->bits) return false;
    return bytes_needed<Word>(words, ctx.threads) <= ctx.buffer_bytes;
}

// Offsets are in bytes, lengths and the range [start, end) in words. A null B_file means the
// square of A, and Lb must then equal La. The range must lie within the La + Lb product words and
// fit in file_words.
template <typename Word>
std::unique_ptr<SwapFile> multiply(const SwapContext& ctx, const wchar_t* name, uint64_t file_words, uint64_t start,
                                   uint64_t end, SwapFile* A_file, uint64_t A_offset, uint64_t La, SwapFile* B_file,
                                   uint64_t B_offset, uint64_t Lb) {
    // Clamped just as in bytes_needed(), so that a thread count of 0 gives the same layout in
    // both.
    const uint64_t threads = std::max<uint64_t>(ctx.threads, 1);
    const uint64_t n = La + Lb;
    char* base = static_cast<char*>(ctx.buffer);
    void* scratch = base;
    Word* a = reinterpret_cast<Word*>(base + align_up(scratch_bytes<Word>(n, threads)));
    Word* b = a + align_up(sizeof(Word) * La) / sizeof(Word);
    Word* product = reinterpret_cast<Word*>(reinterpret_cast<char*>(b) + align_up(sizeof(Word) * Lb));
    A_file->read(A_offset, sizeof(Word) * La, a);
    if (B_file != nullptr) B_file->read(B_offset, sizeof(Word) * Lb, b);
    // For a square the second operand is the first one's memory, and nothing is read into b.
    const Word* other = B_file != nullptr ? b : a;
    if (n <= kSchoolbookWords) {
        if constexpr (sizeof(Word) == 4)
            Mul1_c32i(product, a, La, other, Lb);
        else
            Mul1_c64i(product, a, La, other, Lb);
    } else if (use_crt<Word>(n, threads)) {
        if constexpr (sizeof(Word) == 4)
            conv_mulp_window_c32i(ctx.tables, product, 0, n, a, La, other, Lb, scratch, threads);
        else
            conv_mulp_window_c64i(ctx.tables, product, 0, n, a, La, other, Lb, scratch, threads);
    } else if (B_file == nullptr) {
        if constexpr (sizeof(Word) == 4)
            conv_sqr_c32i(ctx.tables, product, a, La, scratch, threads);
        else
            conv_sqr_c64i(ctx.tables, product, a, La, scratch, threads);
    } else {
        if constexpr (sizeof(Word) == 4)
            conv_mul_c32i(ctx.tables, product, a, La, b, Lb, scratch, threads);
        else
            conv_mul_c64i(ctx.tables, product, a, La, b, Lb, scratch, threads);
    }
    // Created only once the product is complete, so a failed read of an operand leaves no new file
    // behind.
    std::unique_ptr<SwapFile> out = ctx.descriptor->create_file(sizeof(Word) * file_words, name);
    // The selected words go to the front of the file: start 3 and end 10 store product words 3 to
    // 9 at offset 0. An empty range writes nothing.
    if (end > start) out->write(0, sizeof(Word) * (end - start), product + start);
    return out;
}

void copy_bytes(const SwapContext& ctx, SwapFile* to, uint64_t to_offset, SwapFile* from, uint64_t from_offset,
                uint64_t bytes) {
    // Whole multiples of 4096 bytes, or 8 bytes when the buffer is smaller than that. With a
    // 10000-byte buffer, 20000 bytes go as 8192, 8192 and 3616.
    const uint64_t chunk = std::max<uint64_t>(ctx.buffer_bytes / 4096 * 4096, 8);
    for (uint64_t done = 0; done < bytes; done += chunk) {
        const uint64_t n = std::min(chunk, bytes - done);
        from->read(from_offset + done, n, ctx.buffer);
        to->write(to_offset + done, n, ctx.buffer);
    }
}

// The template bodies are visible only in this source, so the two word types that other sources
// link against are instantiated here.
template uint64_t bytes_needed<uint32_t>(uint64_t, uint64_t);
template uint64_t bytes_needed<uint64_t>(uint64_t, uint64_t);
template bool fits<uint32_t>(const SwapContext&, uint64_t);
template bool fits<uint64_t>(const SwapContext&, uint64_t);
template std::unique_ptr<SwapFile> multiply<uint32_t>(const SwapContext&, const wchar_t*, uint64_t, uint64_t, uint64_t,
                                                      SwapFile*, uint64_t, uint64_t, SwapFile*, uint64_t, uint64_t);
template std::unique_ptr<SwapFile> multiply<uint64_t>(const SwapContext&, const wchar_t*, uint64_t, uint64_t, uint64_t,
                                                      SwapFile*, uint64_t, uint64_t, SwapFile*, uint64_t, uint64_t);

}  // namespace swap_memory_products
