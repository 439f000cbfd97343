/*
 * Binds the networks of hnt_net to fixed sizes, working on elements where they lie. The _tw forms
 * pass on the caller's twist, while the others pass twist 0 and select the untwisted schedules.
 * Forms of 4 and 8 points run one network directly; the larger ones go through the recursion,
 * which chooses its own split.
 */
#include "hnt/hnt_kernels.h"

#include "hnt/hnt_net.h"

using hnt_net::NoHooks;

namespace {
// The small networks take their hooks by non-const reference, so a named object is needed.
NoHooks none;
}  // namespace

void hnt_dif4_tw(uint32_t* first, uint64_t n, uint64_t stride, uint64_t t, uint32_t* scratch) {
    hnt_net::dif_small(first, n, stride, 2, t, true, scratch, none);
}
void hnt_dit4_tw(uint32_t* first, uint64_t n, uint64_t stride, uint64_t t, uint32_t* scratch) {
    hnt_net::dit_small(first, n, stride, 2, t, true, scratch, none);
}
void hnt_dif8(uint32_t* first, uint64_t n, uint64_t stride, uint32_t* scratch) {
    hnt_net::dif_small(first, n, stride, 3, 0, false, scratch, none);
}
void hnt_dit8(uint32_t* first, uint64_t n, uint64_t stride, uint32_t* scratch) {
    hnt_net::dit_small(first, n, stride, 3, 0, false, scratch, none);
}
void hnt_dif8_tw(uint32_t* first, uint64_t n, uint64_t stride, uint64_t t, uint32_t* scratch) {
    hnt_net::dif_small(first, n, stride, 3, t, true, scratch, none);
}
void hnt_dit8_tw(uint32_t* first, uint64_t n, uint64_t stride, uint64_t t, uint32_t* scratch) {
    hnt_net::dit_small(first, n, stride, 3, t, true, scratch, none);
}
// For an untwisted 16 the recursion takes its 4 x 4 path when n is a multiple of 8; another n
// would give two columns of eight and eight rows of two.
void hnt_dif16(uint32_t* first, uint64_t n, uint64_t stride, uint32_t* scratch) {
    hnt_net::dif_rec(first, n, stride, 4, 0, false, scratch, none);
}
void hnt_dit16(uint32_t* first, uint64_t n, uint64_t stride, uint32_t* scratch) {
    hnt_net::dit_rec(first, n, stride, 4, 0, false, scratch, none);
}
void hnt_dif16_tw(uint32_t* first, uint64_t n, uint64_t stride, uint64_t t, uint32_t* scratch) {
    hnt_net::dif_rec(first, n, stride, 4, t, true, scratch, none);
}
void hnt_dit16_tw(uint32_t* first, uint64_t n, uint64_t stride, uint64_t t, uint32_t* scratch) {
    hnt_net::dit_rec(first, n, stride, 4, t, true, scratch, none);
}

void hnt_dif_base(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint32_t* scratch) {
    hnt_net::dif_rec(first, n, stride, k, 0, false, scratch, none);
}
void hnt_dit_base(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint32_t* scratch) {
    hnt_net::dit_rec(first, n, stride, k, 0, false, scratch, none);
}
// k = 1 is fatal here unless t is a multiple of 128n, because the two-point butterfly has no
// twisted form.
void hnt_dif_base_tw(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint64_t t, uint32_t* scratch) {
    hnt_net::dif_rec(first, n, stride, k, t, true, scratch, none);
}
void hnt_dit_base_tw(uint32_t* first, uint64_t n, uint64_t stride, uint32_t k, uint64_t t, uint32_t* scratch) {
    hnt_net::dit_rec(first, n, stride, k, t, true, scratch, none);
}
