/*
 * Copies an operand's words into zero-padded ring elements and, after block-wise output, adds the
 * overlaps between blocks into the product window. Gathering clips at the operand length, seam
 * joining at both window ends. hnt_join_seams must run after the blocks' own words are in place,
 * since it adds to them.
 */
#include "hnt/hnt_gather.h"

#include <algorithm>
#include <cstring>

void hnt_gather_element(const hnt_input_t& in, uint32_t* dst, uint64_t i) {
    const uint64_t first = i * in.b;
    // Testing first against L keeps L - first from wrapping. With L = 10 and b = 4, element 2
    // copies 2 words and element 3 none.
    const uint64_t have = first >= in.L ? 0 : std::min(in.b, in.L - first);
    if (have) std::memcpy(dst, in.words + first, have * sizeof(uint32_t));
    std::memset(dst + have, 0, (in.n + 1 - have) * sizeof(uint32_t));
}

void hnt_gather_elements(uint32_t* dst, uint64_t n, uint64_t stride, uint64_t count, const uint32_t* src,
                         uint64_t L, uint64_t b) {
    const hnt_input_t in{src, L, b, 0, n};
    uint64_t i = 0;
    for (; i < count && i * b < L; ++i) hnt_gather_element(in, dst + i * stride, i);
    if (i < count) std::memset(dst + i * stride, 0, (count - i) * stride * sizeof(uint32_t));
}

void hnt_join_seams(const hnt_output_t& out, const uint32_t* p, uint32_t a) {
    if (a == 0) return;
    const uint64_t step = out.d << (out.k - a);
    const uint64_t sstep = out.e << (out.k - a);
    if (step >= out.E) return;
    const uint64_t blocks = uint64_t(1) << a;
    for (uint64_t j = 1; j < blocks; ++j) {
        const uint64_t pos = j * step;
        if (pos >= out.E) break;
        // Last element of block j - 1; its carried n - d words start at word 0 of its buffer.
        const uint32_t* src = p - out.e + j * sstep;
        uint64_t h = out.n - out.d;
        if (pos + h > out.E) h = out.E - pos;
        if (pos + h <= out.S) continue;
        uint64_t from = 0;  // first word of src that lies in the window
        if (pos < out.S) from = out.S - pos;
        uint32_t* dst = out.words + (pos + from - out.S);
        const uint64_t room = out.E - (pos + from);  // words from dst to the window end
        uint64_t carry = 0;
        uint64_t i = 0;
        for (; from + i < h; ++i) {
            const uint64_t s = uint64_t(dst[i]) + src[from + i] + carry;
            dst[i] = uint32_t(s);
            carry = s >> 32;
        }
        for (; carry && i < room; ++i) carry = ++dst[i] == 0;
    }
}
