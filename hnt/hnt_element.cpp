/*
 * Multiplies and squares residues modulo 2^(32n) + 1 held in n + 1 words, where a nonzero last
 * word marks the value -1. The batch loops settle elements equal to -1 by rule and pass the rest
 * to the single-element routines. Those branch on the plan's kind: a Karatsuba product goes into
 * scratch and is folded back into the element, while the ring transform returns the overflow word
 * itself. The plan must be set up first, with the same n as the later calls.
 */
#include "hnt/hnt_element.h"

#include <algorithm>
#include <cstring>

#include "bignum/convolution_descriptors.h"
#include "bignum/karatsuba.h"
#include "hnt/hnt_sizes.h"

uint64_t hnt_karatsuba_max_words() {
    switch (nb::this_build_id()) {
        case nb::BuildId::SSE3: return 31;
        case nb::BuildId::SSE41: return 27;
        default: return 23;
    }
}

const ConvolutionEngine& hnt_ring_engine() { return build_convolution().c32i.fft.get(); }

namespace {

// The product takes the first 2n words and the work area follows it. The larger of the two work
// areas is counted, so one buffer serves squaring and multiplying.
uint64_t karatsuba_bytes(uint64_t n) {
    return 4 * (2 * n + std::max(karatsuba_sqr_scratch_c32i(n), karatsuba_elm_scratch_c32i(n)));
}

// The size fields of the ring transform of exactly 32n bits.
const RingConvolutionTransform& ring_of(uint64_t n, const TwiddleTables* tables, void* storage) {
    return *hnt_ring_engine().make_ring_transform(tables, storage, 32 * n);
}

}  // namespace

uint64_t hnt_element_scratch_bytes(uint64_t n) {
    if (n <= hnt_karatsuba_max_words()) return karatsuba_bytes(n);
    // The transform is built here just to read its sizes, hence the null tables; the reference
    // must not outlive this storage.
    alignas(64) unsigned char storage[ConvolutionEngine::kRingStorage];
    const RingConvolutionTransform& t = ring_of(n, nullptr, storage);
    return t.scratch_bytes + 2 * t.operand_bytes;
}

uint64_t hnt_product_scratch_bytes(uint64_t n, uint64_t levels) {
    return hnt_align(hnt_align(hnt_element_scratch_bytes(n)) << levels);
}

int hnt_pointwise_setup(hnt_element_plan& plan, uint64_t n, const TwiddleTables* tables) {
    plan.n = n;
    if (n <= hnt_karatsuba_max_words()) {
        plan.kind = 0;
        plan.scratch_bytes = karatsuba_bytes(n);
        plan.ring = nullptr;
        return 0;
    }
    // scratch_bytes is not set for this kind; hnt_element_scratch_bytes gives the size.
    plan.kind = 1;
    plan.tables = tables;
    plan.ring = hnt_ring_engine().make_ring_transform(tables, plan.storage, 32 * n);
    return 0;
}

namespace {
// After a difference whose final borrow was `borrow` (0 or -1): a negative value gets 2^R + 1 added, by
// adding 1 at word 0; the carry reaches the overflow word only for -1.
void settle(uint32_t* dst, uint64_t n, int64_t borrow) {
    dst[n] = 0;
    if (borrow == 0) return;
    uint64_t i = 0;
    while (i < n && ++dst[i] == 0) ++i;
    // Reached when the carry ran through all n words, that is for the value -1: with n = 1, 0 - 1
    // leaves 0xffffffff, which becomes word 0 = 0 and word 1 = 1.
    if (i == n) dst[n] = 1;
}
}  // namespace

void hnt_fold(uint32_t* dst, const uint32_t* src, uint64_t n) {
    int64_t acc = 0;
    for (uint64_t i = 0; i < n; ++i) {
        // 2^(32n) is -1 in the ring, so the high half is subtracted; after the shift acc is the
        // borrow, 0 or -1.
        acc += int64_t(src[i]) - src[n + i];
        dst[i] = uint32_t(acc);
        acc >>= 32;
    }
    settle(dst, n, acc);
}

void hnt_element_sqr(uint32_t* x, const hnt_element_plan& plan, void* scratch) {
    const uint64_t n = plan.n;
    if (plan.kind == 0) {
        auto* product = static_cast<uint32_t*>(scratch);
        nmb_MULB_c32i_sqr(x, n, product, product + 2 * n);
        hnt_fold(x, product, n);
    } else if (plan.kind == 1) {
        x[n] = plan.ring->sqr_ring(x, n, scratch);
    }
}

void hnt_element_mul(uint32_t* x, const uint32_t* y, const hnt_element_plan& plan, void* scratch) {
    const uint64_t n = plan.n;
    if (plan.kind == 0) {
        auto* product = static_cast<uint32_t*>(scratch);
        nmb_MULB_c32i_elm(x, y, n, product, product + 2 * n);
        hnt_fold(x, product, n);
    } else if (plan.kind == 1) {
        x[n] = plan.ring->mul_ring(x, y, n, scratch);
    }
}

void hnt_sqr_elements(uint32_t* base, uint64_t n, uint64_t stride, uint64_t count, void* scratch,
                      const hnt_element_plan& plan) {
    for (uint64_t i = count; i-- > 0;) {
        uint32_t* x = base + i * stride;
        if (x[n]) {
            // (-1)^2 = 1.
            x[0] = 1;
            // Starting at word 1, n words also cover the overflow word.
            std::memset(x + 1, 0, n * sizeof(uint32_t));
        } else {
            hnt_element_sqr(x, plan, scratch);
        }
    }
}

namespace {
// x <- -v for an element v with overflow word 0 (v = 0 stays 0).
void negate_into(uint32_t* x, const uint32_t* v, uint64_t n) {
    int64_t acc = 0;
    for (uint64_t i = 0; i < n; ++i) {
        acc -= v[i];
        x[i] = uint32_t(acc);
        acc >>= 32;
    }
    settle(x, n, acc);
}
}  // namespace

void hnt_mul_elements(uint32_t* x, const uint32_t* y, uint64_t n, uint64_t stride, uint64_t count, void* scratch,
                      const hnt_element_plan& plan) {
    for (uint64_t i = count; i-- > 0;) {
        uint32_t* a = x + i * stride;
        const uint32_t* b = y + i * stride;
        if (a[n] && b[n]) {
            // The words between are already 0 in an element equal to -1, so two writes give the
            // product 1.
            a[0] = 1;
            a[n] = 0;
        } else if (a[n]) {
            negate_into(a, b, n);
        } else if (b[n]) {
            // In place works because each word is read before it is written.
            negate_into(a, a, n);
        } else {
            hnt_element_mul(a, b, plan, scratch);
        }
    }
}
