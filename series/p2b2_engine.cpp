// Recursions and partitioned sum of the BBP-type P/Q engine, on the binary-splitting skeleton.
//
//   serial: the left result at the starts of P and Q, the right one just above it, T shared
//   fork:   P, Q, T halved, h words each;   top: P, Q halved, T shared
//
// Merge order: Q_L and P_R are transformed, T = P_R Q_L (P_R spent); Q_R is transformed, Q = Q_L Q_R
// (Q_L spent); P_L is transformed, P = P_L Q_R from T's position so that T lies inside P. Every output
// is written only after each input it covers was transformed.
#include <algorithm>

#include "bignum/transform_helper.h"
#include "runtime/exception.h"
#include "series/binary_splitting.h"
#include "series/p2b2_engine.h"
#include "series/pqr_engine.h"
#include "series/series_plan.h"

namespace {

using engine_views::exact_at;

using Numbers = bsr::PQT;

struct Bbp : bsr::Engine<nb_BSS_P2B2_BBP> {
    using Node = Numbers;

    void leaf(const MulParams&, Node& x, uint64_t a, uint64_t b) const { series.BSR_End(x.P, x.Q, x.T, a, b); }
    Node above(const Node& x, uint64_t) const {
        const char* name = "nb_BSS_P2B2_BBP::B_BSR_serial()";
        const ExactFloatR P2 = engine_views::after(x.P, x.P.L, name);
        return {P2, engine_views::after(x.Q, x.Q.L, name), x.T};
    }
    void merge_serial(const MulParams& mp, Node& x, const Node& right, uint64_t a, uint64_t m, uint64_t) const {
        const Node left = x;
        merge(mp, x, left, right, a, m);
    }
    void fork_halves(const Node& x, uint64_t, uint64_t c, Node& left, Node& right) const {
        const uint64_t h = engine_views::half_capacity(c);
        left = {exact_at(x.P.T, h), exact_at(x.Q.T, h), exact_at(x.T.T, h)};
        right = {exact_at(x.P.T + h, h), exact_at(x.Q.T + h, h), exact_at(x.T.T + h, h)};
    }
    void top_halves(const Node& x, uint64_t, uint64_t c, Node& left, Node& right) const {
        const uint64_t h = engine_views::half_capacity(c);
        left = {exact_at(x.P.T, h), exact_at(x.Q.T, h), x.T};
        right = {exact_at(x.P.T + h, h), exact_at(x.Q.T + h, h), x.T};
    }
    void merge(const MulParams& mp, Node& x, const Node& l, const Node& r, uint64_t a, uint64_t m) const {
        series.merge(mp, x.P, x.Q, l.P, l.Q, r.P, r.Q, x.T, series.subtract_at(a, m));
    }
    static uint64_t label_words(const Node& left) { return left.P.L; }
};

// The partitions of a plan: the last one straight into the running sums P, Q; every earlier one into
// A = [ P_i | Q_i ] with B as cross buffer, then folded in with U over A and V over B.
struct BbpSum : bsr::PQSum<nb_BSS_P2B2_BBP> {
    BigFloat Pi{}, Qi{};

    void evaluate(const SeriesPartition& part, uint64_t d, bool into_sums) {
        const uint64_t W = series.recursion_memory(part.product_words, d, mp.threads).words;
        if (into_sums) {
            ExactFloatR Pe = exact_at(P.base, P.AL), Qe = exact_at(Q.base, Q.AL), Te = exact_at(A.base, A.AL);
            series.exact_block(log, mp, Pe, Qe, Te, part.start, part.end, W, d, line);
            P = BigFloat::view_of(Pe);
            Q = BigFloat::view_of(Qe);
            return;
        }
        const uint64_t w = W & ~uint64_t(3);
        if (2 * w > A.AL) raise_buffer_too_small("nb_BSS_P2B2_BBP::B_PSR()", A.AL, 2 * w);
        ExactFloatR Pe = exact_at(A.base, w), Qe = exact_at(A.base + w, w), Te = exact_at(B.base, w);
        series.exact_block(log, mp, Pe, Qe, Te, part.start, part.end, w, d, line);
        Pi = BigFloat::view_of(Pe);
        Qi = BigFloat::view_of(Qe);
    }
    void fold(const SeriesPartition& part, StatusScope& scope) {
        bsr::push_fold_labels(scope, P.L);
        BigFloat u = U(), v = V();
        series.merge_partition(mp, Pi, Qi, P, Q, u, v, series.subtract_at(part.start, part.end), part.sum_words);
    }
};

}  // namespace

void nb_BSS_P2B2_BBP::merge(const MulParams& mp, ExactFloatR& X1, ExactFloatR& X2, const ExactFloatR& A1,
                            const ExactFloatR& A2, const ExactFloatR& B, const ExactFloatR& C, ExactFloatR& T,
                            bool subtract) const {
    const uint64_t n = std::max({C.L + A1.L, C.L + A2.L, A2.L + B.L});
    TransformHelper h(mp, n);
    ExactFloatTransform tA2, tB, tC, tA1;
    ExactFloatTransform::forward(tA2, A2, h.area(), h.transform(), h.slot1());
    ExactFloatTransform::forward(tB, B, h.area(), h.transform(), h.slot2());
    T.set_inverse_fmul(h.area(), tB, tA2);
    ExactFloatTransform::forward(tC, C, h.area(), h.transform(), h.slot2());
    X2.set_inverse_fmul(h.area(), tA2, tC);
    X2.drop_low_zero_words();
    ExactFloatTransform::forward(tA1, A1, h.area(), h.transform(), h.slot1());
    X1.set_inverse_fmul(h.area(), tA1, tC, T.exp);
    if (subtract)
        X1.sub(T, mp.threads);
    else
        X1.add(T, mp.threads);
}

void nb_BSS_P2B2_BBP::B_BSR_serial(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a,
                                   uint64_t b) const {
    Numbers x{P, Q, T};
    bsr::serial(Bbp{{*this}}, mp, x, a, b);
    x.out(P, Q, T);
}

void nb_BSS_P2B2_BBP::B_BSR(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a,
                            uint64_t b, uint64_t c, uint64_t cap) const {
    Numbers x{P, Q, T};
    bsr::recursion(Bbp{{*this}}, mp, x, a, b, c, cap);
    x.out(P, Q, T);
}

void nb_BSS_P2B2_BBP::B_BSR_parallel(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T,
                                     uint64_t a, uint64_t b, uint64_t c, uint64_t cap) const {
    Numbers x{P, Q, T};
    bsr::parallel(Bbp{{*this}}, mp, x, a, b, c, cap);
    x.out(P, Q, T);
}

void nb_BSS_P2B2_BBP::B_BSR_top(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a,
                                uint64_t b, uint64_t c, uint64_t depth, StatusLine* line) const {
    Numbers x{P, Q, T};
    bsr::top(Bbp{{*this}}, mp, x, a, b, c, depth, line);
    x.out(P, Q, T);
}

void nb_BSS_P2B2_BBP::exact_block(EventLog* log, const MulParams& mp, ExactFloatR& P, ExactFloatR& Q,
                                  ExactFloatR& T, uint64_t s, uint64_t e, uint64_t c, uint64_t depth,
                                  StatusLine* line) const {
    // Every attempt in the whole of the buffers: a failed one leaves Q's view moved up.
    engine_views::run_checked(s, e, kBlockRecomputations, [&] {
        for (ExactFloatR* x : {&P, &Q, &T}) engine_views::restart(*x);
        B_BSR_top(mp, P, Q, T, s, e, c, depth, line);
        inject_residue_fault(Q);
        check_residues_x2(log, s, e, P, Q, mp.threads);
    });
}

void nb_BSS_P2B2_BBP::merge_partition(const MulParams& mp, const BigFloat& Pi, const BigFloat& Qi, BigFloat& P,
                                      BigFloat& Q, BigFloat& A, BigFloat& B, bool subtract, uint64_t p) const {
    auto clip = [p](uint64_t L) { return std::min(L, p + 2); };
    const uint64_t n = std::max({clip(Q.L) + clip(Qi.L), clip(Q.L) + clip(Pi.L), clip(P.L) + clip(Qi.L)}) + 6;
    TransformHelper h(mp, n);
    BigFloatTransform tQi, tP, tQ, tPi;
    BigFloatTransform::forward(tQi, Qi, h.area(), h.transform(), h.slot1(), p);
    BigFloatTransform::forward(tP, P, h.area(), h.transform(), h.slot2(), p);
    B.set_inverse_fmul(h.area(), tP, tQi, P.top() + Qi.top(), p);
    const int64_t q_top = Q.top();
    BigFloatTransform::forward(tQ, Q, h.area(), h.transform(), h.slot2(), p);
    Q.set_inverse_fmul(h.area(), tQi, tQ, Qi.top() + q_top, p);
    BigFloatTransform::forward(tPi, Pi, h.area(), h.transform(), h.slot1(), p);
    A.set_inverse_fmul(h.area(), tPi, tQ, Pi.top() + q_top, p);
    if (subtract)
        P.set_sub(A, B, p, mp.threads);
    else
        P.set_add(A, B, p, mp.threads);
}

void nb_BSS_P2B2_BBP::B_PSR(EventLog* log, const MulParams& mp, const SeriesPartitionPlan& plan, uint64_t from,
                            BigFloat& P, BigFloat& Q, BigFloat& A, BigFloat& B, StatusLine* line) const {
    BbpSum sum{{*this, log, mp, P, Q, A, B, line}};
    bsr::sum_partitions(sum, log, plan, from, plan.partitions.size(), line);
}
