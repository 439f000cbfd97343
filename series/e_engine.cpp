// Recursions of the e series (two numbers per range, ranges of at most 15 terms in the leaf).
//
//   serial:   [a, m) into P, Q with T as scratch; [m, b) with its P into T, its Q just above the left
//             Q and its scratch just above the left P; then P = P_L Q_R -/+ P_R, Q = Q_L Q_R in place.
//   parallel: left  P_L = P[0, h), Q_L = P[h, 2h), scratch Q[0, h)   (new thread)
//             right P_R = T[0, h), Q_R = T[h, 2h), scratch Q[h, 2h)  (calling thread)
#include <algorithm>

#include "bignum/transform_helper.h"
#include "series/binary_splitting.h"
#include "series/leaves.h"
#include "series/series_classes.h"

namespace {

using engine_views::exact_at;

using Numbers = bsr::PQT;

// Leaves of up to 15 terms.
struct Taylor : bsr::Engine<Series_E_Taylor> {
    using Node = Numbers;

    void leaf(const MulParams&, Node& x, uint64_t a, uint64_t b) const {
        BasicIntR p = engine_views::int_at(x.P.base, x.P.AL), q = engine_views::int_at(x.Q.base, x.Q.AL);
        if (series.alternating)
            E_Taylor2_BSR_small(p, q, a, b);
        else
            E_Taylor1_BSR_small(p, q, a, b);
        engine_views::take_int(x.P, p);
        engine_views::take_int(x.Q, q);
    }
    Node above(const Node& x, uint64_t) const {
        const uint64_t s = std::max(x.P.L, x.Q.L);
        const char* name = "Series_E_Taylor::B_BSR_serial()";
        const ExactFloatR scratch = engine_views::after(x.P, s, name);
        return {exact_at(x.T.base, x.T.AL), engine_views::after(x.Q, s, name), scratch};
    }
    void merge_serial(const MulParams& mp, Node& x, const Node& right, uint64_t a, uint64_t m, uint64_t) const {
        const Node left = x;
        merge(mp, x, left, right, a, m);
    }
    void fork_halves(const Node& x, uint64_t, uint64_t c, Node& left, Node& right) const {
        const uint64_t h = engine_views::half_capacity(c);
        left = {exact_at(x.P.base, h), exact_at(x.P.base + h, h), exact_at(x.Q.base, h)};
        right = {exact_at(x.T.base, h), exact_at(x.T.base + h, h), exact_at(x.Q.base + h, h)};
    }
    void top_halves(const Node& x, uint64_t, uint64_t c, Node& left, Node& right) const {
        const uint64_t h = engine_views::half_capacity(c);
        left = {exact_at(x.P.base, h), exact_at(x.Q.base, h), exact_at(x.T.base, h)};
        right = {exact_at(x.T.base, h), exact_at(x.Q.base + h, h), exact_at(x.P.base + h, h)};
    }
    void merge(const MulParams& mp, Node& x, const Node& l, const Node& r, uint64_t a, uint64_t m) const {
        series.merge(mp, x.P, x.Q, l.P, l.Q, r.P, r.Q, series.subtract_at(a, m));
    }
    static uint64_t label_words(const Node& left) { return left.P.L; }
};

}  // namespace

void Series_E_Taylor::merge(const MulParams& mp, ExactFloatR& X1, ExactFloatR& X2, const ExactFloatR& A1,
                            const ExactFloatR& A2, const ExactFloatR& B, const ExactFloatR& C, bool subtract) const {
    TransformHelper h(mp, std::max(A1.L, A2.L) + C.L);
    ExactFloatTransform tC, tA2, tA1;
    ExactFloatTransform::forward(tC, C, h.area(), h.transform(), h.slot2());
    ExactFloatTransform::forward(tA2, A2, h.area(), h.transform(), h.slot1());
    X2.set_inverse_fmul(h.area(), tA2, tC);
    X2.drop_low_zero_words();
    ExactFloatTransform::forward(tA1, A1, h.area(), h.transform(), h.slot1());
    X1.set_inverse_fmul(h.area(), tA1, tC, 0);
    if (subtract)
        X1.sub(B, mp.threads);
    else
        X1.add(B, mp.threads);
}

void Series_E_Taylor::B_BSR_serial(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a,
                                   uint64_t b) const {
    Numbers x{P, Q, T};
    bsr::serial(Taylor{{*this}}, mp, x, a, b);
    x.out(P, Q, T);
}

void Series_E_Taylor::B_BSR(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a,
                            uint64_t b, uint64_t c, uint64_t cap) const {
    Numbers x{P, Q, T};
    bsr::recursion(Taylor{{*this}}, mp, x, a, b, c, cap);
    x.out(P, Q, T);
}

void Series_E_Taylor::B_BSR_parallel(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T,
                                     uint64_t a, uint64_t b, uint64_t c, uint64_t cap) const {
    Numbers x{P, Q, T};
    bsr::parallel(Taylor{{*this}}, mp, x, a, b, c, cap);
    x.out(P, Q, T);
}

void Series_E_Taylor::B_BSR_top(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a,
                                uint64_t b, uint64_t c, uint64_t depth, StatusLine* line) const {
    Numbers x{P, Q, T};
    bsr::top(Taylor{{*this}}, mp, x, a, b, c, depth, line);
    x.out(P, Q, T);
}
