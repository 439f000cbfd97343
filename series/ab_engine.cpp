// Binary splitting of the Brent-McMillan A/B series: four numbers per range.
//     P = P_L Q_R + P_R Q_L        Q = Q_L Q_R
//     R = R_L Q_R^2 + R_R          T = T_L Q_R^3 + P_L Q_R R_R + Q_L T_R
// The serial recursion places the right P after the left Q and the right Q after the left P, so that
// the merge below overwrites each input only once it has been transformed or multiplied.
//
// Scratch areas during a merge (W1..W8 in order of creation):
//   S1: [ W1 = R_R P_L Q_R, later Q_R^3 | W2 = P_R Q_L ]
//   S2: [ W6 = R_L Q_R^2, later W7 = W1 + W3 | W4 = P_L Q_R ]
//   S3: [ W3 = T_R Q_L | W5 = Q_R^2 ], later W8 = T_L Q_R^3 from the start
#include <algorithm>

#include "bignum/transform_helper.h"
#include "series/binary_splitting.h"
#include "series/series_classes.h"

using engine_views::exact_at;
using engine_views::half_capacity;

namespace {

uint64_t quarter_capacity(uint64_t c) { return (c / 4) & ~uint64_t(3); }

ExactFloatR area_at(const ExactFloatR& s, uint64_t offset, const char* name) {
    if (offset > s.AL) raise_buffer_too_small(name, s.AL, offset);
    return exact_at(s.base + offset, s.AL - offset);
}

struct Numbers {
    ExactFloatR P, Q, R, T, S1, S2, S3;

    void out(ExactFloatR& P_, ExactFloatR& Q_, ExactFloatR& R_, ExactFloatR& T_, ExactFloatR& S1_, ExactFloatR& S2_,
             ExactFloatR& S3_) const {
        P_ = P, Q_ = Q, R_ = R, T_ = T, S1_ = S1, S2_ = S2, S3_ = S3;
    }
};

// P and Q take a quarter of c each and cross over in the right half; R, T and the scratch areas halves.
struct AB {
    using Node = Numbers;
    const Series_EulerGamma_BM_AB& series;

    // An even split: a range starting at an even index ends in two-term leaves.
    uint64_t split(uint64_t a, uint64_t b) const {
        uint64_t m = b - a <= 100 ? (a + b + 1) / 2 : series.split_point(a, b);
        m &= ~uint64_t(1);
        if (m <= a) m = a + 2;
        if (m >= b) m = b - 1;
        return m;
    }
    static bool is_leaf(uint64_t a, uint64_t b) { return b - a <= 2; }
    void leaf(const MulParams&, Node& x, uint64_t a, uint64_t b) const {
        if (b - a == 1)
            EulerGamma_BM_AB_BSR_End1(series.k, x.P, x.Q, x.R, x.T, b);
        else
            EulerGamma_BM_AB_BSR_End2(series.k, x.P, x.Q, x.R, x.T, b);
    }
    // The right P after the left Q and the right Q after the left P.
    Node above(const Node& x, uint64_t) const {
        const char* name = "Series_EulerGamma_BM_AB::B_BSR_serial()";
        const ExactFloatR PR = engine_views::after(x.Q, x.Q.L, name), QR = engine_views::after(x.P, x.P.L, name);
        const ExactFloatR RR = engine_views::after(x.R, x.R.L, name), TR = engine_views::after(x.T, x.T.L, name);
        return {PR, QR, RR, TR, x.S1, x.S2, x.S3};
    }
    void merge_serial(const MulParams& mp, Node& x, const Node& right, uint64_t a, uint64_t m, uint64_t) const {
        const Node left = x;
        merge(mp, x, left, right, a, m);
    }
    void fork_halves(const Node& x, uint64_t, uint64_t c, Node& left, Node& right) const {
        const uint64_t h = half_capacity(c), q = quarter_capacity(c);
        left = {exact_at(x.P.T, q),     exact_at(x.Q.T, q),      exact_at(x.R.T, h), exact_at(x.T.T, h),
                exact_at(x.S1.T, h),    exact_at(x.S2.T, h),     exact_at(x.S3.T, h)};
        right = {exact_at(x.Q.T + q, q),  exact_at(x.P.T + q, q),  exact_at(x.R.T + h, h), exact_at(x.T.T + h, h),
                 exact_at(x.S1.T + h, h), exact_at(x.S2.T + h, h), exact_at(x.S3.T + h, h)};
    }
    void top_halves(const Node& x, uint64_t, uint64_t c, Node& left, Node& right) const {
        const uint64_t h = half_capacity(c), q = quarter_capacity(c);
        left = {exact_at(x.P.T, q), exact_at(x.Q.T, q), exact_at(x.R.T, h), exact_at(x.T.T, h), x.S1, x.S2, x.S3};
        right = {exact_at(x.Q.T + q, q), exact_at(x.P.T + q, q), exact_at(x.R.T + h, h), exact_at(x.T.T + h, h),
                 x.S1, x.S2, x.S3};
    }
    void merge(const MulParams& mp, Node& x, const Node& l, const Node& r, uint64_t, uint64_t) const {
        series.merge(mp, x.P, x.Q, x.R, x.T, l.P, l.Q, l.R, l.T, r.P, r.Q, r.R, r.T, x.S1, x.S2, x.S3);
    }
    static uint64_t label_words(const Node& left) { return left.T.L; }
};

constexpr const char* kMergeName = "Series_EulerGamma_BM_AB::merge()";

}  // namespace

void Series_EulerGamma_BM_AB::merge(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R,
                                    ExactFloatR& T, const ExactFloatR& PL, const ExactFloatR& QL,
                                    const ExactFloatR& RL, const ExactFloatR& TL, const ExactFloatR& PR,
                                    const ExactFloatR& QR, const ExactFloatR& RR, const ExactFloatR& TR,
                                    ExactFloatR& S1, ExactFloatR& S2, ExactFloatR& S3) const {
    const uint64_t w1_room = std::max(RR.L + QR.L + PL.L, 3 * QR.L) + 1;
    const uint64_t w7_span = std::max(RR.L + QR.L + PL.L, TR.L + QL.L) + 2;
    const uint64_t w6_room = std::max(2 * QR.L + RL.L + 1, w7_span);

    ExactFloatR W3 = area_at(S3, 0, kMergeName);
    W3.set_mul(mp, TR, QL);
    const uint64_t n = std::max({QR.L + PL.L, QR.L + QL.L, QL.L + PR.L, 2 * QR.L});
    TransformHelper h(mp, n);
    ExactFloatTransform tQL, tPR, tQR, tPL;
    ExactFloatTransform::forward(tQL, QL, h.area(), h.transform(), h.slot1());
    ExactFloatTransform::forward(tPR, PR, h.area(), h.transform(), h.slot2());
    ExactFloatR W2 = area_at(S1, w1_room, kMergeName);
    W2.set_inverse_fmul(h.area(), tPR, tQL);
    ExactFloatTransform::forward(tQR, QR, h.area(), h.transform(), h.slot2());
    Q.set_inverse_fmul(h.area(), tQL, tQR);
    Q.drop_low_zero_words();
    ExactFloatTransform::forward(tPL, PL, h.area(), h.transform(), h.slot1());
    ExactFloatR W4 = area_at(S2, w6_room, kMergeName);
    W4.set_inverse_fmul(h.area(), tPL, tQR);
    ExactFloatR W5 = area_at(S3, W3.L + 1, kMergeName);
    W5.set_inverse_fsqr(h.area(), tQR);

    ExactFloatR W1 = area_at(S1, 0, kMergeName), W6 = area_at(S2, 0, kMergeName);
    W1.set_mul(mp, RR, W4);
    W6.set_mul(mp, RL, W5);
    // R_R is copied over T_R, which step W3 has consumed, so that R may overwrite the right R.
    ExactFloatR copy = exact_at(TR.base, TR.AL);
    copy.set_efp(RR);
    R.set_add(W6, copy);
    R.drop_low_zero_words();
    ExactFloatR W7 = area_at(S2, 0, kMergeName);
    W7.set_add(W1, W3);
    W1.set_mul(mp, QR, W5);
    ExactFloatR W8 = area_at(S3, 0, kMergeName);
    W8.set_mul(mp, TL, W1);
    T.set_add(W8, W7);
    T.drop_low_zero_words();
    P.set_add(W4, W2);
}

void Series_EulerGamma_BM_AB::B_BSR_serial(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R,
                                           ExactFloatR& T, ExactFloatR& S1, ExactFloatR& S2, ExactFloatR& S3,
                                           uint64_t a, uint64_t b) const {
    Numbers x{P, Q, R, T, S1, S2, S3};
    bsr::serial(AB{*this}, mp, x, a, b);
    x.out(P, Q, R, T, S1, S2, S3);
}

void Series_EulerGamma_BM_AB::B_BSR(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R,
                                    ExactFloatR& T, ExactFloatR& S1, ExactFloatR& S2, ExactFloatR& S3, uint64_t a,
                                    uint64_t b, uint64_t c, uint64_t cap) const {
    Numbers x{P, Q, R, T, S1, S2, S3};
    bsr::recursion(AB{*this}, mp, x, a, b, c, cap);
    x.out(P, Q, R, T, S1, S2, S3);
}

void Series_EulerGamma_BM_AB::B_BSR_parallel(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R,
                                             ExactFloatR& T, ExactFloatR& S1, ExactFloatR& S2, ExactFloatR& S3,
                                             uint64_t a, uint64_t b, uint64_t c, uint64_t cap) const {
    Numbers x{P, Q, R, T, S1, S2, S3};
    bsr::parallel(AB{*this}, mp, x, a, b, c, cap);
    x.out(P, Q, R, T, S1, S2, S3);
}

void Series_EulerGamma_BM_AB::B_BSR_top(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R,
                                        ExactFloatR& T, ExactFloatR& S1, ExactFloatR& S2, ExactFloatR& S3,
                                        uint64_t a, uint64_t b, uint64_t c, uint64_t depth, StatusLine* line) const {
    Numbers x{P, Q, R, T, S1, S2, S3};
    bsr::top(AB{*this}, mp, x, a, b, c, depth, line);
    x.out(P, Q, R, T, S1, S2, S3);
}
