// Truncated-precision recursion of P/Q/R series whose terms shrink fast (the Euler-Mascheroni C
// series): a range starting at term a is kept only to PrecisionAtIndex(a) words, so late ranges use
// short products. Same shape as the exact recursion; no residues (truncated products carry none).
//   merge: T = P_R R_L (to pm), R = R_R R_L (pl), P = P_L Q_R, Q = Q_L Q_R (pl), P = P -/+ T (pl)
#include "bignum/transform_helper.h"
#include "runtime/exception.h"
#include "series/binary_splitting.h"
#include "series/pqr_engine.h"

namespace {

using engine_views::big_at;

BigFloat big_after(const BigFloat& x) {
    const uint64_t used = static_cast<uint64_t>(x.T - x.base) + x.L;
    if (used > x.AL) raise_buffer_too_small("nb_BSS_P2B3_Type0::B_ASR_serial()", x.AL, used);
    return big_at(x.T + x.L, x.AL - used);
}

void take_leaf(BigFloat& x, const BasicIntR& v) {
    x.T = x.base = v.words;
    x.L = v.L;
    x.exp = 0;
    x.sign = 1;
}

// A range's numbers and the words it is kept to.
struct Numbers {
    BigFloat P, Q, R, T;
    uint64_t pr = 0;

    void out(BigFloat& P_, BigFloat& Q_, BigFloat& R_, BigFloat& T_) const { P_ = P, Q_ = Q, R_ = R, T_ = T; }
};

// A right half [m, b) is kept to the precision from m on (pm); halves are carved from the buffer starts.
struct Truncated : bsr::Engine<nb_BSS_P2B3_Type0> {
    using Node = Numbers;
    uint64_t p0;

    void leaf(const MulParams& mp, Node& x, uint64_t a, uint64_t b) const {
        BasicIntR p = engine_views::int_at(x.P.base, x.P.AL), q = engine_views::int_at(x.Q.base, x.Q.AL);
        BasicIntR r = engine_views::int_at(x.R.base, x.R.AL), t1 = engine_views::int_at(x.T.base, x.T.AL);
        BasicIntR t2 = engine_views::int_at(static_cast<uint64_t*>(mp.scratch), x.T.AL);
        series.BSR_End(p, q, r, t1, t2, a, b);
        take_leaf(x.P, p);
        take_leaf(x.Q, q);
        take_leaf(x.R, r);
    }
    Node above(const Node& x, uint64_t m) const {
        return {big_after(x.P), big_after(x.Q), big_after(x.R), x.T, series.PrecisionAtIndex(m, p0)};
    }
    void merge_serial(const MulParams& mp, Node& x, const Node& right, uint64_t a, uint64_t m, uint64_t) const {
        const Node left = x;
        merge(mp, x, left, right, a, m);
    }
    // Both halves of a fork keep the range's precision; only the merge's cross product drops to pm.
    void fork_halves(const Node& x, uint64_t, uint64_t c, Node& left, Node& right) const {
        const uint64_t h = engine_views::half_capacity(c);
        left = {big_at(x.P.base, h), big_at(x.Q.base, h), big_at(x.R.base, h), big_at(x.T.base, h), x.pr};
        right = {big_at(x.P.base + h, h), big_at(x.Q.base + h, h), big_at(x.R.base + h, h), big_at(x.T.base + h, h),
                 x.pr};
    }
    void top_halves(const Node& x, uint64_t m, uint64_t c, Node& left, Node& right) const {
        const uint64_t h = engine_views::half_capacity(c);
        left = {big_at(x.P.base, h), big_at(x.Q.base, h), big_at(x.R.base, h), x.T, x.pr};
        right = {big_at(x.P.base + h, h), big_at(x.Q.base + h, h), big_at(x.R.base + h, h), x.T,
                 series.PrecisionAtIndex(m, p0)};
    }
    void merge(const MulParams& mp, Node& x, const Node& l, const Node& r, uint64_t a, uint64_t m) const {
        const uint64_t pm = series.PrecisionAtIndex(m, p0);
        series.merge_ASR(mp, x.P, x.Q, x.R, x.T, l.P, l.Q, l.R, r.P, r.Q, r.R, x.pr, pm, series.subtract_at(a, m));
    }
    static uint64_t label_words(const Node& left) { return left.P.L; }
};

}  // namespace

void nb_BSS_P2B3_Type0::merge_ASR(const MulParams& mp, BigFloat& P, BigFloat& Q, BigFloat& R, BigFloat& T,
                                  const BigFloat& PL, const BigFloat& QL, const BigFloat& RL, const BigFloat& PR,
                                  const BigFloat& QR, const BigFloat& RR, uint64_t pl, uint64_t pm,
                                  bool subtract) const {
    TransformHelper::set_mul2(mp, T, pm, R, pl, PR, RL, RR);
    TransformHelper::set_mul2(mp, P, pl, Q, pl, PL, QR, QL);
    // The sum cannot be formed over its own operand: P's top goes to the scratch first.
    BigFloat copy = big_at(static_cast<uint64_t*>(mp.scratch), mp.scratch_bytes / 8);
    copy.set_gfp(P, pl);
    if (subtract)
        P.set_sub(copy, T, pl);
    else
        P.set_add(copy, T, pl);
}

void nb_BSS_P2B3_Type0::B_ASR_serial(const MulParams& mp, BigFloat& P, BigFloat& Q, BigFloat& R, BigFloat& T,
                                     uint64_t a, uint64_t b, uint64_t pr, uint64_t p0) const {
    Numbers x{P, Q, R, T, pr};
    bsr::serial(Truncated{{*this}, p0}, mp, x, a, b);
    x.out(P, Q, R, T);
}

void nb_BSS_P2B3_Type0::B_ASR(const MulParams& mp, BigFloat& P, BigFloat& Q, BigFloat& R, BigFloat& T, uint64_t a,
                              uint64_t b, uint64_t c, uint64_t pr, uint64_t p0, uint64_t cap) const {
    Numbers x{P, Q, R, T, pr};
    bsr::recursion(Truncated{{*this}, p0}, mp, x, a, b, c, cap);
    x.out(P, Q, R, T);
}

void nb_BSS_P2B3_Type0::B_ASR_parallel(const MulParams& mp, BigFloat& P, BigFloat& Q, BigFloat& R, BigFloat& T,
                                       uint64_t a, uint64_t b, uint64_t c, uint64_t pr, uint64_t p0,
                                       uint64_t cap) const {
    Numbers x{P, Q, R, T, pr};
    bsr::parallel(Truncated{{*this}, p0}, mp, x, a, b, c, cap);
    x.out(P, Q, R, T);
}

void nb_BSS_P2B3_Type0::B_ASR_top(const MulParams& mp, BigFloat& P, BigFloat& Q, BigFloat& R, BigFloat& T,
                                  uint64_t a, uint64_t b, uint64_t c, uint64_t pr, uint64_t p0, uint64_t depth,
                                  StatusLine* line) const {
    Numbers x{P, Q, R, T, pr};
    bsr::top(Truncated{{*this}, p0}, mp, x, a, b, c, depth, line);
    x.out(P, Q, R, T);
}
