// Truncated-precision recursion of P/Q/R series whose terms shrink fast (the Euler-Mascheroni C
// series): a range starting at term a is kept only to PrecisionAtIndex(a) words, so late ranges use
// short products. Same shape as the exact recursion; no residues (truncated products carry none).
//   merge: T = P_R R_L (to pm), R = R_R R_L (pl), P = P_L Q_R, Q = Q_L Q_R (pl), P = P -/+ T (pl)
#include <exception>

#include "bignum/transform_helper.h"
#include "constants/engine_views.h"
#include "constants/pqr_engine.h"
#include "runtime/exception.h"
#include "runtime/status_line.h"
#include "runtime/threads.h"

namespace {

using engine_views::big_at;

// The count runs from base and not from T, so words skipped below T are included. With T two words
// above base, L = 10 and AL = 50, 12 words are used and the new view gets 38.
BigFloat big_after(const BigFloat& x) {
    const uint64_t used = static_cast<uint64_t>(x.T - x.base) + x.L;
    if (used > x.AL) raise_buffer_too_small("nb_BSS_P2B3_Type0::B_ASR_serial()", x.AL, used);
    return big_at(x.T + x.L, x.AL - used);
}

// Adopts the leaf's words without copying them. AL keeps its value, so v must have been laid over
// the buffer of x, as B_ASR_serial does. The leaf's value is taken as a positive integer, hence
// exponent 0 and sign 1.
void take_leaf(BigFloat& x, const BasicIntR& v) {
    x.T = x.base = v.words;
    x.L = v.L;
    x.exp = 0;
    x.sign = 1;
}

struct HalfTask : nmp::Threads::Task {
    const nb_BSS_P2B3_Type0* series;
    MulParams mp;
    BigFloat P, Q, R, T;
    uint64_t a, b, c, pr, p0, cap;
    std::exception_ptr error;

    // An exception leaving a thread's function would end the program, so it is kept in error and
    // the task ends normally.
    void run(uint64_t) override {
        try {
            series->B_ASR(mp, P, Q, R, T, a, b, c, pr, p0, cap);
        } catch (...) {
            error = std::current_exception();
        }
    }
};

}  // namespace

void nb_BSS_P2B3_Type0::merge_ASR(const MulParams& mp, BigFloat& P, BigFloat& Q, BigFloat& R, BigFloat& T,
                                  const BigFloat& PL, const BigFloat& QL, const BigFloat& RL, const BigFloat& PR,
                                  const BigFloat& QR, const BigFloat& RR, uint64_t pl, uint64_t pm,
                                  bool subtract) const {
    // T and R share the factor RL, as P and Q share QR below. T must be formed first: PR lies in
    // the buffer of P, which the next line overwrites.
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
    // A leaf is computed exactly and not cut to pr; the shortening begins with the merges.
    if (b - a < leaf_terms) {
        BasicIntR p = engine_views::int_at(P.base, P.AL), q = engine_views::int_at(Q.base, Q.AL);
        BasicIntR r = engine_views::int_at(R.base, R.AL), t1 = engine_views::int_at(T.base, T.AL);
        // The leaf needs two working integers. The second is laid over the scratch with the word
        // count of T, so the scratch must be at least that large.
        BasicIntR t2 = engine_views::int_at(static_cast<uint64_t*>(mp.scratch), T.AL);
        BSR_End(p, q, r, t1, t2, a, b);
        take_leaf(P, p);
        take_leaf(Q, q);
        take_leaf(R, r);
        return;
    }
    const uint64_t m = b - a > 100 ? split_point(a, b) : a + (b - a) / 2;
    // The left half keeps the precision pr of the whole range, while the right half, starting at
    // m, is carried to pm words. The merge uses pm again for T, the product that contains P_R.
    const uint64_t pm = PrecisionAtIndex(m, p0);
    B_ASR_serial(mp, P, Q, R, T, a, m, pr, p0);
    // These views depend on the lengths the left recursion has just set, so they cannot be made
    // before it.
    BigFloat P2 = big_after(P), Q2 = big_after(Q), R2 = big_after(R);
    B_ASR_serial(mp, P2, Q2, R2, T, m, b, pm, p0);
    // The left factors get descriptors of their own, since merge_ASR sets P, Q and R anew.
    const BigFloat PL = P, QL = Q, RL = R;
    merge_ASR(mp, P, Q, R, T, PL, QL, RL, P2, Q2, R2, pr, pm, subtract_at(a, m));
}

void nb_BSS_P2B3_Type0::B_ASR(const MulParams& mp, BigFloat& P, BigFloat& Q, BigFloat& R, BigFloat& T, uint64_t a,
                              uint64_t b, uint64_t c, uint64_t pr, uint64_t p0, uint64_t cap) const {
    if (mp.threads > 1 && b - a > 999)
        B_ASR_parallel(mp, P, Q, R, T, a, b, c, pr, p0, cap);
    else
        B_ASR_serial(mp, P, Q, R, T, a, b, pr, p0);
}

void nb_BSS_P2B3_Type0::B_ASR_parallel(const MulParams& mp, BigFloat& P, BigFloat& Q, BigFloat& R, BigFloat& T,
                                       uint64_t a, uint64_t b, uint64_t c, uint64_t pr, uint64_t p0,
                                       uint64_t cap) const {
    const uint64_t m = split_point(a, b);
    const uint64_t pm = PrecisionAtIndex(m, p0);
    // Both halves run at once, so the four buffers, T among them, are divided into separate parts
    // of h words.
    const uint64_t h = engine_views::half_capacity(c);

    HalfTask left, right;
    left.series = right.series = this;
    engine_views::halve(mp, left.mp, right.mp);
    left.P = big_at(P.base, h), left.Q = big_at(Q.base, h), left.R = big_at(R.base, h), left.T = big_at(T.base, h);
    right.P = big_at(P.base + h, h), right.Q = big_at(Q.base + h, h), right.R = big_at(R.base + h, h);
    right.T = big_at(T.base + h, h);
    left.a = a, left.b = m, right.a = m, right.b = b;
    left.c = right.c = h;
    left.pr = right.pr = pr;
    left.p0 = right.p0 = p0;
    left.cap = right.cap = cap;

    engine_views::fork_halves(left, right);

    // Reached after both halves have finished, as their lengths are read here. The merge uses the
    // parent's parameters, limited by cap, and not the halved ones.
    const MulParams top = engine_views::capped(mp, cap);
    merge_ASR(top, P, Q, R, T, left.P, left.Q, left.R, right.P, right.Q, right.R, pr, pm, subtract_at(a, m));
}

// Works off the two halves in turn, each with the full threads and scratch of mp. This is why both
// may use the whole T, while P, Q and R are split: the results of the left half must survive the
// right one.
void nb_BSS_P2B3_Type0::B_ASR_top(const MulParams& mp, BigFloat& P, BigFloat& Q, BigFloat& R, BigFloat& T,
                                  uint64_t a, uint64_t b, uint64_t c, uint64_t pr, uint64_t p0, uint64_t depth,
                                  StatusLine* line) const {
    StatusScope scope(line);
    if (b - a > 999 && depth != 0) {
        const uint64_t m = split_point(a, b);
        const uint64_t pm = PrecisionAtIndex(m, p0);
        const uint64_t h = engine_views::half_capacity(c);
        BigFloat PL = big_at(P.base, h), QL = big_at(Q.base, h), RL = big_at(R.base, h);
        BigFloat PR = big_at(P.base + h, h), QR = big_at(Q.base + h, h), RR = big_at(R.base + h, h);
        {
            StatusScope half(line);
            half.push("0", 'G', kRedrawNone);
            B_ASR_top(mp, PL, QL, RL, T, a, m, h, pr, p0, depth - 1, line);
        }
        {
            StatusScope half(line);
            half.push("1", 'G', kRedrawNone);
            // The right half starts at term m and therefore needs just pm words, the precision
            // that the merge below also uses for T.
            B_ASR_top(mp, PR, QR, RR, T, m, b, h, pm, p0, depth - 1, line);
        }
        scope.push("-  ", 'G', kRedrawNone);
        scope.push_count(int64_t(double(PL.L) * series_units::kDigitsPerWord + 1), 'Y', kRedrawWhenDue);
        merge_ASR(mp, P, Q, R, T, PL, QL, RL, PR, QR, RR, pr, pm, subtract_at(a, m));
        return;
    }
    scope.push(" -> ", 'B', kRedrawNone);
    scope.push_count(int64_t(product_digits(a, b)), 'Y', kRedrawWhenDue);
    // With depth used up, or at most 999 terms left, forking takes over; cap is set to the full
    // thread count for its merges.
    B_ASR(mp, P, Q, R, T, a, b, c, pr, p0, mp.threads);
}
