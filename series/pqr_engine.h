#pragma once
// nb_BSS_P2B3_Type0: binary splitting of P/Q/R series.
//
// A range [a, b) stands for the terms k = a+1 .. b and yields three exact non-negative integers:
// Q = q(a+1)..q(b), R = r(a+1)..r(b) and P, the range's partial sum scaled by Q. Two neighbours
// [a, m) and [m, b) merge as
//     P = P_L Q_R -/+ R_L P_R,   Q = Q_L Q_R,   R = R_L R_R
// (minus when the series alternates and m - a is odd). Every product carries its residue modulo
// 2^61 - 1 from its operands, and each finished block is checked against its words.
//
// Buffers belong to the caller; the recursions only carve views out of them and allocate nothing.
// The recursions run on the binary-splitting skeleton (binary_splitting.h): the serial one keeps its
// left result at the start of each buffer and evaluates the right half just above it; the fork-join
// one halves the buffers, the scratch and the threads.

#include <cstdint>

#include "bignum/basic_int.h"
#include "bignum/bigfloat.h"
#include "bignum/convolution.h"
#include "bignum/exact_float.h"
#include "series/common_factors.h"
#include "series/merge_lanes.h"
#include "series/series.h"

class EventLog;
class StatusLine;

class nb_BSS_P2B3_Type0 : public nb_BSS {
public:
    using nb_BSS::nb_BSS;

    // Direct evaluation of a short range into P, Q, R; T1 and T2 are scratch.
    virtual void BSR_End(BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1, BasicIntR& T2, uint64_t a,
                         uint64_t b) const = 0;

    // Linear factors of r(k) and q(k) whose small primes the serial recursion cancels, or none.
    virtual const CommonFactors* common_factors() const { return nullptr; }

    // Left in P, Q, R (their buffers reach over the right numbers), right in P2, Q2, R2.
    void merge_serial(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, const ExactFloatR& P2,
                      const ExactFloatR& Q2, const ExactFloatR& R2, ExactFloatR& T, bool subtract) const;
    void merge(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, ExactFloatR& T,
               const ExactFloatR& PL, const ExactFloatR& QL, const ExactFloatR& RL, const ExactFloatR& PR,
               const ExactFloatR& QR, const ExactFloatR& RR, bool subtract) const;

    void B_BSR_serial(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, ExactFloatR& T,
                      uint64_t a, uint64_t b) const;
    // c: capacity of each buffer in words; cap: thread cap of the merges.
    void B_BSR_parallel(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, ExactFloatR& T,
                        uint64_t a, uint64_t b, uint64_t c, uint64_t cap) const;
    void B_BSR(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, ExactFloatR& T, uint64_t a,
               uint64_t b, uint64_t c, uint64_t cap) const;
    void B_BSR_top(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, ExactFloatR& T, uint64_t a,
                   uint64_t b, uint64_t c, uint64_t depth, StatusLine* line) const;

    // Folds partition i (the left neighbour) into the running sums P, Q, kept to p words.
    void merge_partition(const MulParams& mp, const BigFloat& Pi, const BigFloat& Qi, const BigFloat& Ri,
                         BigFloat& P, BigFloat& Q, BigFloat& U, BigFloat& V, bool subtract, uint64_t p) const;
    // The partitions from..last of the plan into P, Q; A and B are the work buffers of 2 x recursion words.
    void B_PSR(EventLog* log, const MulParams& mp, const SeriesPartitionPlan& plan, uint64_t from, BigFloat& P,
               BigFloat& Q, BigFloat& A, BigFloat& B, StatusLine* line) const;

    // The truncated-precision recursion of the partitions the plan marks (pqr_asr.cpp): each range kept
    // to the precision the series still needs from its first term on (pl for a whole range, pm from m).
    void merge_ASR(const MulParams& mp, BigFloat& P, BigFloat& Q, BigFloat& R, BigFloat& T, const BigFloat& PL,
                   const BigFloat& QL, const BigFloat& RL, const BigFloat& PR, const BigFloat& QR, const BigFloat& RR,
                   uint64_t pl, uint64_t pm, bool subtract) const;
    void B_ASR_serial(const MulParams& mp, BigFloat& P, BigFloat& Q, BigFloat& R, BigFloat& T, uint64_t a, uint64_t b,
                      uint64_t pr, uint64_t p0) const;
    void B_ASR_parallel(const MulParams& mp, BigFloat& P, BigFloat& Q, BigFloat& R, BigFloat& T, uint64_t a,
                        uint64_t b, uint64_t c, uint64_t pr, uint64_t p0, uint64_t cap) const;
    void B_ASR(const MulParams& mp, BigFloat& P, BigFloat& Q, BigFloat& R, BigFloat& T, uint64_t a, uint64_t b,
               uint64_t c, uint64_t pr, uint64_t p0, uint64_t cap) const;
    void B_ASR_top(const MulParams& mp, BigFloat& P, BigFloat& Q, BigFloat& R, BigFloat& T, uint64_t a, uint64_t b,
                   uint64_t c, uint64_t pr, uint64_t p0, uint64_t depth, StatusLine* line) const;

    // Whether merge can run its two pairs of products side by side: two or more threads, each pair's
    // products within half of the scratch, and no pair writing over the other's operands.
    static bool merge_in_lanes(const MulParams& mp, const ExactFloatR& P, const ExactFloatR& Q, const ExactFloatR& R,
                               const ExactFloatR& T, const ExactFloatR& PL, const ExactFloatR& QL,
                               const ExactFloatR& RL, const ExactFloatR& PR, const ExactFloatR& QR,
                               const ExactFloatR& RR);

    // Whether merge_partition can run its pair and its single product side by side; fills the lanes.
    static bool fold_in_lanes(const MulParams& mp, const BigFloat& Pi, const BigFloat& Qi, const BigFloat& Ri,
                              const BigFloat& P, const BigFloat& Q, const BigFloat& U, const BigFloat& V,
                              uint64_t p, merge_lanes::Lanes& lanes);

    // One exact partition [s, e) into P, Q, R with T as cross buffer, checked; a block whose residues
    // disagree is evaluated again a bounded number of times.
    void exact_block(EventLog* log, const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R,
                     ExactFloatR& T, uint64_t s, uint64_t e, uint64_t c, uint64_t depth, StatusLine* line,
                     bool check_R) const;
};

// How many times an in-memory block whose check failed is evaluated again before the run ends.
inline constexpr int kBlockRecomputations = 2;
