// Merge of two neighbouring ranges of the P/Q/R engine (the fold of a partition is pqr_fold.cpp).
//
// Four exact products per merge but two forward transforms: R_L serves T = P_R R_L and R = R_R R_L,
// then Q_R serves P = P_L Q_R and Q = Q_L Q_R. P and Q are formed from word 0 on so that T lies inside
// P for the in-place sum. Each output is written only after every input it covers was transformed.
// With threads to share and room in the scratch, the two pairs run side by side when neither writes
// over the other's operands. P, the full-size result, usually lies over P_R: the left pair then waits,
// before it writes P, until the cross pair has transformed P_R.
#include <atomic>

#include "bignum/transform_helper.h"
#include "series/merge_lanes.h"
#include "series/pqr_engine.h"

namespace {

using merge_lanes::meet;
using merge_lanes::Span;
using merge_lanes::words_of;

// Zero words written below a product of A and B so that it starts at word position 0.
uint64_t gap_below(const ExactFloat& A, const ExactFloat& B) {
    const int64_t f = A.exp + B.exp;
    return f > 0 ? static_cast<uint64_t>(f) : 0;
}

// The words each pair writes from its buffers' starts: T and R as they are, P and Q down to word
// position 0 (zero words fill the gap below the product's exponent). P may meet P_R (see Gate).
bool lanes_apart(const ExactFloatR& P, const ExactFloatR& Q, const ExactFloatR& R, const ExactFloatR& T,
                 const ExactFloatR& PL, const ExactFloatR& QL, const ExactFloatR& RL, const ExactFloatR& PR,
                 const ExactFloatR& QR, const ExactFloatR& RR) {
    const Span tw{T.base, PR.L + RL.L}, rw{R.base, RL.L + RR.L};
    const Span pw{P.base, gap_below(PL, QR) + PL.L + QR.L}, qw{Q.base, gap_below(QL, QR) + QL.L + QR.L};
    for (Span w : {tw, rw}) {
        if (meet(w, words_of(PL)) || meet(w, words_of(QL)) || meet(w, words_of(QR)) || meet(w, pw) || meet(w, qw))
            return false;
    }
    for (Span w : {pw, qw}) {
        if (meet(w, words_of(RL)) || meet(w, words_of(RR))) return false;
    }
    return !meet(qw, words_of(PR));
}

// Opened by the cross pair once P_R is transformed (or when it fails), awaited by the left pair before
// it writes P.
class Gate {
public:
    void open() {
        open_.store(1, std::memory_order_release);
        open_.notify_all();
    }
    void wait() {
        while (open_.load(std::memory_order_acquire) == 0) open_.wait(0, std::memory_order_acquire);
    }

private:
    std::atomic<uint32_t> open_{0};
};

struct OpensGate : PairSteps {
    Gate& gate;
    explicit OpensGate(Gate& g) : gate(g) {}
    ~OpensGate() override { gate.open(); }
    void operands_read() override { gate.open(); }
};

struct AwaitsGate : PairSteps {
    Gate& gate;
    explicit AwaitsGate(Gate& g) : gate(g) {}
    void before_write() override { gate.wait(); }
};

}  // namespace

bool nb_BSS_P2B3_Type0::merge_in_lanes(const MulParams& mp, const ExactFloatR& P, const ExactFloatR& Q,
                                       const ExactFloatR& R, const ExactFloatR& T, const ExactFloatR& PL,
                                       const ExactFloatR& QL, const ExactFloatR& RL, const ExactFloatR& PR,
                                       const ExactFloatR& QR, const ExactFloatR& RR) {
    if (mp.threads < 2) return false;
    if (!lanes_apart(P, Q, R, T, PL, QL, RL, PR, QR, RR)) return false;
    const merge_lanes::Lanes l = merge_lanes::split(mp);
    return merge_lanes::pair_scratch(mp, PR.L + RL.L, RL.L + RR.L, l.first.threads) <= l.first.scratch_bytes &&
           merge_lanes::pair_scratch(mp, PL.L + QR.L, QR.L + QL.L, l.second.threads) <= l.second.scratch_bytes;
}

void nb_BSS_P2B3_Type0::merge(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, ExactFloatR& T,
                              const ExactFloatR& PL, const ExactFloatR& QL, const ExactFloatR& RL,
                              const ExactFloatR& PR, const ExactFloatR& QR, const ExactFloatR& RR,
                              bool subtract) const {
    const bool side_by_side = merge_in_lanes(mp, P, Q, R, T, PL, QL, RL, PR, QR, RR);
    Gate gate;
    auto cross = [&](const MulParams& m) {
        OpensGate opens(gate);  // also on the way out of a failure
        TransformHelper::set_mul2_exact(m, T, R, PR, RL, RR, side_by_side ? &opens : nullptr);
        R.drop_low_zero_words();
    };
    auto left = [&](const MulParams& m) {
        AwaitsGate awaits(gate);
        TransformHelper::set_mul2_exactR(m, P, Q, PL, QR, QL, 0, side_by_side ? &awaits : nullptr);
        Q.drop_low_zero_words();
    };
    const merge_lanes::Lanes l = merge_lanes::split(mp);
    merge_lanes::run_pairs(side_by_side ? &l : nullptr, mp, cross, left);
    if (subtract)
        P.sub(T, mp.threads);
    else
        P.add(T, mp.threads);
}

void nb_BSS_P2B3_Type0::merge_serial(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R,
                                     const ExactFloatR& P2, const ExactFloatR& Q2, const ExactFloatR& R2,
                                     ExactFloatR& T, bool subtract) const {
    const ExactFloatR PL = P, QL = Q, RL = R;
    merge(mp, P, Q, R, T, PL, QL, RL, P2, Q2, R2, subtract);
}
