#pragma once
// Butterflies with walking twiddles, and the pass drivers built on them.
//
// A walking record (ntt64_twwalk_t) gives vector t of a block the twiddle cur_even·step^(t/2) (t even) or
// cur_odd·step^((t-1)/2) (t odd), lane by lane; a call advances the record by one step per vector pair, so
// the next call continues the sequence. The twiddles carry no quotient: it is worked out from the
// reciprocal for each product.
//   butterfly_dif: out_sum = (x + y)·A, out_diff = (x - y)·B, reduced; outputs stored streaming.
//   butterfly_dit: u = a·A, v = b·B (reduced), out_sum = u + v, out_diff = u - v + p; inputs read streaming.
// A pass driver runs one radix-4 or radix-8 step across blocks of a fixed distance with the walking
// twiddles fused into its last forward (first inverse) level: output block m is
// s_m[t]·sum over j of X_j[t]·W^(j·bitrev(m)), W the per-row root of level log2 R; the inverse step is its
// mirror image without the division by R.

#include "ntt/kernels/ntt_sweeps.h"
#include "ntt/ntt64_kernel_set.h"
#include "ntt/ntt64_plan.h"

namespace nb::NB_KERNEL_NS::nttk {

template <class V>
struct Walk {
    using L = Lanes<V>;
    static constexpr int W = L::W;
    using Rec = ntt64_twwalk_t<W>;

    // One record's walking state in registers.
    struct Cursor {
        V even, odd, step, step_sw, quot, quot_sw;
        explicit Cursor(const Rec& r) {
            if constexpr (W == 1) {
                even = r.cur_even, odd = r.cur_odd, step = step_sw = r.step, quot = quot_sw = r.step_quot;
            } else {
                even = L::load(r.cur_even), odd = L::load(r.cur_odd);
                step = L::load(r.step), step_sw = L::load(r.step_swapped);
                quot = L::load(r.step_quot), quot_sw = L::load(r.step_quot_swapped);
            }
        }
        void advance(const Mod<V>& m) {
            even = m.reduce(m.mul_lazy_sw(even, step, step_sw, quot, quot_sw));
            odd = m.reduce(m.mul_lazy_sw(odd, step, step_sw, quot, quot_sw));
        }
        void save(Rec& r) const {
            if constexpr (W == 1) r.cur_even = even, r.cur_odd = odd;
            else L::store(r.cur_even, even), L::store(r.cur_odd, odd);
        }
    };
    // v·w mod p, reduced, for a twiddle w without stored quotient.
    static V twmul(const Mod<V>& m, V v, V w) { return m.reduce(m.mul_lazy(v, w, m.quotient(w))); }

    static void dif(const ntt64_prime_t* rec, const uint64_t* x, const uint64_t* y, uint64_t* out_sum,
                    uint64_t* out_diff, void* tw) {
        const Mod<V> m(*rec);
        Rec* r = static_cast<Rec*>(tw);
        Cursor a(r[0]), b(r[1]);
        for (uint64_t t = 0; t < rec->block_vectors; t += 2) {
            for (uint64_t e = t; e < t + 2; ++e) {
                const V xv = L::load(vec<V>(x, e)), yv = L::load(vec<V>(y, e));
                L::store_nt(vec<V>(out_sum, e), twmul(m, xv + yv, e == t ? a.even : a.odd));
                L::store_nt(vec<V>(out_diff, e), twmul(m, xv + m.p - yv, e == t ? b.even : b.odd));
            }
            a.advance(m);
            b.advance(m);
        }
        a.save(r[0]);
        b.save(r[1]);
    }
    static void dit(const ntt64_prime_t* rec, uint64_t* out_sum, uint64_t* out_diff, const uint64_t* av,
                    const uint64_t* bv, void* tw) {
        const Mod<V> m(*rec);
        Rec* r = static_cast<Rec*>(tw);
        Cursor a(r[0]), b(r[1]);
        for (uint64_t t = 0; t < rec->block_vectors; t += 2) {
            for (uint64_t e = t; e < t + 2; ++e) {
                const V u = twmul(m, L::load_nt(vec<V>(av, e)), e == t ? a.even : a.odd);
                const V v = twmul(m, L::load_nt(vec<V>(bv, e)), e == t ? b.even : b.odd);
                L::store(vec<V>(out_sum, e), u + v);
                L::store(vec<V>(out_diff, e), u + m.p - v);
            }
            a.advance(m);
            b.advance(m);
        }
        a.save(r[0]);
        b.save(r[1]);
    }
};

// The blocks of one pass step: first-level inputs x, the blocks the later levels work on (z: the same
// blocks, or a scratch), and the butterflies' side y (shared blocks, or x again).
template <int R>
struct PassBlocks {
    uint64_t* x[R];
    uint64_t* z[R];
    uint64_t* y[R];
    bool x_streams;  // the x side is the shared array: first-level reads (forward), last-level writes (inverse)
};

template <class V, int LogR>
struct Pass {
    static constexpr int R = 1 << LogR;
    using L = Lanes<V>;

    // Level op between blocks, twiddle entry `entry` of per-row level LogR (0: none).
    template <bool Forward>
    static void level(const Mod<V>& m, const ntt64_prime_t* rec, const SweepIo& io, uint64_t entry) {
        const uint64_t* tw = (Forward ? rec->row_tw_fwd : rec->row_tw_inv)[LogR] + 2 * entry;
        sweep_any<V, Forward>(m, io, rec->block_vectors, entry == 0 ? Tw::None : Tw::Broadcast, tw);
    }
    static SweepIo in_place(uint64_t* const* b, int i, int j) { return {b[i], b[j], b[i], b[j]}; }

    static void forward(const ntt64_prime_t* rec, PassBlocks<R>& p, void* tw) {
        const Mod<V> m(*rec);
        const uint64_t E = sizeof(typename Walk<V>::Rec);
        char* records = static_cast<char*>(tw);
        auto bfly = [&](int i) {  // z_i, z_i+1 -> y_i, y_i+1 with records i, i + 1
            Walk<V>::dif(rec, p.z[i], p.z[i + 1], p.y[i], p.y[i + 1], records + i * E);
        };
        const uint64_t quarter = R == 8 ? 2 : 1;  // entry of W^(R/4) within level LogR
        for (int j = 0; j < R / 2; ++j) {
            SweepIo io{p.x[j], p.x[j + R / 2], p.z[j], p.z[j + R / 2], p.x_streams, false};
            level<true>(m, rec, io, uint64_t(j));
        }
        for (int h = 0; h < R; h += 4) {
            if constexpr (R == 8) {
                level<true>(m, rec, in_place(p.z, h, h + 2), 0);
                level<true>(m, rec, in_place(p.z, h + 1, h + 3), quarter);
            }
            bfly(h);
            bfly(h + 2);
        }
    }
    static void inverse(const ntt64_prime_t* rec, PassBlocks<R>& p, void* tw) {
        const Mod<V> m(*rec);
        const uint64_t E = sizeof(typename Walk<V>::Rec);
        char* records = static_cast<char*>(tw);
        auto bfly = [&](int i) {  // y_i, y_i+1 -> z_i, z_i+1
            Walk<V>::dit(rec, p.z[i], p.z[i + 1], p.y[i], p.y[i + 1], records + i * E);
        };
        const uint64_t quarter = R == 8 ? 2 : 1;
        for (int h = 0; h < R; h += 4) {
            bfly(h);
            bfly(h + 2);
            if constexpr (R == 8) {
                level<false>(m, rec, in_place(p.z, h, h + 2), 0);
                level<false>(m, rec, in_place(p.z, h + 1, h + 3), quarter);
            }
        }
        for (int j = 0; j < R / 2; ++j) {
            SweepIo io{p.z[j], p.z[j + R / 2], p.x[j], p.x[j + R / 2], false, p.x_streams};
            level<false>(m, rec, io, uint64_t(j));
        }
    }

    // One prime: working blocks a apart (the level side), shared blocks b apart (the butterflies' side).
    static PassBlocks<R> one_prime(const ntt64_plan_t* plan, uint64_t* work, uint64_t a, uint64_t* shared,
                                   uint64_t b) {
        PassBlocks<R> p{};
        for (int i = 0; i < R; ++i) {
            p.x[i] = p.z[i] = work + i * a * plan->work_stride * L::W;
            p.y[i] = shared + i * b * plan->shared_stride * L::W;
        }
        return p;
    }
    static void dif_store(const ntt64_plan_t* plan, const ntt64_prime_t* rec, uint64_t* work, uint64_t a,
                          uint64_t* shared, uint64_t b, void* tw) {
        PassBlocks<R> p = one_prime(plan, work, a, shared, b);
        forward(rec, p, tw);
    }
    static void dit_load(const ntt64_plan_t* plan, const ntt64_prime_t* rec, uint64_t* work, uint64_t a,
                         uint64_t* shared, uint64_t b, void* tw) {
        PassBlocks<R> p = one_prime(plan, work, a, shared, b);
        inverse(rec, p, tw);
    }
    // Every prime in turn, in place on its shared blocks, through R scratch blocks.
    template <bool Forward>
    static void shared_all(const ntt64_plan_t* plan, uint64_t* scratch, uint64_t* shared, uint64_t a,
                           ntt64_twiddles_t* twiddles) {
        const uint64_t E = sizeof(typename Walk<V>::Rec);
        for (uint64_t i = 0; i < plan->count; ++i) {
            PassBlocks<R> p{};
            p.x_streams = true;
            for (int j = 0; j < R; ++j) {
                p.x[j] = p.y[j] = shared + (i * plan->shared_vectors + j * a * plan->shared_stride) * L::W;
                p.z[j] = scratch + j * plan->work_stride * L::W;
            }
            char* records = static_cast<char*>(twiddles->records) + (i << twiddles->log2_records) * E;
            if constexpr (Forward) forward(plan->primes + i, p, records);
            else inverse(plan->primes + i, p, records);
        }
    }
    static void dif_shared(const ntt64_plan_t* plan, uint64_t* scratch, uint64_t* shared, uint64_t a,
                           ntt64_twiddles_t* twiddles) {
        shared_all<true>(plan, scratch, shared, a, twiddles);
    }
    static void dit_shared(const ntt64_plan_t* plan, uint64_t* scratch, uint64_t* shared, uint64_t a,
                           ntt64_twiddles_t* twiddles) {
        shared_all<false>(plan, scratch, shared, a, twiddles);
    }
};

}  // namespace nb::NB_KERNEL_NS::nttk
