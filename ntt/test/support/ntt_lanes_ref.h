#pragma once
// A portable W-lane type for the tests: every lane computed with the scalar form's full 64 x 64-bit products,
// the shuffles with the native types' lane order. The kernels instantiated over it are the scalar form of the
// 2- and 4-lane layouts, against which the vector kernel sets are compared word for word.

#include <utility>

#include "ntt/kernels/ntt_lanes_scalar.h"

namespace nb::NB_KERNEL_NS::nttk {

template <int N>
struct Ref {
    uint64_t v[N];
    friend Ref operator+(Ref a, Ref b) {
        for (int l = 0; l < N; ++l) a.v[l] += b.v[l];
        return a;
    }
    friend Ref operator-(Ref a, Ref b) {
        for (int l = 0; l < N; ++l) a.v[l] -= b.v[l];
        return a;
    }
    // Within each 128-bit half (lane pair): the pair's low (high) lane of a, then of b.
    friend Ref unpacklo(Ref a, Ref b) {
        Ref r;
        for (int h = 0; h < N; h += 2) r.v[h] = a.v[h], r.v[h + 1] = b.v[h];
        return r;
    }
    friend Ref unpackhi(Ref a, Ref b) {
        Ref r;
        for (int h = 0; h < N; h += 2) r.v[h] = a.v[h + 1], r.v[h + 1] = b.v[h + 1];
        return r;
    }
    // The low (high) halves of a and b.
    friend Ref join_lo(Ref a, Ref b) {
        Ref r;
        for (int l = 0; l < N / 2; ++l) r.v[l] = a.v[l], r.v[N / 2 + l] = b.v[l];
        return r;
    }
    friend Ref join_hi(Ref a, Ref b) {
        Ref r;
        for (int l = 0; l < N / 2; ++l) r.v[l] = a.v[N / 2 + l], r.v[N / 2 + l] = b.v[N / 2 + l];
        return r;
    }
};

template <int N>
struct Lanes<Ref<N>> {
    static constexpr int W = N;
    static Ref<N> load(const uint64_t* p) {
        Ref<N> r;
        for (int l = 0; l < N; ++l) r.v[l] = p[l];
        return r;
    }
    static Ref<N> load_nt(const uint64_t* p) { return load(p); }
    static void store(uint64_t* p, Ref<N> r) {
        for (int l = 0; l < N; ++l) p[l] = r.v[l];
    }
    static void store_nt(uint64_t* p, Ref<N> r) { store(p, r); }
    static Ref<N> set1(uint64_t x) {
        Ref<N> r;
        for (int l = 0; l < N; ++l) r.v[l] = x;
        return r;
    }
};

template <int N>
struct Mod<Ref<N>> {
    Mod<uint64_t> lane[N];
    Ref<N> p;

    explicit Mod(const ntt64_lanes_t& k) : Mod(k, std::make_integer_sequence<int, N>{}) {}
    Ref<N> reduce(Ref<N> a) const {
        for (int l = 0; l < N; ++l) a.v[l] = lane[l].reduce(a.v[l]);
        return a;
    }
    Ref<N> mul_lazy(Ref<N> a, Ref<N> w, Ref<N> wq) const {
        for (int l = 0; l < N; ++l) a.v[l] = lane[l].mul_lazy(a.v[l], w.v[l], wq.v[l]);
        return a;
    }
    Ref<N> mul_lazy_sw(Ref<N> a, Ref<N> w, Ref<N>, Ref<N> wq, Ref<N>) const { return mul_lazy(a, w, wq); }
    Ref<N> quotient(Ref<N> y) const {
        for (int l = 0; l < N; ++l) y.v[l] = lane[l].quotient(y.v[l]);
        return y;
    }

private:
    template <int... L>
    Mod(const ntt64_lanes_t& k, std::integer_sequence<int, L...>) : lane{Mod<uint64_t>(k, L)...}, p{{k.p[L]...}} {}
};

}  // namespace nb::NB_KERNEL_NS::nttk
