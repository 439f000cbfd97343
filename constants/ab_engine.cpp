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
#include <exception>

#include "bignum/transform_helper.h"
#include "constants/engine_views.h"
#include "constants/series_classes.h"
#include "runtime/status_line.h"
#include "runtime/threads.h"

using engine_views::exact_at;
using engine_views::half_capacity;

namespace {

// Rounded down to a multiple of 4 words: c = 4102 gives 1025, then 1024. P's storage is shared by
// two such quarters and so is Q's, while R's and T's are cut into halves.
uint64_t quarter_capacity(uint64_t c) { return (c / 4) & ~uint64_t(3); }

// An offset equal to s.AL still passes and gives an area of 0 words; the check keeps the
// subtraction below from wrapping.
ExactFloatR area_at(const ExactFloatR& s, uint64_t offset, const char* name) {
    if (offset > s.AL) raise_buffer_too_small(name, s.AL, offset);
    return exact_at(s.base + offset, s.AL - offset);
}

// The even split of [a, b): a range starting at an even index ends in two-term leaves.
uint64_t even_split(const Series_EulerGamma_BM_AB& s, uint64_t a, uint64_t b) {
    // Short ranges are halved: [4, 7) gives (4 + 7 + 1) / 2 = 6 and so the leaves [4, 6) and [6,
    // 7). The clamps keep both halves non-empty, which takes at least three terms; callers deal
    // with shorter ranges before they split.
    uint64_t m = b - a <= 100 ? (a + b + 1) / 2 : s.split_point(a, b);
    m &= ~uint64_t(1);
    if (m <= a) m = a + 2;
    if (m >= b) m = b - 1;
    return m;
}

// One half of a parallel split. B_BSR sets the views held here, so the parent reads P, Q, R and T
// back from the task after the run.
struct HalfTask : nmp::Threads::Task {
    const Series_EulerGamma_BM_AB* series;
    MulParams mp;
    ExactFloatR P, Q, R, T, S1, S2, S3;
    uint64_t a, b, c, cap;
    std::exception_ptr error;

    void run(uint64_t) override {
        try {
            series->B_BSR(mp, P, Q, R, T, S1, S2, S3, a, b, c, cap);
        } catch (...) {
            error = std::current_exception();
        }
    }
};

constexpr const char* kMergeName = "Series_EulerGamma_BM_AB::merge()";

}  // namespace

// On entry P's storage holds P_L and then Q_R, Q's holds Q_L and P_R, and R's and T's hold their
// left and right parts. An output can therefore destroy two inputs: Q is written once Q_L and P_R
// are transformed, R after W1 and W6, T after W8, and P last, because the product Q_R^3 still
// reads Q_R from P's storage.
void Series_EulerGamma_BM_AB::merge(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R,
                                    ExactFloatR& T, const ExactFloatR& PL, const ExactFloatR& QL,
                                    const ExactFloatR& RL, const ExactFloatR& TL, const ExactFloatR& PR,
                                    const ExactFloatR& QR, const ExactFloatR& RR, const ExactFloatR& TR,
                                    ExactFloatR& S1, ExactFloatR& S2, ExactFloatR& S3) const {
    // W2 lies behind both uses of W1 and is read last, so the room covers the longer one: with R_R
    // = 20, Q_R = 11 and P_L = 10 words, max(41, 33) + 1 = 42. W4 is kept clear of W6 and W7 in
    // the same way.
    const uint64_t w1_room = std::max(RR.L + QR.L + PL.L, 3 * QR.L) + 1;
    const uint64_t w7_span = std::max(RR.L + QR.L + PL.L, TR.L + QL.L) + 2;
    const uint64_t w6_room = std::max(2 * QR.L + RL.L + 1, w7_span);

    ExactFloatR W3 = area_at(S3, 0, kMergeName);
    W3.set_mul(mp, TR, QL);
    // Sized for the longest of the four products formed with this helper: W4, Q, W2 and W5, in
    // this order. Each input is transformed once, and Q_R serves three of the products.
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
    // W6 has gone into R, so W7 may take its place. This sum must come before W1 is overwritten
    // with Q_R^3.
    W7.set_add(W1, W3);
    W1.set_mul(mp, QR, W5);
    ExactFloatR W8 = area_at(S3, 0, kMergeName);
    W8.set_mul(mp, TL, W1);
    T.set_add(W8, W7);
    T.drop_low_zero_words();
    P.set_add(W4, W2);
}

// The left half comes first because its lengths decide where the right half starts. Both use the
// whole scratch in turn, since S1 to S3 carry nothing from one merge to the next.
void Series_EulerGamma_BM_AB::B_BSR_serial(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R,
                                           ExactFloatR& T, ExactFloatR& S1, ExactFloatR& S2, ExactFloatR& S3,
                                           uint64_t a, uint64_t b) const {
    if (b - a == 1) {
        EulerGamma_BM_AB_BSR_End1(k, P, Q, R, T, b);
        return;
    }
    if (b - a == 2) {
        EulerGamma_BM_AB_BSR_End2(k, P, Q, R, T, b);
        return;
    }
    const uint64_t m = even_split(*this, a, b);
    B_BSR_serial(mp, P, Q, R, T, S1, S2, S3, a, m);
    const char* name = "Series_EulerGamma_BM_AB::B_BSR_serial()";
    ExactFloatR PR = engine_views::after(Q, Q.L, name), QR = engine_views::after(P, P.L, name);
    ExactFloatR RR = engine_views::after(R, R.L, name), TR = engine_views::after(T, T.L, name);
    B_BSR_serial(mp, PR, QR, RR, TR, S1, S2, S3, m, b);
    // Copies of the views, as merge resets P, Q, R and T while it still reads the left inputs.
    const ExactFloatR PL = P, QL = Q, RL = R, TL = T;
    merge(mp, P, Q, R, T, PL, QL, RL, TL, PR, QR, RR, TR, S1, S2, S3);
}

void Series_EulerGamma_BM_AB::B_BSR(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R,
                                    ExactFloatR& T, ExactFloatR& S1, ExactFloatR& S2, ExactFloatR& S3, uint64_t a,
                                    uint64_t b, uint64_t c, uint64_t cap) const {
    if (mp.threads > 1 && b - a > 999)
        B_BSR_parallel(mp, P, Q, R, T, S1, S2, S3, a, b, c, cap);
    else
        B_BSR_serial(mp, P, Q, R, T, S1, S2, S3, a, b);
}

void Series_EulerGamma_BM_AB::B_BSR_parallel(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R,
                                             ExactFloatR& T, ExactFloatR& S1, ExactFloatR& S2, ExactFloatR& S3,
                                             uint64_t a, uint64_t b, uint64_t c, uint64_t cap) const {
    const uint64_t m = even_split(*this, a, b);
    const uint64_t h = half_capacity(c), q = quarter_capacity(c);

    HalfTask left, right;
    left.series = right.series = this;
    engine_views::halve(mp, left.mp, right.mp);
    left.P = exact_at(P.T, q), left.Q = exact_at(Q.T, q), left.R = exact_at(R.T, h), left.T = exact_at(T.T, h);
    // Crossed as in the serial recursion, but at fixed offsets, since the left lengths are unknown
    // when both halves start. With c = 4096 each P and Q gets 1024 words, which a child with c =
    // 2048 cuts into two of 512.
    right.P = exact_at(Q.T + q, q), right.Q = exact_at(P.T + q, q);
    right.R = exact_at(R.T + h, h), right.T = exact_at(T.T + h, h);
    left.S1 = exact_at(S1.T, h), left.S2 = exact_at(S2.T, h), left.S3 = exact_at(S3.T, h);
    right.S1 = exact_at(S1.T + h, h), right.S2 = exact_at(S2.T + h, h), right.S3 = exact_at(S3.T + h, h);
    left.a = a, left.b = m, right.a = m, right.b = b;
    left.c = right.c = h;
    left.cap = right.cap = cap;

    // Both halves must be done before the merge, whose scratch starts at the front of S1 to S3 and
    // may run over the parts lent to them.
    engine_views::fork_halves(left, right);

    const MulParams top = engine_views::capped(mp, cap);
    merge(top, P, Q, R, T, left.P, left.Q, left.R, left.T, right.P, right.Q, right.R, right.T, S1, S2, S3);
}

// For `depth` levels the halves run one after the other, each with the same mp and the full
// scratch; then B_BSR takes over. The results are divided at the same offsets as in the parallel
// form.
void Series_EulerGamma_BM_AB::B_BSR_top(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R,
                                        ExactFloatR& T, ExactFloatR& S1, ExactFloatR& S2, ExactFloatR& S3,
                                        uint64_t a, uint64_t b, uint64_t c, uint64_t depth, StatusLine* line) const {
    StatusScope scope(line);
    if (b - a > 999 && depth != 0) {
        const uint64_t m = even_split(*this, a, b);
        const uint64_t h = half_capacity(c), q = quarter_capacity(c);
        ExactFloatR PL = exact_at(P.T, q), QL = exact_at(Q.T, q), RL = exact_at(R.T, h), TL = exact_at(T.T, h);
        ExactFloatR PR = exact_at(Q.T + q, q), QR = exact_at(P.T + q, q);
        ExactFloatR RR = exact_at(R.T + h, h), TR = exact_at(T.T + h, h);
        {
            StatusScope half(line);
            half.push("0", 'G', kRedrawNone);
            B_BSR_top(mp, PL, QL, RL, TL, S1, S2, S3, a, m, h, depth - 1, line);
        }
        {
            StatusScope half(line);
            half.push("1", 'G', kRedrawNone);
            B_BSR_top(mp, PR, QR, RR, TR, S1, S2, S3, m, b, h, depth - 1, line);
        }
        scope.push("-  ", 'G', kRedrawNone);
        scope.push_count(int64_t(double(TL.L) * series_units::kDigitsPerWord + 1), 'Y', kRedrawWhenDue);
        merge(mp, P, Q, R, T, PL, QL, RL, TL, PR, QR, RR, TR, S1, S2, S3);
        return;
    }
    scope.push(" -> ", 'B', kRedrawNone);
    scope.push_count(int64_t(product_digits(a, b)), 'Y', kRedrawWhenDue);
    B_BSR(mp, P, Q, R, T, S1, S2, S3, a, b, c, mp.threads);
}
