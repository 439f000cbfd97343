#pragma once
// Sweeps: one butterfly at every point of two blocks (point j of the lower block with point j of the
// upper one), the kind every step, tail, head and pass is made of.
//   forward: x' = (x + y) mod p, y' = (x - y)·w mod p, both reduced (inputs reduced);
//   inverse: x' = x^ + t, y' = x^ - t + p with x^ = x mod p, t = y·w mod p (inputs and results lazy);
//   with twiddle 1 the product is left out (its result would be the same).
// A twiddle is None (1), Broadcast (one pair for the whole sweep) or PerWord (W entries per vector of a
// per-word table, starting at the entry of point 0). Reads and writes may be streaming.

#include "ntt/kernels/ntt_lanes.h"

namespace nb::NB_KERNEL_NS::nttk {

enum class Tw { None, Broadcast, PerWord };

struct SweepIo {
    const uint64_t* sx;  // lower and upper block read
    const uint64_t* sy;
    uint64_t* dx;  // and written (may be the same blocks)
    uint64_t* dy;
    bool load_nt = false;
    bool store_nt = false;
};

template <class V, bool Forward, Tw T, bool LoadNt, bool StoreNt>
void sweep(const Mod<V>& m, const SweepIo& io, uint64_t vectors, const uint64_t* tw) {
    using L = Lanes<V>;
    V w{}, wq{};
    if constexpr (T == Tw::Broadcast) load_pair(tw, w, wq);
    for (uint64_t v = 0; v < vectors; ++v) {
        V x = LoadNt ? L::load_nt(vec<V>(io.sx, v)) : L::load(vec<V>(io.sx, v));
        V y = LoadNt ? L::load_nt(vec<V>(io.sy, v)) : L::load(vec<V>(io.sy, v));
        if constexpr (T == Tw::PerWord) load_entries(tw, v * L::W, w, wq);
        if constexpr (Forward) {
            if constexpr (T == Tw::None) fwd_pair1(m, x, y);
            else fwd_pair(m, x, y, w, wq);
        } else {
            if constexpr (T == Tw::None) inv_pair1(m, x, y);
            else inv_pair(m, x, y, w, wq);
        }
        if constexpr (StoreNt) {
            L::store_nt(vec<V>(io.dx, v), x);
            L::store_nt(vec<V>(io.dy, v), y);
        } else {
            L::store(vec<V>(io.dx, v), x);
            L::store(vec<V>(io.dy, v), y);
        }
    }
}

template <class V, bool Forward, Tw T>
void sweep_io(const Mod<V>& m, const SweepIo& io, uint64_t vectors, const uint64_t* tw) {
    if (io.load_nt) sweep<V, Forward, T, true, false>(m, io, vectors, tw);
    else if (io.store_nt) sweep<V, Forward, T, false, true>(m, io, vectors, tw);
    else sweep<V, Forward, T, false, false>(m, io, vectors, tw);
}

// A sweep whose twiddle kind and streaming side are known only at run time (no sweep streams both).
template <class V, bool Forward>
void sweep_any(const Mod<V>& m, const SweepIo& io, uint64_t vectors, Tw kind, const uint64_t* tw) {
    switch (kind) {
        case Tw::None: sweep_io<V, Forward, Tw::None>(m, io, vectors, tw); break;
        case Tw::Broadcast: sweep_io<V, Forward, Tw::Broadcast>(m, io, vectors, tw); break;
        case Tw::PerWord: sweep_io<V, Forward, Tw::PerWord>(m, io, vectors, tw); break;
    }
}

template <class V, bool Forward>
void sweep_in_place(const Mod<V>& m, uint64_t* x, uint64_t* y, uint64_t vectors, Tw kind, const uint64_t* tw) {
    sweep_any<V, Forward>(m, {x, y, x, y}, vectors, kind, tw);
}

}  // namespace nb::NB_KERNEL_NS::nttk
