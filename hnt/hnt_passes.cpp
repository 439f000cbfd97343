/*
 * Binds the butterfly networks to the operand reader or to the output step, so that one pass over
 * memory does arithmetic and data transfer together. Input forms build a Gather hook, output forms
 * an Output hook, and each hands it to the radix-8 kernel or to the recursion. The last function
 * builds a whole inverse: small ones finish first and are then output in order, larger ones run
 * plain row inverses, then output columns from left to right, then the seams.
 */
#include "hnt/hnt_passes.h"

#include "hnt/hnt_kernels.h"
#include "hnt/hnt_net.h"
#include "hnt/hnt_output.h"

namespace {

hnt_net::Gather gather(const hnt_input_t& in, uint64_t a, uint64_t g) { return {&in, a, g}; }

// Runs an output pass over its hooks and returns the OR of its steps.
template <typename F>
uint32_t with_output(const hnt_output_t& out, uint64_t a, uint64_t g, uint32_t overlap, F&& pass) {
    uint32_t result = 0;
    // dit_rec takes its hooks by value and sub() makes further copies, so the steps report through
    // this pointer; a result kept inside the hooks would be lost with the copy.
    hnt_net::Output hooks{&out, a, g, overlap ? out.e : 0, &result};
    pass(hooks);
    return result;
}

}  // namespace

void hnt_in_dif8(const hnt_input_t& in, uint64_t a, uint64_t g, uint32_t* first, uint64_t n, uint64_t stride,
                 uint32_t* scratch) {
    // dif_small takes its hooks by non-const reference, so they need a name here; dif_rec copies
    // them and accepts a temporary.
    auto h = gather(in, a, g);
    hnt_net::dif_small(first, n, stride, 3, 0, false, scratch, h);
}
void hnt_in_dif16(const hnt_input_t& in, uint64_t a, uint64_t g, uint32_t* first, uint64_t n, uint64_t stride,
                  uint32_t* scratch) {
    // dif_small covers at most 8 elements, so 16 goes through the recursion with k = 4.
    hnt_net::dif_rec(first, n, stride, 4, 0, false, scratch, gather(in, a, g));
}
void hnt_in_dif8_tw(const hnt_input_t& in, uint64_t a, uint64_t g, uint32_t* first, uint64_t n, uint64_t stride,
                    uint64_t t, uint32_t* scratch) {
    auto h = gather(in, a, g);
    hnt_net::dif_small(first, n, stride, 3, t, true, scratch, h);
}
void hnt_in_dif16_tw(const hnt_input_t& in, uint64_t a, uint64_t g, uint32_t* first, uint64_t n, uint64_t stride,
                     uint64_t t, uint32_t* scratch) {
    hnt_net::dif_rec(first, n, stride, 4, t, true, scratch, gather(in, a, g));
}
void hnt_in_dif(const hnt_input_t& in, uint64_t a, uint64_t g, uint32_t* first, uint64_t n, uint64_t stride,
                uint32_t k, uint32_t* scratch) {
    hnt_net::dif_rec(first, n, stride, k, 0, false, scratch, gather(in, a, g));
}
void hnt_in_dif_tw(const hnt_input_t& in, uint64_t a, uint64_t g, uint32_t* first, uint64_t n, uint64_t stride,
                   uint32_t k, uint64_t t, uint32_t* scratch) {
    hnt_net::dif_rec(first, n, stride, k, t, true, scratch, gather(in, a, g));
}

// With overlap set, elements a - 1 + j·g must already have had their output step, since each slot
// reads the carried part left in its predecessor's buffer.
uint32_t hnt_out_dit8(const hnt_output_t& out, uint64_t a, uint64_t g, uint32_t overlap, uint32_t* first, uint64_t n,
                      uint64_t stride, uint32_t* scratch) {
    return with_output(out, a, g, overlap, [&](hnt_net::Output& h) {
        hnt_net::dit_small(first, n, stride, 3, 0, false, scratch, h);
    });
}
uint32_t hnt_out_dit16(const hnt_output_t& out, uint64_t a, uint64_t g, uint32_t overlap, uint32_t* first,
                       uint64_t n, uint64_t stride, uint32_t* scratch) {
    return with_output(out, a, g, overlap,
                       [&](hnt_net::Output& h) { hnt_net::dit_rec(first, n, stride, 4, 0, false, scratch, h); });
}
uint32_t hnt_out_dit8_tw(const hnt_output_t& out, uint64_t a, uint64_t g, uint32_t overlap, uint32_t* first,
                         uint64_t n, uint64_t stride, uint64_t t, uint32_t* scratch) {
    return with_output(out, a, g, overlap, [&](hnt_net::Output& h) {
        hnt_net::dit_small(first, n, stride, 3, t, true, scratch, h);
    });
}
uint32_t hnt_out_dit16_tw(const hnt_output_t& out, uint64_t a, uint64_t g, uint32_t overlap, uint32_t* first,
                          uint64_t n, uint64_t stride, uint64_t t, uint32_t* scratch) {
    return with_output(out, a, g, overlap,
                       [&](hnt_net::Output& h) { hnt_net::dit_rec(first, n, stride, 4, t, true, scratch, h); });
}
uint32_t hnt_out_dit(const hnt_output_t& out, uint64_t a, uint64_t g, uint32_t overlap, uint32_t* first, uint64_t n,
                     uint64_t stride, uint32_t k, uint32_t* scratch) {
    return with_output(out, a, g, overlap,
                       [&](hnt_net::Output& h) { hnt_net::dit_rec(first, n, stride, k, 0, false, scratch, h); });
}
uint32_t hnt_out_dit_tw(const hnt_output_t& out, uint64_t a, uint64_t g, uint32_t overlap, uint32_t* first,
                        uint64_t n, uint64_t stride, uint32_t k, uint64_t t, uint32_t* scratch) {
    return with_output(out, a, g, overlap,
                       [&](hnt_net::Output& h) { hnt_net::dit_rec(first, n, stride, k, t, true, scratch, h); });
}

uint32_t hnt_out_dit_full(const hnt_output_t& out, uint32_t* first, uint64_t n, uint64_t stride, uint32_t k,
                          uint32_t* scratch) {
    const uint64_t count = uint64_t(1) << k;
    if (k <= 3 || (k == 4 && n % 8 == 0)) {
        // Small enough to finish the whole inverse first, then output every element in order, each adding
        // the one just output before it.
        hnt_dit_base(first, n, stride, k, scratch);
        uint32_t result = 0;
        // Element 0 has no buffer before it, hence delta 0.
        for (uint64_t i = 0; i < count; ++i)
            result |= hnt_out_element(out, first + i * stride, i, i ? stride : 0, scratch);
        return result;
    }
    // For k = 4 and n = 12 this gives e = 3: 8 rows of 2 columns.
    const uint32_t e = n % 8 == 0 ? 4 : 3;
    // dk is the 2^k-th root as a half-bit exponent: n = 64 and k = 6 give 8192 >> 6 = 128, so
    // column 3 gets twist 384.
    const uint64_t columns = uint64_t(1) << (k - e), dk = (128 * n) >> k;
    // Rows come first because values are final, and can be output, only after the pass down the
    // columns.
    for (uint64_t i = 0; i < (uint64_t(1) << e); ++i) hnt_dit_base(first + i * columns * stride, n, stride, k - e, scratch);
    // Column 0 has twist 0, so the plain kernels do. Its predecessors lie in the last column, one
    // row up, and are not output yet, hence overlap 0.
    uint32_t result = e == 4 ? hnt_out_dit16(out, 0, columns, 0, first, n, columns * stride, scratch)
                             : hnt_out_dit8(out, 0, columns, 0, first, n, columns * stride, scratch);
    // Ascending order matters: column c adds the carried parts that column c - 1 has just left.
    // The hooks look for them out.e words back, so stride must equal out.e.
    for (uint64_t c = 1; c < columns; ++c) {
        uint32_t* col = first + c * stride;
        result |= e == 4 ? hnt_out_dit16_tw(out, c, columns, 1, col, n, columns * stride, c * dk, scratch)
                         : hnt_out_dit8_tw(out, c, columns, 1, col, n, columns * stride, c * dk, scratch);
    }
    // Only now does the last column hold the carried parts that column 0 had to leave out.
    hnt_join_seams(out, first, e);
    return result;
}
