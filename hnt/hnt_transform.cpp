/*
 * Sets up the shape and buffer sizes for one product length, then computes products in two steps:
 * forward turns an operand into 2^k ring elements, and an inverse_ call multiplies the elements in
 * place and writes the requested window of the product. forward must have filled the operand
 * buffers before either inverse_ call, which destroys the first of them. The engine class at the
 * end gives the same shape selection to callers as memory queries, table building and placement
 * into caller storage.
 */
#include "hnt/hnt_transform.h"

#include <algorithm>
#include <new>

#include "hnt/hnt_element.h"
#include "hnt/hnt_swap_sizes.h"
#include "hnt/hnt_swap_transform.h"
#include "hnt/hnt_threads.h"
#include "runtime/exception.h"
#include "runtime/fatal.h"

// The shape must be chosen before compute_sizes, which derives all buffer sizes from params and
// threads.
HNT_Transform::HNT_Transform(uint64_t length_bits_, uint64_t threads_, const TwiddleTables* tables_) {
    tables = tables_;
    length_bits = length_bits_;
    threads = threads_;
    hnt_select_params(params, length_bits_);
    compute_sizes();
}

void HNT_Transform::compute_sizes() {
    const uint64_t n = params.n;
    thread_levels = hnt_thread_levels(threads);
    element_bytes = 4 * params.element_words;
    pair_bytes = hnt_pair_bytes(n, thread_levels);
    // Both scratch totals cover 2^thread_levels slices, so a user of one slice shifts the total
    // right by thread_levels.
    product_scratch_bytes = hnt_product_scratch_bytes(n, thread_levels);
    operand_bytes = hnt_align(4 * (params.element_words << params.k));
    scratch_bytes = product_scratch_bytes + pair_bytes;
}

uint64_t HNT_Transform::table_max_memory(uint64_t length_bits, uint64_t threads, const hnt_shape_t* rows,
                                         uint64_t count) {
    uint64_t best = 0;
    for (uint64_t i = 0; i < count; ++i) {
        HNT_Transform t;
        t.params = hnt_params_of(rows[i]);
        t.length_bits = t.params.capacity_bits;
        t.threads = threads;
        t.compute_sizes();
        // Takes the maximum over the rows passed, not just the last one, so the figure also covers
        // shorter lengths. With capacities 100, 200 and 300 and a length of 150, the first two
        // rows count and the loop stops.
        best = std::max(best, t.scratch_bytes + 2 * t.operand_bytes);
        if (t.params.capacity_bits >= length_bits) break;
    }
    return best;
}

uint64_t HNT_Transform::max_memory(uint64_t length_bits, uint64_t threads) {
    HNTParams check;
    // The selected shape is not used; the call is made for its error when no shape can hold the
    // length. The scan below would otherwise return a figure for the rows that exist.
    hnt_select_params(check, length_bits);
    uint64_t main_rows = 0, ext_rows = 0;
    const hnt_shape_t* main = hnt_size_table_main(main_rows);
    const hnt_shape_t* ext = hnt_size_table_ext(ext_rows);
    return std::max(table_max_memory(length_bits, threads, main, main_rows),
                    table_max_memory(length_bits, threads, ext, ext_rows));
}

void HNT_Transform::forward(void* T, const uint32_t* in, uint64_t L, void* scratch) {
    const uint64_t n = params.n, b = params.input_words;
    // One element is gathered per b words whatever the shape holds: a longer operand would overrun T.
    if (L > (b << params.k)) fatal_invalid_parameters();
    const hnt_input_t input{in, L, b, uint32_t(params.k), n};
    hnt_mt_forward(input, static_cast<uint32_t*>(T), n, n + 1, uint32_t(params.k), static_cast<uint32_t*>(scratch),
                   uint32_t(thread_levels));
}

void HNT_Transform::finish(uint32_t* T, uint32_t* out, uint64_t start, uint64_t end, void* scratch) {
    const uint64_t n = params.n;
    // The window goes in as end first, then start.
    const hnt_output_t output{out, end, start, params.input_words, uint32_t(params.k), n, n + 1};
    // The inverse has already written to out when it reports a failure, so the error is raised
    // after the fact rather than before any output.
    if (hnt_mt_inverse(output, T, n, n + 1, uint32_t(params.k), static_cast<uint32_t*>(scratch),
                       uint32_t(thread_levels))) {
        nm_exception e;
        e.code = nm_code::check_failed;
        e.message = kHntCoefficientOutOfRange;
        e.raise_mode = RAISE_PRINT_THROW;
        e.raise();
    }
}

void HNT_Transform::inverse_fsqr(void* T, uint32_t* out, uint64_t start, uint64_t end, void* scratch) {
    hnt_element_plan plan;
    // A nonzero result means no plan could be set up for this element size, which is fatal rather
    // than an exception.
    if (hnt_pointwise_setup(plan, params.n, tables) != 0) fatal_assertion_failure(L"Invalid Function Parameters:", L"", L"");
    auto* t = static_cast<uint32_t*>(T);
    hnt_mt_pointwise_sqr(t, params.n, uint64_t(1) << params.k, scratch, product_scratch_bytes >> thread_levels, plan,
                         uint32_t(thread_levels));
    // The products are finished by now, so the inverse transform takes the same scratch from its
    // start again; nothing in it survives from one stage to the next.
    finish(t, out, start, end, scratch);
}

// The products replace T1, while T2 is only read and keeps its transform for further use.
void HNT_Transform::inverse_fmul(void* T1, void* T2, uint32_t* out, uint64_t start, uint64_t end, void* scratch) {
    hnt_element_plan plan;
    if (hnt_pointwise_setup(plan, params.n, tables) != 0) fatal_assertion_failure(L"Invalid Function Parameters:", L"", L"");
    auto* t = static_cast<uint32_t*>(T1);
    hnt_mt_pointwise_mul(t, static_cast<const uint32_t*>(T2), params.n, uint64_t(1) << params.k, scratch,
                         product_scratch_bytes >> thread_levels, plan, uint32_t(thread_levels));
    finish(t, out, start, end, scratch);
}

// The cast is unchecked, so other must really be an HNT_Transform. Length and thread count are not
// compared: two transforms built for different lengths match if k and m agree.
bool HNT_Transform::same_params(const ConvolutionTransform& other) const {
    const auto& o = static_cast<const HNT_Transform&>(other);
    return o.params.k == params.k && o.params.m == params.m;
}

// ---- The engine of the "HNT" descriptors ----

namespace {

class HntEngine : public SwapConvolutionEngine {
public:
    // The element FFTs' twiddles: the FFT set extended to every exact length an element may need.
    uint64_t tables_size(uint64_t bits) const override {
        // build_tables has to derive the ring length in the same way, since its buffer is sized by
        // this answer.
        const uint64_t ring = hnt_max_element_bits(bits);
        return hnt_ring_engine().ring_tables_size(ring, ring);
    }
    void* build_tables(TwiddleTables& tables, uint64_t bits, void* buffer) const override {
        const uint64_t ring = hnt_max_element_bits(bits);
        return hnt_ring_engine().build_ring_tables(tables, ring, ring, buffer);
    }
    uint64_t memory(uint64_t bits, uint64_t threads) const override { return HNT_Transform::max_memory(bits, threads); }
    ConvolutionTransform* make_transform(const TwiddleTables* tables, void* storage, uint64_t bits,
                                         uint64_t threads) const override {
        // Ties the object's size to a 1024-byte bound; adding members beyond it stops the build
        // here.
        static_assert(sizeof(HNT_Transform) <= 1024);
        // Null storage turns the call into a check: a length beyond the tables raises its error,
        // otherwise nothing is built and null comes back.
        if (storage == nullptr) {
            HNTParams check;
            hnt_select_params(check, bits);
            return nullptr;
        }
        // Constructed in the caller's storage, so the pointer must not be passed to delete and is
        // valid only as long as that storage.
        return new (storage) HNT_Transform(bits, threads, tables);
    }
    void swap_memory(uint64_t& first, uint64_t& second, uint64_t bits, uint64_t min_io,
                     uint64_t threads) const override {
        HNT_SwapTransformSizes::max_memory(first, second, bits, min_io, threads);
    }
    SwapTransform* make_swap_transform(const TwiddleTables* tables, void* storage, uint64_t bits,
                                       uint64_t memory_limit, uint64_t min_io, uint64_t threads) const override {
        if (storage == nullptr) {
            HNTParams check;
            hnt_select_params(check, bits);
            return nullptr;
        }
        return new (storage) HNT_SwapTransform(bits, memory_limit, min_io, threads, tables);
    }
};

// The registrations keep its address, so it needs static lifetime. It has no data members, which
// lets one object serve several builds.
const HntEngine kEngine;

}  // namespace

void register_hnt_engines() {
    for (nb::BuildId b : {nb::BuildId::SSE3, nb::BuildId::SSE41, nb::BuildId::AVX, nb::BuildId::XOP, nb::BuildId::AVX2})
        register_hnt_engine(b, &kEngine);
}
