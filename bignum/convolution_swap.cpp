// Out-of-core length dispatch and estimators. The dispatchers pass every argument on unchanged and insert
// the swap descriptor's minimum I/O size between the buffer bytes and the thread count.
#include "bignum/convolution_descriptors.h"
#include "storage/swap_space.h"

namespace {

// The key is the length of the whole product in words of the chosen size, not that of one operand.
// The two specializations route it to the lookup for their word size.
template <typename Word>
const SwapConvolutionAlgorithmT<Word>& swap_algorithm(uint64_t key);
template <>
const SwapConvolutionAlgorithmT<uint32_t>& swap_algorithm<uint32_t>(uint64_t key) {
    return swap_conv_lookup_c32i(key);
}
template <>
const SwapConvolutionAlgorithmT<uint64_t>& swap_algorithm<uint64_t>(uint64_t key) {
    return swap_conv_lookup_c64i(key);
}

// Walks the rows until one covers length and keeps the maximum of each figure separately, so first
// and second may come from different rows. Earlier rows are asked at their own max_length, the
// covering row at length itself: with limits 100 and 1000 and length 500, the calls are made at
// 100 and 500. The rows must ascend in max_length, since the walk ends at the first one that
// reaches length.
template <typename Word>
void swap_memory(uint64_t& first, uint64_t& second, uint64_t length, uint64_t min_io, uint64_t threads,
                 bool use_mulp, const SwapConvolutionTableT<Word>& table) {
    // Plain outputs here: what the caller held in them is discarded, unlike in the two get_memory
    // functions below.
    first = 0;
    second = 0;
    for (const SwapConvolutionRow<Word>& r : table) {
        const uint64_t at = r.max_length >= length ? length : r.max_length;
        uint64_t f = 0, s = 0;
        if (use_mulp) {
            r.descriptor->swap_mulp_memory(f, s, at, min_io, threads);
        } else {
            r.descriptor->swap_memory(f, s, at, min_io, threads);
        }
        if (f > first) first = f;
        if (s > second) second = s;
        // A length equal to max_length still belongs to this row; leaving the loop without this
        // return means that no row reaches the length.
        if (r.max_length >= length) return;
    }
    raise_no_algorithm_for_length();
}

// length both selects the algorithm and sizes the transform. The object is built in
// holder.storage, so the holder has to outlive every use of holder.transform.
template <typename Word>
void get_swap_transform(SwapTransformHolder& holder, uint64_t length, uint64_t memory_limit, uint64_t min_io,
                        uint64_t threads, const TwiddleTables* tables) {
    holder.transform = swap_algorithm<Word>(length).make_swap_transform(tables, holder.storage, length,
                                                                        memory_limit, min_io, threads);
}

}  // namespace


// A square of L words has a product of 2 * L words, and that is the length looked up: L = 1000
// selects the algorithm for 2000.
#define NB_SWAP_SQR(fn, Word)                                                                                      \
    void fn(std::unique_ptr<SwapFile>& out, SwapDescriptor* descriptor, const TwiddleTables* tables,               \
            const wchar_t* name, uint64_t result_words, uint64_t dropped_words, uint64_t full_length, SwapFile* file, \
            uint64_t offset, uint64_t L, void* buffer, uint64_t buffer_bytes, uint64_t threads, StatusLine* status) { \
        swap_algorithm<Word>(2 * L).swap_sqr(out, descriptor, tables, name, result_words, dropped_words, full_length, \
                                             file, offset, L, buffer, buffer_bytes, swap_min_io(descriptor), threads, \
                                             status);                                                              \
    }
NB_SWAP_SQR(conv_swap_sqr_c32i, uint32_t)
NB_SWAP_SQR(conv_swap_sqr_c64i, uint64_t)
#undef NB_SWAP_SQR

#define NB_SWAP_MUL(fn, Word, op)                                                                                  \
    void fn(std::unique_ptr<SwapFile>& out, SwapDescriptor* descriptor, const TwiddleTables* tables,               \
            const wchar_t* name, uint64_t result_words, uint64_t dropped_words, uint64_t full_length,               \
            SwapFile* A_file, uint64_t A_offset, uint64_t La, SwapFile* B_file, uint64_t B_offset, uint64_t Lb,     \
            void* buffer, uint64_t buffer_bytes, uint64_t threads, StatusLine* status) {                           \
        swap_algorithm<Word>(La + Lb).op(out, descriptor, tables, name, result_words, dropped_words, full_length,   \
                                         A_file, A_offset, La, B_file, B_offset, Lb, buffer, buffer_bytes,         \
                                         swap_min_io(descriptor), threads, status);                                \
    }
NB_SWAP_MUL(conv_swap_mul_c32i, uint32_t, swap_mul)
NB_SWAP_MUL(conv_swap_mul_c64i, uint64_t, swap_mul)
NB_SWAP_MUL(conv_swap_mulp_c32i, uint32_t, swap_mulp)
NB_SWAP_MUL(conv_swap_mulp_c64i, uint64_t, swap_mulp)
#undef NB_SWAP_MUL

void conv_get_swap_transform_c32i(SwapTransformHolder& holder, uint64_t length, uint64_t memory_limit,
                                  uint64_t min_io, uint64_t threads, const TwiddleTables* tables) {
    get_swap_transform<uint32_t>(holder, length, memory_limit, min_io, threads, tables);
}
void conv_get_swap_transform_c64i(SwapTransformHolder& holder, uint64_t length, uint64_t memory_limit,
                                  uint64_t min_io, uint64_t threads, const TwiddleTables* tables) {
    get_swap_transform<uint64_t>(holder, length, memory_limit, min_io, threads, tables);
}

void conv_swap_memory_c32i(uint64_t& first, uint64_t& second, uint64_t length, uint64_t min_io, uint64_t threads,
                           bool use_mulp) {
    swap_memory(first, second, length, min_io, threads, use_mulp, swap_conv_table_c32i());
}
void conv_swap_memory_c64i(uint64_t& first, uint64_t& second, uint64_t length, uint64_t min_io, uint64_t threads,
                           bool use_mulp) {
    swap_memory(first, second, length, min_io, threads, use_mulp, swap_conv_table_c64i());
}
// The estimate takes the product length, so L is doubled. In this signature second comes before
// first, the reverse of conv_swap_memory_c64i, which matters to callers that pass them by
// position.
void conv_swap_sqr_memory_c64i(uint64_t L, uint64_t min_io, uint64_t threads, uint64_t& second, uint64_t& first,
                               bool use_mulp) {
    conv_swap_memory_c64i(first, second, 2 * L, min_io, threads, use_mulp);
}

// Raises first and second where needed and never lowers them, so one pair can collect the maximum
// over several calls. The outputs cross over: the estimate's second figure goes to first, its
// first figure becomes part of second. For b = 1001 the length is rounded down to 1000 and need is
// extra + m1 + 16048.
void get_memory_invsqrt_S(uint64_t extra, uint64_t b, uint64_t min_io, uint64_t threads, uint64_t& first,
                          uint64_t& second) {
    uint64_t m1 = 0, m2 = 0;
    conv_swap_memory_c64i(m1, m2, b & ~uint64_t(1), min_io, threads, false);
    if (m2 > first) first = m2;
    const uint64_t need = extra + m1 + 16 * b + 32;
    if (need > second) second = need;
}

void get_memory_div_S(uint64_t extra, uint64_t b, uint64_t min_io, uint64_t threads, uint64_t& first,
                      uint64_t& second) {
    uint64_t m1 = 0, m2 = 0;
    conv_swap_memory_c64i(m1, m2, b & ~uint64_t(1), min_io, threads, false);
    if (m2 > first) first = m2;
    // From 10 on, k is b, plus b rounded up to even, plus 10: b = 9 gives 27, b = 10 gives 30 and
    // b = 11 gives 11 + 12 + 10 = 33, so that the last term of need is 8 * (33 + 2 + 33) = 544.
    const uint64_t k = b < 10 ? 2 * b + 9 : b + (b + (b & 1)) + 10;
    const uint64_t need = extra + m1 + 8 * (3 * b + 2 + k);
    if (need > second) second = need;
}
