/*
 * Runs transforms of 2^k elements by splitting them into columns and rows until a piece has fewer
 * than 2^9 elements. The two whole-transform routines make the top split themselves, so that the
 * column pass can also read the operand or write the product, and leave the rows to the ordinary
 * recursion. The pieces run one after another and share one scratch buffer.
 */
#include "hnt/hnt_levels.h"

#include "hnt/hnt_kernels.h"
#include "hnt/hnt_passes.h"
#include "runtime/build_values.h"
#include "runtime/fatal.h"

uint32_t hnt_split_levels(uint32_t k, uint64_t n) {
    if (k < 4) fatal_assertion_failure(L"Invalid Function Parameters:   ", L"", L"");
    if (k <= 5) return 2;
    // The SSE3 build's machines keep their columns in a larger cache level.
    const uint64_t bound = nb::this_build_id() == nb::BuildId::SSE3 ? 1572863 : 0xfffff;
    // With n = 1023 and k = 16, e = 7 takes 532480 bytes and e = 8 takes 1056768, so the result is
    // 7, but 8 under the larger SSE3 bound.
    auto bytes = [n](uint32_t e) { return 4 * (n + 1) * ((uint64_t(1) << e) + 2); };
    if (bytes(3) > bound) return 2;
    uint32_t e = 3;
    while (e + 1 <= k / 2 && bytes(e + 1) <= bound) ++e;
    return e;
}

namespace {

// The one recursion behind the four entries: columns (twist t + c·d_k) then rows (twist t·2^e) forward,
// rows then columns inverse; an untwisted transform has t = 0 and untwisted rows.
void recurse(bool inverse, bool twisted, uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint64_t t,
             uint32_t* scratch) {
    if (k < 9) {
        if (inverse) {
            twisted ? hnt_dit_base_tw(first, n, stride, k, t, scratch) : hnt_dit_base(first, n, stride, k, scratch);
        } else {
            twisted ? hnt_dif_base_tw(first, n, stride, k, t, scratch) : hnt_dif_base(first, n, stride, k, scratch);
        }
        return;
    }
    const uint32_t e = hnt_split_levels(k, n);
    // For n = 8 and k = 10, e is 5 and dk is 1: 32 columns with twists t to t + 31, and 32 rows
    // with twist 32t, modulo 1024.
    const uint64_t columns = uint64_t(1) << (k - e), dk = (128 * n) >> k, full = 128 * n;
    auto column_pass = [&] {
        // Columns use the twisted form even at twist 0. That form needs at least two levels, which
        // hnt_split_levels guarantees.
        for (uint64_t c = 0; c < columns; ++c)
            recurse(inverse, true, first + c * stride, n, columns * stride, e, (t + c * dk) % full, scratch);
    };
    auto row_pass = [&] {
        for (uint64_t i = 0; i < (uint64_t(1) << e); ++i)
            recurse(inverse, twisted, first + i * columns * stride, n, stride, k - e, (t << e) % full, scratch);
    };
    if (inverse) {
        row_pass();
        column_pass();
    } else {
        column_pass();
        row_pass();
    }
}

}  // namespace

void hnt_dif_tw(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint64_t t, uint32_t* scratch) {
    recurse(false, true, first, n, stride, k, t, scratch);
}
void hnt_dif(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint32_t* scratch) {
    recurse(false, false, first, n, stride, k, 0, scratch);
}
void hnt_dit_tw(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint64_t t, uint32_t* scratch) {
    recurse(true, true, first, n, stride, k, t, scratch);
}
void hnt_dit(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint32_t* scratch) {
    recurse(true, false, first, n, stride, k, 0, scratch);
}

void hnt_forward_gathered(const hnt_input_t& in, uint32_t* array, uint64_t n, uint64_t s, uint32_t k,
                          uint32_t* scratch) {
    if (k < 5) {
        hnt_in_dif(in, 0, 1, array, n, s, k, scratch);
        return;
    }
    const uint32_t e = hnt_split_levels(k, n);
    const uint64_t columns = uint64_t(1) << (k - e), dk = (128 * n) >> k;
    for (uint64_t c = 0; c < columns; ++c)
        hnt_in_dif_tw(in, c, columns, array + c * s, n, columns * s, e, c * dk, scratch);
    for (uint64_t i = 0; i < (uint64_t(1) << e); ++i) hnt_dif(array + i * columns * s, n, s, k - e, scratch);
}

uint32_t hnt_inverse_output(const hnt_output_t& out, uint32_t* array, uint64_t n, uint64_t s, uint32_t k,
                            uint32_t* scratch) {
    if (k < 5) return hnt_out_dit_full(out, array, n, s, k, scratch);
    const uint32_t e = hnt_split_levels(k, n);
    const uint64_t columns = uint64_t(1) << (k - e), dk = (128 * n) >> k;
    for (uint64_t i = 0; i < (uint64_t(1) << e); ++i) hnt_dit(array + i * columns * s, n, s, k - e, scratch);
    uint32_t result = hnt_out_dit(out, 0, columns, 0, array, n, columns * s, e, scratch);
    // Ascending order matters: element c of a row adds the part carried out of element c - 1,
    // which the previous column produced. Column 0's predecessors lie in the last column, so
    // hnt_join_seams adds their parts afterwards. The |= keeps a misfit reported by an earlier
    // column.
    for (uint64_t c = 1; c < columns; ++c)
        result |= hnt_out_dit_tw(out, c, columns, 1, array + c * s, n, columns * s, e, c * dk, scratch);
    hnt_join_seams(out, array, e);
    return result;
}
