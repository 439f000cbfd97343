// Partitioned sum of a P/Q/R series: the last partition is evaluated into the running sums, then every
// earlier one is evaluated exactly in the two work buffers and folded in with truncated products.
//
// Work buffer use of partition i (W' words each):   A = [ R_i | Q_i ]   B = [ P_i | cross ]
// The fold then writes U over A and V over B once their partition numbers are transformed.
#include <string>

#include "runtime/exception.h"
#include "runtime/fatal.h"
#include "series/binary_splitting.h"
#include "series/modular_check.h"
#include "series/pqr_engine.h"
#include "series/series_plan.h"

namespace {

using engine_views::exact_at;

struct PqrSum : bsr::PQSum<nb_BSS_P2B3_Type0> {
    uint64_t p0;
    BigFloat Pi{}, Qi{}, Ri{};

    void evaluate(const SeriesPartition& part, uint64_t d, bool into_sums) {
        const uint64_t W = series.recursion_memory(part.product_words, d, mp.threads).words;
        const uint64_t pr = part.truncated ? series.PrecisionAtIndex(part.start, p0) : 0;
        if (into_sums) {
            if (part.truncated) {
                series.B_ASR_top(mp, P, Q, A, B, part.start, part.end, W, pr, p0, d, line);
                return;
            }
            ExactFloatR Pe = exact_at(P.base, P.AL), Qe = exact_at(Q.base, Q.AL);
            ExactFloatR Re = exact_at(A.base, A.AL), Te = exact_at(B.base, B.AL);
            series.exact_block(log, mp, Pe, Qe, Re, Te, part.start, part.end, W, d, line, false);
            P = BigFloat::view_of(Pe);
            Q = BigFloat::view_of(Qe);
            return;
        }
        const uint64_t w = W & ~uint64_t(3);
        if (2 * w > A.AL) raise_buffer_too_small("nb_BSS_P2B3_Type0::B_PSR()", A.AL, 2 * w);
        if (part.truncated) {
            Pi.bind(B.base, w);
            Qi.bind(A.base + w, w);
            // R_i scales the rest of the series in the fold, so it is kept, truncated like P_i and Q_i.
            Ri.bind(A.base, w);
            BigFloat Vi;
            Vi.bind(B.base + w, w);
            series.B_ASR_top(mp, Pi, Qi, Ri, Vi, part.start, part.end, w, pr, p0, d, line);
            return;
        }
        ExactFloatR Pe = exact_at(B.base, w), Qe = exact_at(A.base + w, w);
        ExactFloatR Re = exact_at(A.base, w), Te = exact_at(B.base + w, w);
        series.exact_block(log, mp, Pe, Qe, Re, Te, part.start, part.end, w, d, line, true);
        Pi = BigFloat::view_of(Pe);
        Qi = BigFloat::view_of(Qe);
        Ri = BigFloat::view_of(Re);
    }
    void fold(const SeriesPartition& part, StatusScope& scope) {
        bsr::push_fold_labels(scope, P.L);
        BigFloat u = U(), v = V();
        series.merge_partition(mp, Pi, Qi, Ri, P, Q, u, v, series.subtract_at(part.start, part.end), part.sum_words);
    }
};

}  // namespace

void engine_views::block_failed_again(uint64_t s, uint64_t e) {
    fatal_error("Modular Redundancy Check Failed again after recomputing terms " + std::to_string(s) + " to " +
                std::to_string(e) + ".\nThe hardware is not computing reliably; the computation is stopped.");
}

// A failed check has already been reported and logged; the block is evaluated again from its terms, in
// the whole of its buffers (the failed attempt left Q's view moved past its low zero words).
void nb_BSS_P2B3_Type0::exact_block(EventLog* log, const MulParams& mp, ExactFloatR& P, ExactFloatR& Q,
                                    ExactFloatR& R, ExactFloatR& T, uint64_t s, uint64_t e, uint64_t c,
                                    uint64_t depth, StatusLine* line, bool check_R) const {
    engine_views::run_checked(s, e, kBlockRecomputations, [&] {
        for (ExactFloatR* x : {&P, &Q, &R, &T}) engine_views::restart(*x);
        B_BSR_top(mp, P, Q, R, T, s, e, c, depth, line);
        inject_residue_fault(Q);
        if (check_R)
            check_residues_x3(log, s, e, P, Q, R, mp.threads);
        else
            check_residues_x2(log, s, e, P, Q, mp.threads);
    });
}

void nb_BSS_P2B3_Type0::B_PSR(EventLog* log, const MulParams& mp, const SeriesPartitionPlan& plan, uint64_t from,
                              BigFloat& P, BigFloat& Q, BigFloat& A, BigFloat& B, StatusLine* line) const {
    PqrSum sum{{*this, log, mp, P, Q, A, B, line}, plan.partitions[0].sum_words};
    bsr::sum_partitions(sum, log, plan, from, plan.partitions.size(), line);
}
