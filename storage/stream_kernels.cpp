/*
 * Runs arithmetic, hashing and fills over long arrays of 32-bit or 64-bit words in swap files,
 * using a caller's buffer that may be much smaller than the array. The nmd_ functions mostly fix
 * the word type and pass on to a template that does the work. Short or simple jobs loop over the
 * buffer; the longer passes cut the range into Chunks and send them through two halves of the
 * buffer by way of stream_chunks. Carries and hash values run from one chunk to the next, so the
 * chunks have to be computed in order. File offsets are in bytes, while counts and buffer sizes
 * are in words.
 */
#include "storage/stream_kernels.h"

#include <algorithm>
#include <type_traits>

#include "runtime/fatal.h"
#include "runtime/hash.h"
#include "runtime/status_line.h"
#include "storage/stream_pipeline.h"
#include "storage/swap_space.h"

namespace {

// The offset is in bytes, first and n in words: with 32-bit words, offset 4096, first 10 and n 5
// read 20 bytes at 4136.
template <typename Word>
void read_words(SwapFile* file, uint64_t offset, uint64_t first, uint64_t n, Word* out) {
    file->read(offset + first * sizeof(Word), n * sizeof(Word), out);
}

template <typename Word>
void write_words(SwapFile* file, uint64_t offset, uint64_t first, uint64_t n, const Word* in) {
    file->write(offset + first * sizeof(Word), n * sizeof(Word), in);
}

// Plain loops ask for one word, pipelined passes for two: with a single word the half would be 0,
// and Chunks::n would divide by it.
void require_words(uint64_t have, uint64_t need) {
    if (have < need) fatal_invalid_parameters();
}

// The multiply kernels hand shorter ranges to their single-thread forms.
constexpr uint64_t kThreadedWords = 16;

// The chunks of a pipelined pass: `half` words each, bottom-up, or top-down for hashing, where the top
// chunk is the full one and the last (lowest) may be short.
struct Chunks {
    uint64_t count;
    uint64_t half;
    bool top_down;

    // Rounds up without adding to count, which could overflow: 10 words in halves of 4 give 9 / 4
    // + 1 = 3 chunks.
    uint64_t n() const { return count == 0 ? 0 : (count - 1) / half + 1; }
    // For 10 words in halves of 4, bottom-up chunks start at 0, 4 and 8. Top-down ones start at 6,
    // 2 and 0, the last covering words 0 and 1. k must be below n(), or the subtraction wraps.
    uint64_t first(uint64_t k) const {
        if (!top_down) return k * half;
        const uint64_t end = count - k * half;
        return end > half ? end - half : 0;
    }
    // The same in both directions, since the short chunk is the last one either way: 4, 4 and 2 in
    // the example of 10 words.
    uint64_t size(uint64_t k) const {
        const uint64_t rest = count - k * half;
        return std::min(half, rest);
    }
};

// The two-buffer pipeline over the chunks; read/compute/write(k, half) get chunk k and the half it lives in.
template <typename Word, typename Read, typename Compute, typename Write>
void pipeline(const Chunks& c, Word* buffer, Read&& read, Compute&& compute, Write&& write, StatusLine* status) {
    const uint64_t n = c.n();
    if (n == 0) return;
    // h picks the first or the second half, so the buffer must hold 2 x c.half words.
    auto half = [&](int h) { return buffer + h * c.half; };
    // Callers keep a running carry or hash in their compute step. It gives the right result only
    // if compute sees the chunks in rising k, one at a time.
    stream_chunks(
        status, n, [&](uint64_t k, int h) { read(k, half(h)); }, [&](uint64_t k, int h) { compute(k, half(h)); },
        [&](uint64_t k, int h) { write(k, half(h)); });
}

template <typename Word>
using Wide = std::conditional_t<sizeof(Word) == 8, unsigned __int128, uint64_t>;

// Multiplies n words by m in place, lowest word first, and returns the word that runs out at the
// top. The wide type cannot overflow: for a word range B the largest sum is (B-1) x (B-1) + (B-1)
// = B x B - B. The 32-bit word 0xFFFFFFFF times 2 plus carry 1 is 0x1FFFFFFFF, which leaves
// 0xFFFFFFFF and carries 1.
template <typename Word>
Word mul_words(Word* w, uint64_t n, Word m, Word carry) {
    for (uint64_t i = 0; i < n; i++) {
        const Wide<Word> t = static_cast<Wide<Word>>(w[i]) * m + carry;
        w[i] = static_cast<Word>(t);
        carry = static_cast<Word>(t >> (8 * sizeof(Word)));
    }
    return carry;
}

// ---- Fill, carries ----

template <typename Word>
void fill(SwapFile* file, uint64_t offset, uint64_t count, Word value, Word* buffer, uint64_t buffer_words) {
    if (count == 0) return;
    require_words(buffer_words, 1);
    const uint64_t chunk = std::min(buffer_words, count);
    // The buffer is filled once and written repeatedly; the last write just takes fewer words of
    // it.
    std::fill(buffer, buffer + chunk, value);
    for (uint64_t pos = 0; pos < count; pos += chunk) {
        write_words(file, offset, pos, std::min(chunk, count - pos), buffer);
    }
}

template <typename Word>
using SignedWide = std::conditional_t<sizeof(Word) == 8, __int128, int64_t>;

// Adds a signed carry to a number stored lowest word first and returns what is left over at the
// top. A borrow works because the right shift keeps the sign: -1 added to the 32-bit words 0 and 5
// turns the first into 0xFFFFFFFF with -1 still to go, then the second into 4 with nothing left.
template <typename Word>
int32_t propagate(SwapFile* file, uint64_t offset, uint64_t count, Word* buffer, uint64_t buffer_words,
                  int32_t carry) {
    // An empty range hands the carry back unused, and a zero carry touches neither file nor
    // buffer.
    if (count == 0 || carry == 0) return carry;
    require_words(buffer_words, 1);
    SignedWide<Word> c = carry;
    uint64_t pos = 0;
    // Short first chunks: most carries stop within a few words.
    for (uint64_t chunk = 64; c != 0 && pos < count; chunk = std::min(2 * chunk, std::max(chunk, buffer_words))) {
        // The chunk doubles from 64 words, but no read exceeds the buffer or the rest of the
        // range.
        const uint64_t w = std::min({chunk, buffer_words, count - pos});
        read_words(file, offset, pos, w, buffer);
        uint64_t i = 0;
        for (; i < w && c != 0; i++) {
            c += buffer[i];
            buffer[i] = static_cast<Word>(c);
            c >>= 8 * sizeof(Word);
        }
        // Only the i words that changed go back. Moving on by w is still right, because the loop
        // continues only with a carry left, and then i equals w.
        write_words(file, offset, pos, i, buffer);
        pos += w;
    }
    return static_cast<int32_t>(c);
}

// Adds m words from memory to the low end of an n-word number in the file and returns the carry
// out of the top. carry must be 0 or 1 on entry.
template <typename Word>
uint32_t add_carry(SwapFile* file, uint64_t offset, uint64_t n, const Word* addend, uint64_t m, Word* buffer,
                   uint64_t buffer_words, uint32_t carry) {
    if (m > n) fatal_invalid_parameters();
    require_words(buffer_words, 1);
    for (uint64_t pos = 0; pos < m;) {
        const uint64_t w = std::min(buffer_words, m - pos);
        read_words(file, offset, pos, w, buffer);
        for (uint64_t i = 0; i < w; i++) {
            const Word s = buffer[i] + addend[pos + i];
            const Word t = s + carry;
            // A sum that wrapped is smaller than its operand. At most one of the two tests holds:
            // if the first addition wrapped, s is below the largest word, and one more cannot wrap
            // it again. 0xFFFFFFFF + 0 with carry 1 gives t = 0 and carry 1 from the second test.
            carry = (s < buffer[i]) | (t < s);
            buffer[i] = t;
        }
        write_words(file, offset, pos, w, buffer);
        pos += w;
    }
    if (carry == 0 || m == n) return carry;
    // The carry is 1 here, so it goes on into the words above the addend, starting at word m. With
    // m = 0 this is the whole job.
    return static_cast<uint32_t>(propagate(file, offset + m * sizeof(Word), n - m, buffer, buffer_words, 1));
}

// ---- Pipelined passes ----

template <typename Word, typename HashFn>
uint64_t hash(SwapFile* file, uint64_t offset, uint64_t count, uint64_t start, Word* buffer, uint64_t buffer_words,
              StatusLine* status, HashFn&& hash_chunk) {
    require_words(buffer_words, 2);
    // An odd buffer size leaves its last word unused.
    const Chunks c{count, buffer_words / 2, true};
    // Carries the hash from the highest chunk down to the lowest; each chunk starts from the value
    // the one above left. With a count of 0 the start value is returned.
    uint64_t h = start;
    pipeline(
        c, buffer, [&](uint64_t k, Word* half) { read_words(file, offset, c.first(k), c.size(k), half); },
        [&](uint64_t k, Word* half) { h = hash_chunk(half, c.size(k), h); }, [](uint64_t, Word*) {}, status);
    return h;
}

template <typename Word, typename Pattern>
void fill_test(SwapFile* file, uint64_t offset, uint64_t count, uint64_t first_index, Word* buffer,
               uint64_t buffer_words, StatusLine* status, Pattern&& pattern) {
    require_words(buffer_words, 2);
    const Chunks c{count, buffer_words / 2, false};
    pipeline(
        c, buffer, [](uint64_t, Word*) {},
        [&](uint64_t k, Word* half) {
            // The pattern depends on the position and not on the chunk, so the buffer size does
            // not alter the file. 100 words from index 0 equal 60 from index 0 followed by 40 with
            // first_index 60.
            const uint64_t j = first_index + c.first(k);
            for (uint64_t i = 0; i < c.size(k); i++) half[i] = pattern(j + i);
        },
        [&](uint64_t k, Word* half) { write_words(file, offset, c.first(k), c.size(k), half); }, status);
}

template <typename Word>
Word mul_seq(SwapFile* dst, uint64_t dst_offset, SwapFile* src, uint64_t src_offset, uint64_t count, Word w,
             Word carry, Word* buffer, uint64_t buffer_words, StatusLine* status) {
    if (count == 0) return carry;
    require_words(buffer_words, 1);
    const uint64_t n = (count - 1) / buffer_words + 1;
    for (uint64_t k = 0; k < n; k++) {
        StatusScope scope(status);
        scope.push_progress(static_cast<int64_t>(k), static_cast<int64_t>(n), 'G', kRedrawWhenDue);
        const uint64_t first = k * buffer_words;
        const uint64_t size = std::min(buffer_words, count - first);
        // The whole chunk is read before any of it is written, so source and destination may be
        // the same range.
        read_words(src, src_offset, first, size, buffer);
        carry = mul_words(buffer, size, w, carry);
        write_words(dst, dst_offset, first, size, buffer);
    }
    return carry;
}

template <typename Word>
Word mul(SwapFile* dst, uint64_t dst_offset, SwapFile* src, uint64_t src_offset, uint64_t count, Word w, Word carry,
         Word* buffer, uint64_t buffer_words, StatusLine* status) {
    // Handles a count of 0 as well, which would make the half below 0.
    if (count < kThreadedWords) {
        return mul_seq(dst, dst_offset, src, src_offset, count, w, carry, buffer, buffer_words, status);
    }
    require_words(buffer_words, 2);
    // Limiting the buffer to count splits even a small number into at least two chunks. With a
    // large buffer, 1000 words make two chunks of 500, and 1001 words make 500, 500 and 1.
    const Chunks c{count, std::min(buffer_words, count) / 2, false};
    pipeline(
        c, buffer, [&](uint64_t k, Word* half) { read_words(src, src_offset, c.first(k), c.size(k), half); },
        [&](uint64_t k, Word* half) { carry = mul_words(half, c.size(k), w, carry); },
        [&](uint64_t k, Word* half) { write_words(dst, dst_offset, c.first(k), c.size(k), half); }, status);
    return carry;
}

}  // namespace

// buffer_words counts words of the function's own width, here and in the functions below: 4096
// bytes are 1024 for u32 and 512 for u64.
void nmd_fill_u32(SwapFile* file, uint64_t offset, uint64_t count, uint32_t value, void* buffer,
                  uint64_t buffer_words) {
    fill(file, offset, count, value, static_cast<uint32_t*>(buffer), buffer_words);
}
void nmd_fill_u64(SwapFile* file, uint64_t offset, uint64_t count, uint64_t value, void* buffer,
                  uint64_t buffer_words) {
    fill(file, offset, count, value, static_cast<uint64_t*>(buffer), buffer_words);
}

uint32_t nmd_add_carry_u32(SwapFile* file, uint64_t offset, uint64_t n, const uint32_t* addend, uint64_t m,
                           void* buffer, uint64_t buffer_words, uint32_t carry_in) {
    return add_carry(file, offset, n, addend, m, static_cast<uint32_t*>(buffer), buffer_words, carry_in);
}
uint32_t nmd_add_carry_u64(SwapFile* file, uint64_t offset, uint64_t n, const uint64_t* addend, uint64_t m,
                           void* buffer, uint64_t buffer_words, uint32_t carry_in) {
    return add_carry(file, offset, n, addend, m, static_cast<uint64_t*>(buffer), buffer_words, carry_in);
}

// Takes a negative carry as a borrow, unlike the addition above, and may return one.
int32_t nmd_propagate_carry_u32(SwapFile* file, uint64_t offset, uint64_t count, void* buffer,
                                uint64_t buffer_words, int32_t carry) {
    return propagate(file, offset, count, static_cast<uint32_t*>(buffer), buffer_words, carry);
}
int32_t nmd_propagate_carry_u64(SwapFile* file, uint64_t offset, uint64_t count, void* buffer,
                                uint64_t buffer_words, int32_t carry) {
    return propagate(file, offset, count, static_cast<uint64_t*>(buffer), buffer_words, carry);
}

uint64_t nmd_hash_u32(SwapFile* file, uint64_t offset, uint64_t count, uint64_t start, void* buffer,
                      uint64_t buffer_words, StatusLine* status) {
    // h enters by value as the start for this chunk, and the hash function writes the new value
    // back through the pointer to that copy.
    return hash(file, offset, count, start, static_cast<uint32_t*>(buffer), buffer_words, status,
                [](const uint32_t* w, uint64_t n, uint64_t h) {
                    m61_hash_u32(&h, w, n, h);
                    return h;
                });
}
uint64_t nmd_hash_u64(SwapFile* file, uint64_t offset, uint64_t count, uint64_t start, void* buffer,
                      uint64_t buffer_words, StatusLine* status) {
    return hash(file, offset, count, start, static_cast<uint64_t*>(buffer), buffer_words, status,
                [](const uint64_t* w, uint64_t n, uint64_t h) {
                    m61_hash_u64(&h, w, n, h);
                    return h;
                });
}
uint64_t nmd_hash_radix_u32(uint32_t radix, SwapFile* file, uint64_t offset, uint64_t count, uint64_t start,
                            void* buffer, uint64_t buffer_words, StatusLine* status) {
    return hash(file, offset, count, start, static_cast<uint32_t*>(buffer), buffer_words, status,
                [radix](const uint32_t* w, uint64_t n, uint64_t h) {
                    m61_hash_u32_radix(&h, radix, w, n, h);
                    return h;
                });
}
uint64_t nmd_hash_radix_u64(uint64_t radix, SwapFile* file, uint64_t offset, uint64_t count, uint64_t start,
                            void* buffer, uint64_t buffer_words, StatusLine* status) {
    return hash(file, offset, count, start, static_cast<uint64_t*>(buffer), buffer_words, status,
                [radix](const uint64_t* w, uint64_t n, uint64_t h) {
                    m61_hash_u64_radix(&h, radix, w, n, h);
                    return h;
                });
}
uint64_t nmd_hash_base_u32(uint64_t base, SwapFile* file, uint64_t offset, uint64_t count, uint64_t start,
                           void* buffer, uint64_t buffer_words, StatusLine* status) {
    return hash(file, offset, count, start, static_cast<uint32_t*>(buffer), buffer_words, status,
                [base](const uint32_t* w, uint64_t n, uint64_t h) {
                    m61_hash_u32_base(&h, base, w, n, h);
                    return h;
                });
}

// A cubic in the index, with wrap-around of unsigned arithmetic as part of the result. It needs
// nothing but j, so a word can be worked out again from its position.
uint64_t nmd_test_word_u64(uint64_t j) {
    const uint64_t x = j + 2760733047673ull;
    return x * x * x * 2760727302517ull + 2760730175003ull;
}
// The index is cut to 32 bits, so the words repeat after 2^32 of them.
uint32_t nmd_test_word_u32(uint64_t j) {
    const uint32_t x = static_cast<uint32_t>(j) + 0xc8833b79u;
    return x * x * x * 0xc82b9175u + 0xc857661bu;
}

void nmd_fill_test_u32(SwapFile* file, uint64_t offset, uint64_t count, uint64_t first_index, void* buffer,
                       uint64_t buffer_words, StatusLine* status) {
    fill_test(file, offset, count, first_index, static_cast<uint32_t*>(buffer), buffer_words, status,
              nmd_test_word_u32);
}
void nmd_fill_test_u64(SwapFile* file, uint64_t offset, uint64_t count, uint64_t first_index, void* buffer,
                       uint64_t buffer_words, StatusLine* status) {
    fill_test(file, offset, count, first_index, static_cast<uint64_t*>(buffer), buffer_words, status,
              nmd_test_word_u64);
}

// Naming the same file and offset as source and destination multiplies in place; the chunks do not
// overlap, so writing one cannot spoil another still to be read.
uint32_t nmd_mul_uW_u32(SwapFile* file, uint64_t offset, uint64_t count, uint32_t w, uint32_t carry_in,
                        void* buffer, uint64_t buffer_words, StatusLine* status) {
    return mul(file, offset, file, offset, count, w, carry_in, static_cast<uint32_t*>(buffer), buffer_words, status);
}
uint64_t nmd_mul_uW_u64(SwapFile* file, uint64_t offset, uint64_t count, uint64_t w, uint64_t carry_in,
                        void* buffer, uint64_t buffer_words, StatusLine* status) {
    return mul(file, offset, file, offset, count, w, carry_in, static_cast<uint64_t*>(buffer), buffer_words, status);
}
uint32_t nmd_mul_uW_to_u32(SwapFile* dst, uint64_t dst_offset, SwapFile* src, uint64_t src_offset, uint64_t count,
                           uint32_t w, uint32_t carry_in, void* buffer, uint64_t buffer_words,
                           StatusLine* status) {
    return mul(dst, dst_offset, src, src_offset, count, w, carry_in, 
               static_cast<uint32_t*>(buffer), buffer_words, status);
}
uint64_t nmd_mul_uW_to_u64(SwapFile* dst, uint64_t dst_offset, SwapFile* src, uint64_t src_offset, uint64_t count,
                           uint64_t w, uint64_t carry_in, void* buffer, uint64_t buffer_words,
                           StatusLine* status) {
    return mul(dst, dst_offset, src, src_offset, count, w, carry_in, 
               static_cast<uint64_t*>(buffer), buffer_words, status);
}
// Works with a buffer of one word, where the pipelined form needs two from 16 words on.
uint32_t nmd_mul_uW_u32_seq(SwapFile* file, uint64_t offset, uint64_t count, uint32_t w, uint32_t carry_in,
                            void* buffer, uint64_t buffer_words, StatusLine* status) {
    return mul_seq(file, offset, file, offset, count, w, carry_in, 
                   static_cast<uint32_t*>(buffer), buffer_words, status);
}
uint64_t nmd_mul_uW_u64_seq(SwapFile* file, uint64_t offset, uint64_t count, uint64_t w, uint64_t carry_in,
                            void* buffer, uint64_t buffer_words, StatusLine* status) {
    return mul_seq(file, offset, file, offset, count, w, carry_in, 
                   static_cast<uint64_t*>(buffer), buffer_words, status);
}
uint32_t nmd_mul_uW_to_u32_seq(SwapFile* dst, uint64_t dst_offset, SwapFile* src, uint64_t src_offset,
                               uint64_t count, uint32_t w, uint32_t carry_in, void* buffer,
                               uint64_t buffer_words, StatusLine* status) {
    return mul_seq(dst, dst_offset, src, src_offset, count, w, carry_in, 
                   static_cast<uint32_t*>(buffer), buffer_words, status);
}
uint64_t nmd_mul_uW_to_u64_seq(SwapFile* dst, uint64_t dst_offset, SwapFile* src, uint64_t src_offset,
                               uint64_t count, uint64_t w, uint64_t carry_in, void* buffer,
                               uint64_t buffer_words, StatusLine* status) {
    return mul_seq(dst, dst_offset, src, src_offset, count, w, carry_in, 
                   static_cast<uint64_t*>(buffer), buffer_words, status);
}

// Stores M - x with M = 2^(32n) + 1, where x is read from the view. For n = 2 and x = 5 the loop
// leaves 0xFFFFFFFB and 0xFFFFFFFF, and the added 1 makes the low word 0xFFFFFFFC. The result is 1
// only for x = 1, where M - x = 2^(32n) does not fit: the words are all 0 and the 1 stands above
// them. x = 0 stores zeros and returns 0.
uint32_t nmd_store_negated_u32(SwapFile* file, uint64_t offset, uint64_t n, const SwapView& view, uint64_t vw,
                               void* buffer, uint64_t buffer_words) {
    if (n == 0) return 0;
    require_words(buffer_words, 1);
    uint32_t* units = static_cast<uint32_t*>(buffer);
    int64_t borrow = 0;  // 0 or -1, one chain through all chunks
    for (uint64_t pos = 0; pos < n;) {
        const uint64_t w = std::min(buffer_words, n - pos);
        // The window is given in bytes, hence the factor 4 on each word figure.
        view.read_window(0, 4 * vw, 4 * pos, 4 * w, units);
        for (uint64_t i = 0; i < w; i++) {
            const int64_t t = borrow - static_cast<int64_t>(units[i]);
            units[i] = static_cast<uint32_t>(t);
            // t lies between -2^32 and 0, so the shift gives -1 for any t below 0, and 0 only
            // while every word so far was 0.
            borrow = t >> 32;
        }
        // Has to be in the file before the end, because propagate reads the words back through the
        // same buffer.
        write_words(file, offset, pos, w, units);
        pos += w;
    }
    // x != 0 left 2^(32n) - x: the end-around 1 makes it M - x.
    return static_cast<uint32_t>(propagate(file, offset, n, units, buffer_words, borrow != 0 ? 1 : 0));
}
