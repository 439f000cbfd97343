// Partitioned sum of a P/Q/R series: the last partition is evaluated into the running sums, then every
// earlier one is evaluated exactly in the two work buffers and folded in with truncated products.
//
// Work buffer use of partition i (W' words each):   A = [ R_i | Q_i ]   B = [ P_i | cross ]
// The fold then writes U over A and V over B once their partition numbers are transformed.
#include <algorithm>
#include <string>

#include "constants/engine_views.h"
#include "constants/modular_check.h"
#include "constants/pqr_engine.h"
#include "constants/series_plan.h"
#include "runtime/exception.h"
#include "runtime/fatal.h"
#include "runtime/status_line.h"

namespace {

using engine_views::exact_at;
using engine_views::push_partition_labels;
using engine_views::whole_buffer;

}  // namespace

void engine_views::block_failed_again(uint64_t s, uint64_t e) {
    fatal_error("Modular Redundancy Check Failed again after recomputing terms " + std::to_string(s) + " to " +
                std::to_string(e) + ".\nThe hardware is not computing reliably; the computation is stopped.");
}

// A failed check has already been reported and logged; the block is evaluated again from its terms.
void nb_BSS_P2B3_Type0::exact_block(EventLog* log, const MulParams& mp, ExactFloatR& P, ExactFloatR& Q,
                                    ExactFloatR& R, ExactFloatR& T, uint64_t s, uint64_t e, uint64_t c,
                                    uint64_t depth, StatusLine* line, bool check_R) const {
    for (int attempt = 0;; attempt++) {
        try {
            B_BSR_top(mp, P, Q, R, T, s, e, c, depth, line);
            inject_residue_fault(Q);
            if (check_R)
                check_residues_x3(log, s, e, P, Q, R, mp.threads);
            else
                check_residues_x2(log, s, e, P, Q, mp.threads);
            return;
        } catch (const nb_BSRModularCheckFailed&) {
            if (attempt >= kBlockRecomputations) engine_views::block_failed_again(s, e);
        }
    }
}

void nb_BSS_P2B3_Type0::B_PSR(EventLog* log, const MulParams& mp, const SeriesPartitionPlan& plan, uint64_t from,
                              BigFloat& P, BigFloat& Q, BigFloat& A, BigFloat& B, StatusLine* line) const {
    const auto& parts = plan.partitions;
    const uint64_t K = parts.size();
    const uint64_t N = plan.terms;
    const uint64_t p0 = parts[0].sum_words;
    const uint64_t W1 = parts[from].product_words;
    auto depth_of = [&](const SeriesPartition& part) -> uint64_t { return W1 <= 2 * part.product_words ? 1 : 0; };

    {
        const SeriesPartition& last = parts[K - 1];
        const uint64_t d = depth_of(last);
        const uint64_t W = recursion_memory(last.product_words, d, mp.threads).words;
        log_progress(log, "Series: ", K - 1, 0, N);
        StatusScope scope(line);
        push_partition_labels(scope, K - 1, 0, N);
        if (last.truncated) {
            B_ASR_top(mp, P, Q, A, B, last.start, last.end, W, PrecisionAtIndex(last.start, p0), p0, d, line);
        } else {
            ExactFloatR Pe = exact_at(P.base, P.AL), Qe = exact_at(Q.base, Q.AL);
            ExactFloatR Re = exact_at(A.base, A.AL), Te = exact_at(B.base, B.AL);
            exact_block(log, mp, Pe, Qe, Re, Te, last.start, last.end, W, d, line, false);
            P = BigFloat::view_of(Pe);
            Q = BigFloat::view_of(Qe);
        }
    }

    for (uint64_t i = K - 1; i-- > from;) {
        const SeriesPartition& part = parts[i];
        const uint64_t d = depth_of(part);
        const uint64_t W = recursion_memory(part.product_words, d, mp.threads).words & ~uint64_t(3);
        log_progress(log, "Series: ", i, N - part.end, N);
        StatusScope scope(line);
        push_partition_labels(scope, i, N - part.end, N);
        if (2 * W > A.AL) raise_buffer_too_small("nb_BSS_P2B3_Type0::B_PSR()", A.AL, 2 * W);

        BigFloat Pi, Qi, Ri;
        if (part.truncated) {
            Pi.bind(B.base, W);
            Qi.bind(A.base + W, W);
            // R_i scales the rest of the series in the fold, so it is kept, truncated like P_i and Q_i.
            Ri.bind(A.base, W);
            BigFloat Vi;
            Vi.bind(B.base + W, W);
            B_ASR_top(mp, Pi, Qi, Ri, Vi, part.start, part.end, W, PrecisionAtIndex(part.start, p0), p0, d,
                      line);
        } else {
            ExactFloatR Pe = exact_at(B.base, W), Qe = exact_at(A.base + W, W);
            ExactFloatR Re = exact_at(A.base, W), Te = exact_at(B.base + W, W);
            exact_block(log, mp, Pe, Qe, Re, Te, part.start, part.end, W, d, line, true);
            Pi = BigFloat::view_of(Pe);
            Qi = BigFloat::view_of(Qe);
            Ri = BigFloat::view_of(Re);
        }

        StatusScope fold(line);
        fold.push("  ", 'Y', kRedrawNone);
        fold.push_count(int64_t(double(P.L) * series_units::kDigitsPerWord + 1), 'Y', kRedrawWhenDue);
        BigFloat U = whole_buffer(A), V = whole_buffer(B);
        merge_partition(mp, Pi, Qi, Ri, P, Q, U, V, subtract_at(part.start, part.end), part.sum_words);
    }
}
