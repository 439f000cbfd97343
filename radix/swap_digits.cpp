/*
 * Cuts a digit range out of 19-digit words: partial words at either end go through a small buffer,
 * whole words straight to the output.
 */
#include "radix/swap_digits.h"

#include <cstring>

#include "radix/digit_kernels.h"
#include "radix/kernels/cvn_kernel_set.h"
#include "runtime/kernel_table.h"
#include "storage/swap_float.h"

void extract_digits_dec(const SwapFloat& r, uint64_t s, uint64_t c, char* out, uint64_t* scratch) {
    if (c == 0) return;
    // For s = 20 and c = 30, words 1 and 2 are read; head = 1 skips one digit and tail = 12 keeps
    // twelve.
    const uint64_t first = s / 19, last = (s + c - 1) / 19, e = last - first + 1;
    // Fraction words first+1 ... last+1, the deepest at scratch[0].
    r.read_range(scratch, -int64_t(last + 1), e);
    const uint64_t head = s % 19, tail = (s + c) % 19;
    char digits[19];
    // Both ends fall in the same word, so a single copy must trim them together.
    if (e == 1) {
        cvn_word_to_raw_dec(digits, scratch[0]);
        std::memcpy(out, digits + head, c);
        return;
    }
    uint64_t top = e, bottom = 0;
    if (head != 0) {
        cvn_word_to_raw_dec(digits, scratch[e - 1]);
        std::memcpy(out, digits + head, 19 - head);
        out += 19 - head;
        c -= 19 - head;
        top--;
    }
    if (tail != 0) {
        cvn_word_to_raw_dec(digits, scratch[0]);
        std::memcpy(out + c - tail, digits, tail);
        bottom = 1;
    }
    if (top > bottom) nb::this_kernels().cvn->cdi_to_raw_dec(out, scratch + bottom, top - bottom);
}
