// Recursions of the P/Q/R engine over caller buffers.
//
//   B_BSR_top ── depth > 0 and > 999 terms: halves one after the other, all threads, half buffers
//       └─ B_BSR ── > 1 thread and > 999 terms: B_BSR_parallel (fork-join, halves of everything)
//                └─ otherwise B_BSR_serial (left result at the buffer starts, right just above)
//                        ├─ fewer than leaf_terms terms: the series' leaf
//                        └─ a series with common factors, subtree short enough: from there on each
//                           merge first cancels R_L against Q_R
#include <exception>

#include "constants/engine_views.h"
#include "constants/pqr_engine.h"
#include "runtime/exception.h"
#include "runtime/status_line.h"
#include "runtime/threads.h"

namespace {

using engine_views::exact_at;
using engine_views::half_capacity;
using engine_views::int_at;
using engine_views::take_int;

// The free part of x's buffer above its words.
ExactFloatR above(const ExactFloatR& x) { return engine_views::after(x, x.L, "nb_BSS_P2B3_Type0::B_BSR_serial()"); }

// One half of a fork: its own buffers, scratch slice and threads. An exception on the spawned
// thread is kept and raised again in the caller after the join.
struct HalfTask : nmp::Threads::Task {
    // The task lives on the stack of the call that forks it and only borrows the series. The range
    // is [a, b), c the words of each of its buffers, cap a value handed down unchanged to every
    // merge of the fork tree.
    const nb_BSS_P2B3_Type0* series;
    MulParams mp;
    ExactFloatR P, Q, R, T;
    uint64_t a, b, c, cap;
    std::exception_ptr error;

    void run(uint64_t) override {
        try {
            series->B_BSR(mp, P, Q, R, T, a, b, c, cap);
        } catch (...) {
            error = std::current_exception();
        }
    }
};

}  // namespace

void nb_BSS_P2B3_Type0::B_BSR_serial(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R,
                                     ExactFloatR& T, uint64_t a, uint64_t b) const {
    serial(mp, P, Q, R, T, a, b, nullptr, nullptr);
}

// Leaves P, Q and R of [a, b) at the start of their buffers. T carries nothing between calls, so
// both halves use the same one. The pointers subtree and e are either both null or both set; e
// brings the range's exponents back to the caller for its own cancelling.
void nb_BSS_P2B3_Type0::serial(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, ExactFloatR& T,
                               uint64_t a, uint64_t b, const CommonFactors::Subtree* subtree,
                               CommonFactors::Exponents* e) const {
    if (b - a < leaf_terms) {
        // The leaf gets a second temporary at the start of mp.scratch, as long as T. Scratch
        // contents therefore do not survive a leaf.
        BasicIntR p = int_at(P.base, P.AL), q = int_at(Q.base, Q.AL), r = int_at(R.base, R.AL);
        BasicIntR t1 = int_at(T.base, T.AL), t2 = int_at(static_cast<uint64_t*>(mp.scratch), T.AL);
        BSR_End(p, q, r, t1, t2, a, b);
        take_int(P, p);
        take_int(Q, q);
        take_int(R, r);
        if (subtree != nullptr) subtree->leaf(a, b, *e);
        return;
    }
    // Cancelling starts at the first range short enough. With a limit of 1000, a range of 1500
    // terms is split first, and a part of 900 then sets up its own subtree. The inner call has the
    // same range but a non-null subtree, so it goes on to the split instead of coming back here.
    // The exponents are dropped afterwards, as merges above this range do not cancel.
    if (const CommonFactors* f = common_factors(); subtree == nullptr && f != nullptr && b - a <= f->subtree_terms()) {
        const CommonFactors::Subtree whole(*f, a, b);
        CommonFactors::Exponents exponents;
        serial(mp, P, Q, R, T, a, b, &whole, &exponents);
        return;
    }
    // Up to 100 terms the middle will do: a = 10, b = 30 gives m = 20. From 101 terms on,
    // split_point chooses.
    const uint64_t m = b - a > 100 ? split_point(a, b) : a + (b - a) / 2;
    serial(mp, P, Q, R, T, a, m, subtree, e);
    // The left half must be finished first, since its lengths decide where the right one begins:
    // if P has 30 words, P2 starts above them.
    ExactFloatR P2 = above(P), Q2 = above(Q), R2 = above(R);
    CommonFactors::Exponents right;
    serial(mp, P2, Q2, R2, T, m, b, subtree, subtree != nullptr ? &right : nullptr);
    // This has to precede the merge. Each of its four products, P_R R_L, R_R R_L, P_L Q_R and Q_L
    // Q_R, contains exactly one of R_L and Q_R, so dividing both by 6 makes the merged P, Q and R
    // all 6 times smaller and leaves their ratios unchanged.
    if (subtree != nullptr) subtree->factors.cancel(R, Q2, *e, right, a, b);
    merge_serial(mp, P, Q, R, P2, Q2, R2, T, subtract_at(a, m));
}

// Each half of a fork comes back here with its share of the threads, so forking goes on until one
// thread or fewer than 1000 terms remain. The serial path needs neither c nor cap.
void nb_BSS_P2B3_Type0::B_BSR(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, ExactFloatR& T,
                              uint64_t a, uint64_t b, uint64_t c, uint64_t cap) const {
    if (mp.threads > 1 && b - a > 999)
        B_BSR_parallel(mp, P, Q, R, T, a, b, c, cap);
    else
        B_BSR_serial(mp, P, Q, R, T, a, b);
}

void nb_BSS_P2B3_Type0::B_BSR_parallel(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R,
                                       ExactFloatR& T, uint64_t a, uint64_t b, uint64_t c, uint64_t cap) const {
    const uint64_t m = split_point(a, b);
    const uint64_t h = half_capacity(c);

    HalfTask left, right;
    left.series = right.series = this;
    engine_views::halve(mp, left.mp, right.mp);
    // T is split like the other three buffers because the halves run at the same time, unlike in
    // B_BSR_top.
    left.P = exact_at(P.T, h), left.Q = exact_at(Q.T, h), left.R = exact_at(R.T, h), left.T = exact_at(T.T, h);
    right.P = exact_at(P.T + h, h), right.Q = exact_at(Q.T + h, h), right.R = exact_at(R.T + h, h);
    right.T = exact_at(T.T + h, h);
    left.a = a, left.b = m, right.a = m, right.b = b;
    left.c = right.c = h;
    left.cap = right.cap = cap;

    engine_views::fork_halves(left, right);

    const MulParams top = engine_views::capped(mp, cap);
    // The outputs start where the left inputs lie and may grow over the right ones, which merge()
    // allows. Both tasks must have ended by now, as their results are read here.
    merge(top, P, Q, R, T, left.P, left.Q, left.R, right.P, right.Q, right.R, subtract_at(a, m));
}

// Each level of depth halves the buffers for P, Q and R, so depth 2 gives up to four blocks of
// about c / 4 words, run one after another. T is passed on whole, since a finished half leaves
// nothing in it.
void nb_BSS_P2B3_Type0::B_BSR_top(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R,
                                  ExactFloatR& T, uint64_t a, uint64_t b, uint64_t c, uint64_t depth,
                                  StatusLine* line) const {
    StatusScope scope(line);
    if (b - a > 999 && depth != 0) {
        const uint64_t m = split_point(a, b);
        const uint64_t h = half_capacity(c);
        ExactFloatR PL = exact_at(P.T, h), QL = exact_at(Q.T, h), RL = exact_at(R.T, h);
        ExactFloatR PR = exact_at(P.T + h, h), QR = exact_at(Q.T + h, h), RR = exact_at(R.T + h, h);
        {
            StatusScope half(line);
            half.push("0", 'G', kRedrawNone);
            B_BSR_top(mp, PL, QL, RL, T, a, m, h, depth - 1, line);
        }
        {
            StatusScope half(line);
            half.push("1", 'G', kRedrawNone);
            B_BSR_top(mp, PR, QR, RR, T, m, b, h, depth - 1, line);
        }
        scope.push("-  ", 'G', kRedrawNone);
        scope.push_count(int64_t(double(PL.L) * series_units::kDigitsPerWord + 1), 'Y', kRedrawWhenDue);
        merge(mp, P, Q, R, T, PL, QL, RL, PR, QR, RR, subtract_at(a, m));
        return;
    }
    scope.push(" -> ", 'B', kRedrawNone);
    scope.push_count(int64_t(product_digits(a, b)), 'Y', kRedrawWhenDue);
    // The full thread count becomes the cap for all merges of the fork tree below.
    B_BSR(mp, P, Q, R, T, a, b, c, mp.threads);
}
