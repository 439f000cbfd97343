// Recursions of the e series (two numbers per range, ranges of at most 15 terms in the leaf).
//
//   serial:   [a, m) into P, Q with T as scratch; [m, b) with its P into T, its Q just above the left
//             Q and its scratch just above the left P; then P = P_L Q_R -/+ P_R, Q = Q_L Q_R in place.
//   parallel: left  P_L = P[0, h), Q_L = P[h, 2h), scratch Q[0, h)   (new thread)
//             right P_R = T[0, h), Q_R = T[h, 2h), scratch Q[h, 2h)  (calling thread)
#include <algorithm>
#include <exception>

#include "bignum/transform_helper.h"
#include "constants/engine_views.h"
#include "constants/leaves.h"
#include "constants/series_classes.h"
#include "runtime/status_line.h"
#include "runtime/threads.h"

using engine_views::exact_at;
using engine_views::half_capacity;

namespace {

// Ranges of 16 to 100 terms are cut at the midpoint and so reach leaves of 8 to 15 terms: 16 gives
// 8 + 8, while 31 gives 15 + 16 and the 16 is cut again.
constexpr uint64_t kLeafMax = 15;

using HalfTask = engine_views::BsrHalfTask<Series_E_Taylor>;

}  // namespace

// X1 = A1 C -/+ B and X2 = A2 C, with A1, A2 the left P and Q, and B, C the right ones. Joining
// 1/1 and 1/2 gives P = 1 * 2 + 1 = 3 and Q = 1 * 2 = 2. X2 may overlie A2 and C, and X1 may
// overlie A1, but B must lie outside both results because it is read last.
void Series_E_Taylor::merge(const MulParams& mp, ExactFloatR& X1, ExactFloatR& X2, const ExactFloatR& A1,
                            const ExactFloatR& A2, const ExactFloatR& B, const ExactFloatR& C, bool subtract) const {
    // One helper serves both products, so it is sized for the longer left operand.
    TransformHelper h(mp, std::max(A1.L, A2.L) + C.L);
    ExactFloatTransform tC, tA2, tA1;
    // The right Q is a factor of both products; its transform stays in slot2 and is computed once.
    ExactFloatTransform::forward(tC, C, h.area(), h.transform(), h.slot2());
    ExactFloatTransform::forward(tA2, A2, h.area(), h.transform(), h.slot1());
    X2.set_inverse_fmul(h.area(), tA2, tC);
    X2.drop_low_zero_words();
    // A1 reuses slot1, so the product with A2 must be finished first. A1 itself must still be
    // intact here, after X2 has been written.
    ExactFloatTransform::forward(tA1, A1, h.area(), h.transform(), h.slot1());
    X1.set_inverse_fmul(h.area(), tA1, tC, 0);
    if (subtract)
        X1.sub(B, mp.threads);
    else
        X1.add(B, mp.threads);
}

void Series_E_Taylor::B_BSR_serial(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a,
                                   uint64_t b) const {
    if (b - a <= kLeafMax) {
        BasicIntR p = engine_views::int_at(P.base, P.AL), q = engine_views::int_at(Q.base, Q.AL);
        if (alternating)
            E_Taylor2_BSR_small(p, q, a, b);
        else
            E_Taylor1_BSR_small(p, q, a, b);
        engine_views::take_int(P, p);
        engine_views::take_int(Q, q);
        return;
    }
    const uint64_t m = b - a > 100 ? split_point(a, b) : a + (b - a) / 2;
    B_BSR_serial(mp, P, Q, T, a, m);
    // One offset clears both left results, so the right Q and the scratch can start at the same
    // distance into their buffers.
    const uint64_t s = std::max(P.L, Q.L);
    ExactFloatR scratch = engine_views::after(P, s, "Series_E_Taylor::B_BSR_serial()");
    ExactFloatR Q2 = engine_views::after(Q, s, "Series_E_Taylor::B_BSR_serial()");
    ExactFloatR P2 = exact_at(T.base, T.AL);
    B_BSR_serial(mp, P2, Q2, scratch, m, b);
    // These copies of the views keep the left lengths while merge gives P and Q their new
    // contents.
    const ExactFloatR PL = P, QL = Q;
    merge(mp, P, Q, PL, QL, P2, Q2, subtract_at(a, m));
}

void Series_E_Taylor::B_BSR(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a,
                            uint64_t b, uint64_t c, uint64_t cap) const {
    if (mp.threads > 1 && b - a > 999)
        B_BSR_parallel(mp, P, Q, T, a, b, c, cap);
    else
        B_BSR_serial(mp, P, Q, T, a, b);
}

void Series_E_Taylor::B_BSR_parallel(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T,
                                     uint64_t a, uint64_t b, uint64_t c, uint64_t cap) const {
    // The three buffers are cut into six separate areas, so the two threads share no words. Both
    // left results lie in P and both right ones in T; Q holds only scratch, which is finished with
    // when merge writes the new Q there first.
    const uint64_t m = split_point(a, b);
    const uint64_t h = half_capacity(c);

    HalfTask left, right;
    left.series = right.series = this;
    engine_views::halve(mp, left.mp, right.mp);
    left.P = exact_at(P.base, h), left.Q = exact_at(P.base + h, h), left.T = exact_at(Q.base, h);
    right.P = exact_at(T.base, h), right.Q = exact_at(T.base + h, h), right.T = exact_at(Q.base + h, h);
    left.a = a, left.b = m, right.a = m, right.b = b;
    left.c = right.c = h;
    left.cap = right.cap = cap;

    engine_views::fork_halves(left, right);

    // The halves ran on divided thread settings; the merge starts from the full mp again, limited
    // by cap.
    const MulParams top = engine_views::capped(mp, cap);
    merge(top, P, Q, left.P, left.Q, right.P, right.Q, subtract_at(a, m));
}

// The upper levels run their halves one after the other, each with the full mp, and depth limits
// how many levels do so: depth 2 hands at most four ranges to B_BSR.
void Series_E_Taylor::B_BSR_top(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a,
                                uint64_t b, uint64_t c, uint64_t depth, StatusLine* line) const {
    StatusScope scope(line);
    if (b - a > 999 && depth != 0) {
        const uint64_t m = split_point(a, b);
        const uint64_t h = half_capacity(c);
        ExactFloatR PL = exact_at(P.base, h), QL = exact_at(Q.base, h), TL = exact_at(T.base, h);
        // The right P takes over the words that were the left half's scratch, so the left half has
        // to finish first. The right scratch is the upper half of P, clear of the left P.
        ExactFloatR PR = exact_at(T.base, h), QR = exact_at(Q.base + h, h), TR = exact_at(P.base + h, h);
        {
            StatusScope half(line);
            half.push("0", 'G', kRedrawNone);
            B_BSR_top(mp, PL, QL, TL, a, m, h, depth - 1, line);
        }
        {
            StatusScope half(line);
            half.push("1", 'G', kRedrawNone);
            B_BSR_top(mp, PR, QR, TR, m, b, h, depth - 1, line);
        }
        scope.push("-  ", 'G', kRedrawNone);
        // The figure shown is the decimal size of the left P, estimated from its word count.
        scope.push_count(int64_t(double(PL.L) * series_units::kDigitsPerWord + 1), 'Y', kRedrawWhenDue);
        merge(mp, P, Q, PL, QL, PR, QR, subtract_at(a, m));
        return;
    }
    scope.push(" -> ", 'B', kRedrawNone);
    scope.push_count(int64_t(product_digits(a, b)), 'Y', kRedrawWhenDue);
    B_BSR(mp, P, Q, T, a, b, c, mp.threads);
}
