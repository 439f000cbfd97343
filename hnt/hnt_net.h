#pragma once
// The butterfly networks behind every kernel, recursion and pass, written once over "hooks": the plain
// transforms use none, the gathering passes fill an element just before its first use, the output passes
// hand an element to its output step as soon as its value is final.
//
// A radix-4 or radix-8 kernel runs a fixed schedule of butterflies over its r element slots and the two
// scratch elements. Butterflies whose results need a multiplier write them to a free buffer, so elements
// move between buffers as the network runs; each schedule was chosen so that every result ends in its own
// slot with no copy. Radix 16 is four radix-4 columns and four radix-4 rows (the same butterflies and
// twiddles as one 16-point network).
//
// Transform of 2^k elements with twist t (half-bit exponent): Y[q] = 2^(tq/2)·sum_j x[j]·w^(jq), w the
// 2^k-th root 2^(64n >> k) bits, stored in slot bitrev(q). The inverse takes that order, returns natural
// order, and is not scaled.

#include <cstdint>

#include "hnt/hnt_gather.h"
#include "hnt/hnt_output.h"

namespace hnt_net {

struct NoHooks {
    static constexpr bool gathers = false, outputs = false;
    NoHooks sub(uint64_t, uint64_t) const { return {}; }
    void gather(uint64_t, uint32_t*) {}
    void output(uint64_t, uint32_t*, uint32_t*) {}
};

// Slot j is operand element a + j·g.
struct Gather {
    static constexpr bool gathers = true, outputs = false;
    const hnt_input_t* in;
    uint64_t a, g;
    Gather sub(uint64_t c, uint64_t columns) const { return {in, a + c * g, g * columns}; }
    void gather(uint64_t j, uint32_t* dst) { hnt_gather_element(*in, dst, a + j * g); }
    void output(uint64_t, uint32_t*, uint32_t*) {}
};

// Slot j is product element a + j·g; delta is the distance to each element's predecessor (0: none).
struct Output {
    static constexpr bool gathers = false, outputs = true;
    const hnt_output_t* out;
    uint64_t a, g, delta;
    uint32_t* result;  // OR of the output steps
    Output sub(uint64_t c, uint64_t columns) const { return {out, a + c * g, g * columns, delta, result}; }
    void gather(uint64_t, uint32_t*) {}
    void output(uint64_t j, uint32_t* x, uint32_t* u) { *result |= hnt_out_element(*out, x, a + j * g, delta, u); }
};

// Radix 4 or 8 (levels 2 or 3): forward (dif) or inverse (dit), twisted or plain (twist 0). Defined for
// the three hook kinds above.
template <typename Hooks>
void dif_small(uint32_t* first, uint64_t n, uint64_t stride, uint32_t levels, uint64_t t, bool twisted,
               uint32_t* scratch, Hooks& hooks);
template <typename Hooks>
void dit_small(uint32_t* first, uint64_t n, uint64_t stride, uint32_t levels, uint64_t t, bool twisted,
               uint32_t* scratch, Hooks& hooks);

// The base recursion of 2^k elements (any k >= 1; twisted needs k >= 2). Hooks act on the first
// (forward) or last (inverse) column pass.
template <typename Hooks>
void dif_rec(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint64_t t, bool twisted, uint32_t* scratch,
             Hooks hooks);
template <typename Hooks>
void dit_rec(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint64_t t, bool twisted, uint32_t* scratch,
             Hooks hooks);

}  // namespace hnt_net
