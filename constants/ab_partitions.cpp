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
#include "constants/engine_views.h"
#include "constants/pqr_engine.h"
#include "constants/series_classes.h"
#include "constants/series_plan.h"
#include "runtime/exception.h"
#include "runtime/status_line.h"

using engine_views::exact_at;

namespace {

using engine_views::big_at;

constexpr const char* kPsrName = "Series_EulerGamma_BM_AB::B_PSR()";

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
    const auto& parts = plan.partitions;
    const uint64_t K = parts.size();
    const uint64_t N = plan.terms;
    const uint64_t W_from = parts[from].product_words;
    auto depth_of = [&](const SeriesPartition& part) -> uint64_t { return 2 * part.product_words >= W_from ? 1 : 0; };

    {
        const SeriesPartition& last = parts[K - 1];
        const uint64_t d = depth_of(last);
        const uint64_t w = recursion_memory(last.product_words, d, mp.threads).words & ~uint64_t(3);
        log_progress(log, "Series A and B: ", K - 1, 0, N);
        StatusScope scope(line);
        engine_views::push_partition_labels(scope, K - 1, 0, N);
        if (X.AL < 2 * w) raise_buffer_too_small(kPsrName, X.AL, 2 * w);
        ExactFloatR Pe, Qe, Re, Te, S1, S2, S3;
        engine_views::run_checked(last.start, last.end, kBlockRecomputations, [&] {
            Pe = exact_at(X.base + w, w), S1 = exact_at(X.base, w);
            S2 = exact_at(Y.base, Y.AL), S3 = exact_at(Z.base, Z.AL);
            Qe = exact_at(Q.base, Q.AL), Re = exact_at(R.base, R.AL), Te = exact_at(T.base, T.AL);
            B_BSR_top(mp, Pe, Qe, Re, Te, S1, S2, S3, last.start, last.end, w, d, line);
            inject_residue_fault(Qe);
            check_residues_x3(log, last.start, last.end, Qe, Re, Te, mp.threads);
        });
        Q = BigFloat::view_of(Qe);
        R = BigFloat::view_of(Re);
        T = BigFloat::view_of(Te);
    }

    for (uint64_t i = K - 1; i-- > from;) {
        const SeriesPartition& part = parts[i];
        const uint64_t d = depth_of(part);
        const uint64_t r = recursion_memory(part.product_words, d, mp.threads).words & ~uint64_t(3);
        const uint64_t u = (part.sum_words + 5) & ~uint64_t(3);
        log_progress(log, "Series A and B: ", i, N - part.end, N);
        StatusScope scope(line);
        engine_views::push_partition_labels(scope, i, N - part.end, N);
        // U, V, W lie above max(r, u) words; the buffers must reach past them too.
        const uint64_t reach = std::max(2 * r, std::max(r, u) + u);
        if (X.AL < reach || Y.AL < reach || Z.AL < reach) raise_buffer_too_small(kPsrName, X.AL, reach);

        const uint64_t half = (r / 2) & ~uint64_t(3);
        ExactFloatR Pe, Qe, Re, Te, S1, S2, S3;
        engine_views::run_checked(part.start, part.end, kBlockRecomputations, [&] {
            Pe = exact_at(X.base, half), Qe = exact_at(X.base + half, half);
            Re = exact_at(Y.base, r), Te = exact_at(Z.base, std::max(r, u));
            S1 = exact_at(X.base + r, X.AL - r), S2 = exact_at(Y.base + r, Y.AL - r);
            S3 = exact_at(Z.base + r, Z.AL - r);
            B_BSR_top(mp, Pe, Qe, Re, Te, S1, S2, S3, part.start, part.end, r, d, line);
            inject_residue_fault(Qe);
            check_residues_x4(log, part.start, part.end, Pe, Qe, Re, Te, mp.threads);
        });
        const BigFloat Pi = BigFloat::view_of(Pe), Qi = BigFloat::view_of(Qe), Ri = BigFloat::view_of(Re);
        BigFloat Ti = BigFloat::view_of(Te);

        StatusScope fold(line);
        fold.push("  ", 'Y', kRedrawNone);
        fold.push_count(int64_t(double(T.L) * series_units::kDigitsPerWord + 1), 'Y', kRedrawWhenDue);
        const uint64_t at = std::max(r, u);
        BigFloat U = big_at(X.base + at, u), V = big_at(Y.base + at, u), W = big_at(Z.base + at, u);
        merge_partition(mp, Pi, Qi, Ri, Ti, Q, R, T, U, V, W, part.sum_words);
    }
}
