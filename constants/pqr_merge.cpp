// Merges of the P/Q/R engine: two neighbouring ranges, and a partition into the running sum.
//
// Four exact products per merge but two forward transforms: R_L serves T = P_R R_L and R = R_R R_L,
// then Q_R serves P = P_L Q_R and Q = Q_L Q_R. P and Q are formed from word 0 on so that T lies inside
// P for the in-place sum. Each output is written only after every input it covers was transformed.
#include "bignum/transform_helper.h"
#include "constants/pqr_engine.h"

void nb_BSS_P2B3_Type0::merge(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, ExactFloatR& T,
                              const ExactFloatR& PL, const ExactFloatR& QL, const ExactFloatR& RL,
                              const ExactFloatR& PR, const ExactFloatR& QR, const ExactFloatR& RR,
                              bool subtract) const {
    TransformHelper::set_mul2_exact(mp, T, R, PR, RL, RR);
    R.drop_low_zero_words();
    TransformHelper::set_mul2_exactR(mp, P, Q, PL, QR, QL, 0);
    Q.drop_low_zero_words();
    if (subtract)
        P -= T;
    else
        P += T;
}

void nb_BSS_P2B3_Type0::merge_serial(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R,
                                     const ExactFloatR& P2, const ExactFloatR& Q2, const ExactFloatR& R2,
                                     ExactFloatR& T, bool subtract) const {
    const ExactFloatR PL = P, QL = Q, RL = R;
    merge(mp, P, Q, R, T, PL, QL, RL, P2, Q2, R2, subtract);
}

// P = P_i Q -/+ R_i P and Q = Q_i Q, all kept to p words: the partition is the left neighbour.
void nb_BSS_P2B3_Type0::merge_partition(const MulParams& mp, const BigFloat& Pi, const BigFloat& Qi,
                                        const BigFloat& Ri, BigFloat& P, BigFloat& Q, BigFloat& U, BigFloat& V,
                                        bool subtract, uint64_t p) const {
    TransformHelper::set_mul2(mp, V, p, Q, p, Pi, Q, Qi);
    TransformHelper::set_mul(U, mp, P, Ri, p);
    if (subtract)
        P.set_sub(V, U, p);
    else
        P.set_add(V, U, p);
}
