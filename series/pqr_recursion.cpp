// Recursions of the P/Q/R engine over caller buffers, on the binary-splitting skeleton.
//
//   serial: the left result at the starts of P, Q, R, the right one just above it, T shared; a series
//           with common factors cancels them from the first subtree that is short enough on
//   fork:   P, Q, R, T halved, h words each;   top: P, Q, R halved, T shared
#include "series/binary_splitting.h"
#include "series/pqr_engine.h"

namespace {

using engine_views::exact_at;
using engine_views::int_at;
using engine_views::take_int;

struct Numbers {
    ExactFloatR P, Q, R, T;

    void out(ExactFloatR& P_, ExactFloatR& Q_, ExactFloatR& R_, ExactFloatR& T_) const {
        P_ = P, Q_ = Q, R_ = R, T_ = T;
    }
};

// The free part of x's buffer above its words.
ExactFloatR above(const ExactFloatR& x) { return engine_views::after(x, x.L, "nb_BSS_P2B3_Type0::B_BSR_serial()"); }

// What the plain recursion and the cancelling one share.
struct PqrShape : bsr::Engine<nb_BSS_P2B3_Type0> {
    void end_leaf(const MulParams& mp, Numbers& x, uint64_t a, uint64_t b) const {
        BasicIntR p = int_at(x.P.base, x.P.AL), q = int_at(x.Q.base, x.Q.AL), r = int_at(x.R.base, x.R.AL);
        BasicIntR t1 = int_at(x.T.base, x.T.AL), t2 = int_at(static_cast<uint64_t*>(mp.scratch), x.T.AL);
        series.BSR_End(p, q, r, t1, t2, a, b);
        take_int(x.P, p);
        take_int(x.Q, q);
        take_int(x.R, r);
    }
    static Numbers above_numbers(const Numbers& x) { return {above(x.P), above(x.Q), above(x.R), x.T}; }
    void merge_numbers(const MulParams& mp, Numbers& x, const Numbers& right, uint64_t a, uint64_t m) const {
        series.merge_serial(mp, x.P, x.Q, x.R, right.P, right.Q, right.R, x.T, series.subtract_at(a, m));
    }
};

// Inside a subtree whose common small primes cancel: every range carries the exponents of the tracked
// primes in its R and Q, and each merge first divides R_L and Q_R by the part they share.
struct Cancelling : PqrShape {
    const CommonFactors::Subtree& subtree;

    struct Node {
        Numbers n;
        CommonFactors::Exponents e;
    };

    void leaf(const MulParams& mp, Node& x, uint64_t a, uint64_t b) const {
        end_leaf(mp, x.n, a, b);
        subtree.leaf(a, b, x.e);
    }
    Node above(const Node& x, uint64_t) const {
        Node right;
        right.n = above_numbers(x.n);
        return right;
    }
    void merge_serial(const MulParams& mp, Node& x, Node& right, uint64_t a, uint64_t m, uint64_t b) const {
        subtree.factors.cancel(x.n.R, right.n.Q, x.e, right.e, a, b);
        merge_numbers(mp, x.n, right.n, a, m);
    }
};

struct Exact : PqrShape {
    using Node = Numbers;
    const CommonFactors* factors = series.common_factors();

    // A subtree short enough to cancel its common primes is a leaf of the plain recursion.
    bool is_leaf(uint64_t a, uint64_t b) const {
        return b - a < series.leaf_terms || (factors != nullptr && b - a <= factors->subtree_terms());
    }
    void leaf(const MulParams& mp, Node& x, uint64_t a, uint64_t b) const {
        if (b - a < series.leaf_terms) {
            end_leaf(mp, x, a, b);
            return;
        }
        const CommonFactors::Subtree whole(*factors, a, b);
        Cancelling::Node whole_range{x, {}};
        bsr::serial(Cancelling{{{series}}, whole}, mp, whole_range, a, b);
        x = whole_range.n;
    }
    Node above(const Node& x, uint64_t) const { return above_numbers(x); }
    void merge_serial(const MulParams& mp, Node& x, const Node& right, uint64_t a, uint64_t m, uint64_t) const {
        merge_numbers(mp, x, right, a, m);
    }
    void fork_halves(const Node& x, uint64_t, uint64_t c, Node& left, Node& right) const {
        const uint64_t h = engine_views::half_capacity(c);
        left = {exact_at(x.P.T, h), exact_at(x.Q.T, h), exact_at(x.R.T, h), exact_at(x.T.T, h)};
        right = {exact_at(x.P.T + h, h), exact_at(x.Q.T + h, h), exact_at(x.R.T + h, h), exact_at(x.T.T + h, h)};
    }
    void top_halves(const Node& x, uint64_t, uint64_t c, Node& left, Node& right) const {
        const uint64_t h = engine_views::half_capacity(c);
        left = {exact_at(x.P.T, h), exact_at(x.Q.T, h), exact_at(x.R.T, h), x.T};
        right = {exact_at(x.P.T + h, h), exact_at(x.Q.T + h, h), exact_at(x.R.T + h, h), x.T};
    }
    void merge(const MulParams& mp, Node& x, const Node& l, const Node& r, uint64_t a, uint64_t m) const {
        series.merge(mp, x.P, x.Q, x.R, x.T, l.P, l.Q, l.R, r.P, r.Q, r.R, series.subtract_at(a, m));
    }
    static uint64_t label_words(const Node& left) { return left.P.L; }
};

}  // namespace

void nb_BSS_P2B3_Type0::B_BSR_serial(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R,
                                     ExactFloatR& T, uint64_t a, uint64_t b) const {
    Numbers x{P, Q, R, T};
    bsr::serial(Exact{{{*this}}}, mp, x, a, b);
    x.out(P, Q, R, T);
}

void nb_BSS_P2B3_Type0::B_BSR(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, ExactFloatR& T,
                              uint64_t a, uint64_t b, uint64_t c, uint64_t cap) const {
    Numbers x{P, Q, R, T};
    bsr::recursion(Exact{{{*this}}}, mp, x, a, b, c, cap);
    x.out(P, Q, R, T);
}

void nb_BSS_P2B3_Type0::B_BSR_parallel(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R,
                                       ExactFloatR& T, uint64_t a, uint64_t b, uint64_t c, uint64_t cap) const {
    Numbers x{P, Q, R, T};
    bsr::parallel(Exact{{{*this}}}, mp, x, a, b, c, cap);
    x.out(P, Q, R, T);
}

void nb_BSS_P2B3_Type0::B_BSR_top(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R,
                                  ExactFloatR& T, uint64_t a, uint64_t b, uint64_t c, uint64_t depth,
                                  StatusLine* line) const {
    Numbers x{P, Q, R, T};
    bsr::top(Exact{{{*this}}}, mp, x, a, b, c, depth, line);
    x.out(P, Q, R, T);
}
