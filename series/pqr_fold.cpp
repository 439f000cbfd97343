// Fold of a partition into the running sums of the P/Q/R engine, the partition being the left neighbour:
//     P = P_i Q -/+ R_i P,   Q = Q_i Q   (all kept to p words)
// The pair V = P_i Q, Q = Q_i Q (Q transformed once) and the product U = P R_i are independent. With two
// or more threads they run side by side when their transforms fit the scratch together and neither
// writes over the other's operands (U lies over R_i and Q_i in the work buffer A, V over P_i in B).
#include <algorithm>

#include "bignum/transform_helper.h"
#include "series/merge_lanes.h"
#include "series/pqr_engine.h"

namespace {

using merge_lanes::meet;
using merge_lanes::Span;
using merge_lanes::words_of;

struct FoldNeeds {
    const MulParams* mp;
    uint64_t pair_n1, pair_n2, single_n;
};

uint64_t pair_need(const void* c, uint64_t threads) {
    const FoldNeeds& f = *static_cast<const FoldNeeds*>(c);
    return merge_lanes::pair_scratch(*f.mp, f.pair_n1, f.pair_n2, threads);
}

uint64_t single_need(const void* c, uint64_t threads) {
    const FoldNeeds& f = *static_cast<const FoldNeeds*>(c);
    return merge_lanes::product_scratch(*f.mp, f.single_n, threads);
}

}  // namespace

bool nb_BSS_P2B3_Type0::fold_in_lanes(const MulParams& mp, const BigFloat& Pi, const BigFloat& Qi,
                                      const BigFloat& Ri, const BigFloat& P, const BigFloat& Q, const BigFloat& U,
                                      const BigFloat& V, uint64_t p, merge_lanes::Lanes& lanes) {
    if (mp.threads < 2) return false;
    // A kept product holds at most p + 2 words, written from its buffer's start.
    const Span uw{U.base, p + 2}, vw{V.base, p + 2}, qw{Q.base, p + 2};
    for (Span w : {vw, qw}) {
        if (meet(w, words_of(P)) || meet(w, words_of(Ri)) || meet(w, uw)) return false;
    }
    if (meet(uw, words_of(Pi)) || meet(uw, words_of(Qi)) || meet(uw, words_of(Q))) return false;
    const FoldNeeds needs{&mp, Pi.L + Q.L + 6, Q.L + Qi.L + 6, P.L + Ri.L + 6};
    return merge_lanes::split_by_need(mp, &needs, pair_need, single_need, lanes);
}

void nb_BSS_P2B3_Type0::merge_partition(const MulParams& mp, const BigFloat& Pi, const BigFloat& Qi,
                                        const BigFloat& Ri, BigFloat& P, BigFloat& Q, BigFloat& U, BigFloat& V,
                                        bool subtract, uint64_t p) const {
    auto pair = [&](const MulParams& m) { TransformHelper::set_mul2(m, V, p, Q, p, Pi, Q, Qi); };
    auto single = [&](const MulParams& m) { TransformHelper::set_mul(U, m, P, Ri, p); };
    merge_lanes::Lanes l;
    const bool side_by_side = fold_in_lanes(mp, Pi, Qi, Ri, P, Q, U, V, p, l);
    merge_lanes::run_pairs(side_by_side ? &l : nullptr, mp, pair, single);
    if (subtract)
        P.set_sub(V, U, p, mp.threads);
    else
        P.set_add(V, U, p, mp.threads);
}
