// Partitioned sum of the A/B series: the last partition is evaluated into the running sums Q, R, T;
// every earlier one is evaluated exactly in the work buffers and folded in, kept to its sum words.
//
// Work buffers of partition i (r words of recursion, u words of the fold):
//   X = [ P_i | Q_i | S1 ... ]   Y = [ R_i | S2 ... ]   Z = [ T_i | S3 ... ]
//   with U, V, W of the fold max(r, u) words into X, Y, Z.
// The running sums need no P: a partition's P only enters its own fold.
#include <algorithm>
#include <cstring>

#include "bignum/transform_helper.h"
#include "runtime/exception.h"
#include "series/binary_splitting.h"
#include "series/pqr_engine.h"
#include "series/series_classes.h"
#include "series/series_plan.h"

using engine_views::exact_at;

namespace {

using engine_views::big_at;

constexpr const char* kPsrName = "Series_EulerGamma_BM_AB::B_PSR()";

// The last partition goes straight into the running sums Q, R, T (its P into X); every earlier one into
// the work buffers, checked with its P, then folded in.
struct AbSum {
    const Series_EulerGamma_BM_AB& series;
    EventLog* log;
    const MulParams& mp;
    BigFloat &Q, &R, &T, &X, &Y, &Z;
    StatusLine* line;
    const char* label = "Series A and B: ";
    BigFloat Pi{}, Qi{}, Ri{}, Ti{};
    uint64_t r = 0, u = 0;

    void evaluate(const SeriesPartition& part, uint64_t d, bool into_sums) {
        const uint64_t w = series.recursion_memory(part.product_words, d, mp.threads).words & ~uint64_t(3);
        ExactFloatR Pe, Qe, Re, Te, S1, S2, S3;
        if (into_sums) {
            if (X.AL < 2 * w) raise_buffer_too_small(kPsrName, X.AL, 2 * w);
            engine_views::run_checked(part.start, part.end, kBlockRecomputations, [&] {
                Pe = exact_at(X.base + w, w), S1 = exact_at(X.base, w);
                S2 = exact_at(Y.base, Y.AL), S3 = exact_at(Z.base, Z.AL);
                Qe = exact_at(Q.base, Q.AL), Re = exact_at(R.base, R.AL), Te = exact_at(T.base, T.AL);
                series.B_BSR_top(mp, Pe, Qe, Re, Te, S1, S2, S3, part.start, part.end, w, d, line);
                inject_residue_fault(Qe);
                check_residues_x3(log, part.start, part.end, Qe, Re, Te, mp.threads);
            });
            Q = BigFloat::view_of(Qe);
            R = BigFloat::view_of(Re);
            T = BigFloat::view_of(Te);
            return;
        }
        r = w;
        u = (part.sum_words + 5) & ~uint64_t(3);
        // U, V, W lie above max(r, u) words; the buffers must reach past them too.
        const uint64_t reach = std::max(2 * r, std::max(r, u) + u);
        if (X.AL < reach || Y.AL < reach || Z.AL < reach) raise_buffer_too_small(kPsrName, X.AL, reach);
        const uint64_t half = (r / 2) & ~uint64_t(3);
        engine_views::run_checked(part.start, part.end, kBlockRecomputations, [&] {
            Pe = exact_at(X.base, half), Qe = exact_at(X.base + half, half);
            Re = exact_at(Y.base, r), Te = exact_at(Z.base, std::max(r, u));
            S1 = exact_at(X.base + r, X.AL - r), S2 = exact_at(Y.base + r, Y.AL - r);
            S3 = exact_at(Z.base + r, Z.AL - r);
            series.B_BSR_top(mp, Pe, Qe, Re, Te, S1, S2, S3, part.start, part.end, r, d, line);
            inject_residue_fault(Qe);
            check_residues_x4(log, part.start, part.end, Pe, Qe, Re, Te, mp.threads);
        });
        Pi = BigFloat::view_of(Pe), Qi = BigFloat::view_of(Qe), Ri = BigFloat::view_of(Re), Ti = BigFloat::view_of(Te);
    }
    void fold(const SeriesPartition& part, StatusScope& scope) {
        bsr::push_fold_labels(scope, T.L);
        const uint64_t at = std::max(r, u);
        BigFloat U = big_at(X.base + at, u), V = big_at(Y.base + at, u), W = big_at(Z.base + at, u);
        series.merge_partition(mp, Pi, Qi, Ri, Ti, Q, R, T, U, V, W, part.sum_words);
    }
};

}  // namespace

// Q = Q_i Q, R = R_i Q^2 + R, T = T_i Q^3 + P_i Q R + Q_i T (old Q, R, T on the right).
void Series_EulerGamma_BM_AB::merge_partition(const MulParams& mp, const BigFloat& Pi, const BigFloat& Qi,
                                              const BigFloat& Ri, BigFloat& Ti, BigFloat& Q, BigFloat& R,
                                              BigFloat& T, BigFloat& U, BigFloat& V, BigFloat& W, uint64_t p) const {
    U.set_mul(mp, R, Pi, p);
    {
        TransformHelper h(mp, 2 * p + 6);
        BigFloatTransform tQ, tU, tQ2, tV;
        BigFloatTransform::forward(tQ, Q, h.area(), h.transform(), h.slot1(), p);
        BigFloatTransform::forward(tU, U, h.area(), h.transform(), h.slot2(), p);
        U.set_inverse_fmul(h.area(), tU, tQ, tU.top + tQ.top, p);
        std::memcpy(h.slot2(), h.slot1(), h.transform()->operand_bytes);
        tQ2 = tQ;
        tQ2.data = h.slot2();
        V.set_inverse_fsqr(h.area(), tQ2, 2 * tQ.top, p);
        BigFloatTransform::forward(tV, V, h.area(), h.transform(), h.slot2(), p);
        W.set_inverse_fmul(h.area(), tV, tQ, tV.top + tQ.top, p);
    }
    TransformHelper::set_mul(Ti, mp, Ti, W, p);
    W.set_add(Ti, U, p, mp.threads);
    U.set_mul(mp, Ri, V, p);
    V.set_gfp(R, p);
    R.set_add(U, V, p, mp.threads);
    TransformHelper::set_mul2(mp, U, p, Q, p, T, Qi, Q);
    T.set_add(U, W, p, mp.threads);
}

void Series_EulerGamma_BM_AB::B_PSR(EventLog* log, const MulParams& mp, const SeriesPartitionPlan& plan,
                                    uint64_t from, BigFloat& Q, BigFloat& R, BigFloat& T, BigFloat& X, BigFloat& Y,
                                    BigFloat& Z, StatusLine* line) const {
    AbSum sum{*this, log, mp, Q, R, T, X, Y, Z, line};
    bsr::sum_partitions(sum, log, plan, from, plan.partitions.size(), line);
}
