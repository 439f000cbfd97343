/*
 * Gathers the kernels for one lane type into a constexpr table of function pointers, so code
 * holding the table can call them without naming the lane type. Two small wrappers put the Mod
 * arithmetic behind plain word pointers, and kernel_set_of lists them after the transform kernels.
 */
#pragma once
// The kernel set of one lane type: every kernel of ntt_rows.h, ntt_steps.h, ntt_tails.h and ntt_walks.h
// instantiated for V.

#include "ntt/kernels/ntt_rows.h"
#include "ntt/kernels/ntt_steps.h"
#include "ntt/kernels/ntt_tails.h"
#include "ntt/kernels/ntt_walks.h"
#include "ntt/ntt64_kernel_set.h"

namespace nb::NB_KERNEL_NS::nttk {

template <class V>
void lane_mul(const ntt64_lanes_t* k, uint64_t* x, const uint64_t* w, const uint64_t* w_swapped, const uint64_t* wq,
              const uint64_t* wq_swapped) {
    using L = Lanes<V>;
    const Mod<V> m(*k);
    // The lazy product lies in [0, 2p), so a single reduce brings it below p: p + 3 is stored as
    // 3. The scalar form ignores the swapped operands.
    L::store(x, m.reduce(m.mul_lazy_sw(L::load(x), L::load(w), L::load(w_swapped), L::load(wq), L::load(wq_swapped))));
}
// Needs every x below p. The result is the wq that lane_mul expects for a factor w = x; x = 0
// gives 0.
template <class V>
void lane_quotient(const ntt64_lanes_t* k, const uint64_t* x, uint64_t* q) {
    using L = Lanes<V>;
    L::store(q, Mod<V>(*k).quotient(L::load(x)));
}

template <class V>
constexpr NttKernelSet kernel_set_of() {
    using S = Scheme;
    // Entries are matched by position, so their order must follow the fields of NttKernelSet. In
    // the row groups index i holds odd length 2i + 1, so odd 5 is at index 2; in the step groups
    // index 0 is radix 4 and index 1 radix 8.
    return {
        uint64_t(Lanes<V>::W),
        {&Row<V, 1>::fwd, &Row<V, 3>::fwd, &Row<V, 5>::fwd, &Row<V, 7>::fwd},
        {&Row<V, 1>::sqr, &Row<V, 3>::sqr, &Row<V, 5>::sqr, &Row<V, 7>::sqr},
        {&Row<V, 1>::prod, &Row<V, 3>::prod, &Row<V, 5>::prod, &Row<V, 7>::prod},
        {&step_in_place<V, 2, true, S::Word>, &step_in_place<V, 3, true, S::Word>},
        {&step_in_place<V, 2, false, S::Word>, &step_in_place<V, 3, false, S::Word>},
        {&step_in_place<V, 2, true, S::Row>, &step_in_place<V, 3, true, S::Row>},
        {&step_in_place<V, 2, false, S::Row>, &step_in_place<V, 3, false, S::Row>},
        {&step_in_place_first<V, 2, true>, &step_in_place_first<V, 3, true>},
        {&step_in_place_first<V, 2, false>, &step_in_place_first<V, 3, false>},
        {&step_moving<V, 2, true, S::Word>, &step_moving<V, 3, true, S::Word>},
        {&step_moving<V, 2, false, S::Word>, &step_moving<V, 3, false, S::Word>},
        {&step_moving<V, 2, true, S::Row>, &step_moving<V, 3, true, S::Row>},
        {&step_moving<V, 2, false, S::Row>, &step_moving<V, 3, false, S::Row>},
        {&step_moving_first<V, 2, true>, &step_moving_first<V, 3, true>},
        {&step_moving_first<V, 2, false>, &step_moving_first<V, 3, false>},
        {&Tail<V, 4>::fwd, &Tail<V, 8>::fwd},
        {&Tail<V, 4>::sqr_head, &Tail<V, 8>::sqr_head},
        {&Tail<V, 4>::mul_head, &Tail<V, 8>::mul_head},
        &Walk<V>::dif,
        &Walk<V>::dit,
        {&Pass<V, 2>::dif_store, &Pass<V, 3>::dif_store},
        {&Pass<V, 2>::dit_load, &Pass<V, 3>::dit_load},
        {&Pass<V, 2>::dif_shared, &Pass<V, 3>::dif_shared},
        {&Pass<V, 2>::dit_shared, &Pass<V, 3>::dit_shared},
        &lane_mul<V>,
        &lane_quotient<V>,
    };
}

}  // namespace nb::NB_KERNEL_NS::nttk
