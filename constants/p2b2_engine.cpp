// Recursions and partitioned sum of the BBP-type P/Q engine.
//
//   B_BSR_top ── depth > 0 and > 999 terms: halves one after the other, all threads, half buffers
//       └─ B_BSR ── > 1 thread and > 999 terms: B_BSR_parallel (fork-join, halves of everything)
//                └─ otherwise B_BSR_serial (left result at the buffer starts, right just above)
//                        └─ fewer than leaf_terms terms: the series' leaf
//
// Merge order: Q_L and P_R are transformed, T = P_R Q_L (P_R spent); Q_R is transformed, Q = Q_L Q_R
// (Q_L spent); P_L is transformed, P = P_L Q_R from T's position so that T lies inside P. Every output
// is written only after each input it covers was transformed.
#include <algorithm>
#include <exception>

#include "bignum/transform_helper.h"
#include "constants/engine_views.h"
#include "constants/p2b2_engine.h"
#include "constants/pqr_engine.h"
#include "constants/series_plan.h"
#include "runtime/exception.h"
#include "runtime/status_line.h"
#include "runtime/threads.h"

using engine_views::exact_at;
using engine_views::half_capacity;

namespace {

using HalfTask = engine_views::BsrHalfTask<nb_BSS_P2B2_BBP>;

}  // namespace

// The callers pass A1 = P_L, A2 = Q_L, B = P_R and C = Q_R, and get P in X1 and Q in X2. X1 and X2
// may cover the inputs' buffers, but T must lie apart from them, as it is written while A1, A2 and
// C are still to be read.
void nb_BSS_P2B2_BBP::merge(const MulParams& mp, ExactFloatR& X1, ExactFloatR& X2, const ExactFloatR& A1,
                            const ExactFloatR& A2, const ExactFloatR& B, const ExactFloatR& C, ExactFloatR& T,
                            bool subtract) const {
    // One length for the longest of the three products lets the transforms of A2 and C each serve
    // twice. With A1.L = 5, A2.L = 4, B.L = 6 and C.L = 7 the products need 12, 11 and 10 words,
    // so n is 12.
    const uint64_t n = std::max({C.L + A1.L, C.L + A2.L, A2.L + B.L});
    TransformHelper h(mp, n);
    ExactFloatTransform tA2, tB, tC, tA1;
    ExactFloatTransform::forward(tA2, A2, h.area(), h.transform(), h.slot1());
    ExactFloatTransform::forward(tB, B, h.area(), h.transform(), h.slot2());
    T.set_inverse_fmul(h.area(), tB, tA2);
    // Slot 2 is free again because T has already been formed from tB. From here it holds tC, which
    // both remaining products need.
    ExactFloatTransform::forward(tC, C, h.area(), h.transform(), h.slot2());
    X2.set_inverse_fmul(h.area(), tA2, tC);
    X2.drop_low_zero_words();
    // A1 has to wait until here, since slot 1 held tA2 up to the product X2. Its words are still
    // intact: neither T nor X2 lies in P's buffer.
    ExactFloatTransform::forward(tA1, A1, h.area(), h.transform(), h.slot1());
    X1.set_inverse_fmul(h.area(), tA1, tC, T.exp);
    if (subtract)
        X1.sub(T, mp.threads);
    else
        X1.add(T, mp.threads);
}

void nb_BSS_P2B2_BBP::B_BSR_serial(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a,
                                   uint64_t b) const {
    // leaf_terms must be at least 2: a range of one term would otherwise split into an empty range
    // and itself, and the recursion would not end.
    if (b - a < leaf_terms) {
        BSR_End(P, Q, T, a, b);
        return;
    }
    // Ranges of up to 100 terms are cut in the middle, so 10 to 50 splits at 30; longer ones ask
    // split_point().
    const uint64_t m = b - a > 100 ? split_point(a, b) : a + (b - a) / 2;
    B_BSR_serial(mp, P, Q, T, a, m);
    // The right half starts directly above the words in use, so these views can be made only after
    // the left recursion has set P.L and Q.L.
    ExactFloatR P2 = engine_views::after(P, P.L, "nb_BSS_P2B2_BBP::B_BSR_serial()");
    ExactFloatR Q2 = engine_views::after(Q, Q.L, "nb_BSS_P2B2_BBP::B_BSR_serial()");
    // T is handed to both recursions whole. It is mere working space for their merges, and nothing
    // in it has to survive the left half.
    B_BSR_serial(mp, P2, Q2, T, m, b);
    // The left factors keep their own descriptors, because merge sets P and Q anew while it works
    // from these operands.
    const ExactFloatR PL = P, QL = Q;
    merge(mp, P, Q, PL, QL, P2, Q2, T, subtract_at(a, m));
}

void nb_BSS_P2B2_BBP::B_BSR(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a,
                            uint64_t b, uint64_t c, uint64_t cap) const {
    if (mp.threads > 1 && b - a > 999)
        B_BSR_parallel(mp, P, Q, T, a, b, c, cap);
    else
        B_BSR_serial(mp, P, Q, T, a, b);
}

void nb_BSS_P2B2_BBP::B_BSR_parallel(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T,
                                     uint64_t a, uint64_t b, uint64_t c, uint64_t cap) const {
    const uint64_t m = split_point(a, b);
    const uint64_t h = half_capacity(c);

    HalfTask left, right;
    left.series = right.series = this;
    engine_views::halve(mp, left.mp, right.mp);
    // The halves run at the same time, so they get separate parts of T as well as of P and Q.
    // B_BSR_top, whose halves run in turn, can lend the whole T to each.
    left.P = exact_at(P.T, h), left.Q = exact_at(Q.T, h), left.T = exact_at(T.T, h);
    right.P = exact_at(P.T + h, h), right.Q = exact_at(Q.T + h, h), right.T = exact_at(T.T + h, h);
    left.a = a, left.b = m, right.a = m, right.b = b;
    // Passing h on as the capacity lets a nested fork divide its own share again, not the full
    // buffers.
    left.c = right.c = h;
    left.cap = right.cap = cap;

    engine_views::fork_halves(left, right);

    // The merge starts once both halves are done and reads the lengths they have set. It runs with
    // the parent's parameters limited by cap, not with the halved ones.
    const MulParams top = engine_views::capped(mp, cap);
    merge(top, P, Q, left.P, left.Q, right.P, right.Q, T, subtract_at(a, m));
}

// Each level uses up one of depth and halves the buffers of P and Q, while T is shared whole. With
// depth 1 a range of 1000 terms makes two calls of B_BSR, one after the other; a range of 999 goes
// to B_BSR at once.
void nb_BSS_P2B2_BBP::B_BSR_top(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a,
                                uint64_t b, uint64_t c, uint64_t depth, StatusLine* line) const {
    StatusScope scope(line);
    if (b - a > 999 && depth != 0) {
        const uint64_t m = split_point(a, b);
        const uint64_t h = half_capacity(c);
        ExactFloatR PL = exact_at(P.T, h), QL = exact_at(Q.T, h);
        ExactFloatR PR = exact_at(P.T + h, h), QR = exact_at(Q.T + h, h);
        {
            StatusScope half(line);
            half.push("0", 'G', kRedrawNone);
            B_BSR_top(mp, PL, QL, T, a, m, h, depth - 1, line);
        }
        {
            StatusScope half(line);
            half.push("1", 'G', kRedrawNone);
            B_BSR_top(mp, PR, QR, T, m, b, h, depth - 1, line);
        }
        scope.push("-  ", 'G', kRedrawNone);
        scope.push_count(int64_t(double(PL.L) * series_units::kDigitsPerWord + 1), 'Y', kRedrawWhenDue);
        merge(mp, P, Q, PL, QL, PR, QR, T, subtract_at(a, m));
        return;
    }
    scope.push(" -> ", 'B', kRedrawNone);
    scope.push_count(int64_t(product_digits(a, b)), 'Y', kRedrawWhenDue);
    // Passing the thread count as cap lets the merges below a fork use as many threads as this
    // call has.
    B_BSR(mp, P, Q, T, a, b, c, mp.threads);
}

void nb_BSS_P2B2_BBP::exact_block(EventLog* log, const MulParams& mp, ExactFloatR& P, ExactFloatR& Q,
                                  ExactFloatR& T, uint64_t s, uint64_t e, uint64_t c, uint64_t depth,
                                  StatusLine* line) const {
    // The lambda covers a whole block, from the recursion to the residue check, so that a repeated
    // run starts again from the terms and not from a bad product. P and Q are checked; T is just
    // working space.
    engine_views::run_checked(s, e, kBlockRecomputations, [&] {
        B_BSR_top(mp, P, Q, T, s, e, c, depth, line);
        // This must come before the check, or an injected fault would go unnoticed.
        inject_residue_fault(Q);
        check_residues_x2(log, s, e, P, Q, mp.threads);
    });
}

// Folds an earlier block Pi, Qi onto the running sum of the later terms: P becomes Pi Q -/+ P Qi
// and Q becomes Qi Q, to p words. In B_PSR, Pi and Qi lie inside the buffer of A, which dictates
// the order of the products.
void nb_BSS_P2B2_BBP::merge_partition(const MulParams& mp, const BigFloat& Pi, const BigFloat& Qi, BigFloat& P,
                                      BigFloat& Q, BigFloat& A, BigFloat& B, bool subtract, uint64_t p) const {
    // Operands count for at most p + 2 words in the length. With p = 100, Q.L = 150, Qi.L = 80,
    // Pi.L = 70 and P.L = 90 the sums are 182, 172 and 170, so n = 188.
    auto clip = [p](uint64_t L) { return std::min(L, p + 2); };
    const uint64_t n = std::max({clip(Q.L) + clip(Qi.L), clip(Q.L) + clip(Pi.L), clip(P.L) + clip(Qi.L)}) + 6;
    TransformHelper h(mp, n);
    BigFloatTransform tQi, tP, tQ, tPi;
    BigFloatTransform::forward(tQi, Qi, h.area(), h.transform(), h.slot1(), p);
    BigFloatTransform::forward(tP, P, h.area(), h.transform(), h.slot2(), p);
    B.set_inverse_fmul(h.area(), tP, tQi, P.top() + Qi.top(), p);
    // Saved now because Q is overwritten two steps later, while the product A still needs the old
    // top.
    const int64_t q_top = Q.top();
    BigFloatTransform::forward(tQ, Q, h.area(), h.transform(), h.slot2(), p);
    Q.set_inverse_fmul(h.area(), tQi, tQ, Qi.top() + q_top, p);
    BigFloatTransform::forward(tPi, Pi, h.area(), h.transform(), h.slot1(), p);
    // A comes last: its buffer holds Pi and Qi, and both have been transformed by now. Forming it
    // any earlier would destroy a factor still to be read.
    A.set_inverse_fmul(h.area(), tPi, tQ, Pi.top() + q_top, p);
    if (subtract)
        P.set_sub(A, B, p, mp.threads);
    else
        P.set_add(A, B, p, mp.threads);
}

void nb_BSS_P2B2_BBP::B_PSR(EventLog* log, const MulParams& mp, const SeriesPartitionPlan& plan, uint64_t from,
                            BigFloat& P, BigFloat& Q, BigFloat& A, BigFloat& B, StatusLine* line) const {
    const auto& parts = plan.partitions;
    const uint64_t K = parts.size();
    const uint64_t N = plan.terms;
    const uint64_t W1 = parts[from].product_words;
    // A partition at least half as large as the first is halved once more to save memory. With W1
    // = 1000, 500 words give depth 1 and 499 give 0.
    auto depth_of = [&](const SeriesPartition& part) -> uint64_t { return W1 <= 2 * part.product_words ? 1 : 0; };

    {
        const SeriesPartition& last = parts[K - 1];
        const uint64_t d = depth_of(last);
        const uint64_t W = recursion_memory(last.product_words, d, mp.threads).words;
        log_progress(log, "Series: ", K - 1, 0, N);
        StatusScope scope(line);
        engine_views::push_partition_labels(scope, K - 1, 0, N);
        // The last partition is summed straight into P and Q, with A lent as T. It becomes the
        // running sum onto which the earlier ones are folded.
        ExactFloatR Pe = exact_at(P.base, P.AL), Qe = exact_at(Q.base, Q.AL), Te = exact_at(A.base, A.AL);
        exact_block(log, mp, Pe, Qe, Te, last.start, last.end, W, d, line);
        P = BigFloat::view_of(Pe);
        Q = BigFloat::view_of(Qe);
    }

    // The test comes before the decrement: with K = 4 and from = 1 the body runs for i = 2 and 1,
    // and for K - 1 = from not at all.
    for (uint64_t i = K - 1; i-- > from;) {
        const SeriesPartition& part = parts[i];
        const uint64_t d = depth_of(part);
        // Rounding down to a multiple of four words, such as 1003 to 1000, keeps Qe on the same
        // 32-byte alignment as the start of A.
        const uint64_t W = recursion_memory(part.product_words, d, mp.threads).words & ~uint64_t(3);
        log_progress(log, "Series: ", i, N - part.end, N);
        StatusScope scope(line);
        engine_views::push_partition_labels(scope, i, N - part.end, N);
        if (2 * W > A.AL) raise_buffer_too_small("nb_BSS_P2B2_BBP::B_PSR()", A.AL, 2 * W);

        // P and Q hold the running sum, so the new block has to live in A, with B as its T.
        ExactFloatR Pe = exact_at(A.base, W), Qe = exact_at(A.base + W, W), Te = exact_at(B.base, W);
        exact_block(log, mp, Pe, Qe, Te, part.start, part.end, W, d, line);
        const BigFloat Pi = BigFloat::view_of(Pe), Qi = BigFloat::view_of(Qe);

        StatusScope fold(line);
        fold.push("  ", 'Y', kRedrawNone);
        fold.push_count(int64_t(double(P.L) * series_units::kDigitsPerWord + 1), 'Y', kRedrawWhenDue);
        BigFloat U = engine_views::whole_buffer(A), V = engine_views::whole_buffer(B);
        merge_partition(mp, Pi, Qi, P, Q, U, V, subtract_at(part.start, part.end), part.sum_words);
    }
}
