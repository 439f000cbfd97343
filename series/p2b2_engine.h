#pragma once
// nb_BSS_P2B2_BBP: binary splitting of BBP-type P/Q series (Huvent's series of Catalan's constant).
//
// A range [a, b) yields Q, the product of its terms' denominators, and P, its partial sum scaled by Q;
// the geometric factor of the terms rides in P's word exponent, set by the leaf. Neighbours merge as
//     P = P_L Q_R -/+ P_R Q_L,   Q = Q_L Q_R
// (minus when the series alternates and m - a is odd). Q_L and Q_R are each transformed once for two
// of the three products. Buffers belong to the caller; the recursions only carve views out of them.
#include <cstdint>

#include "bignum/bigfloat.h"
#include "bignum/convolution.h"
#include "bignum/exact_float.h"
#include "series/series.h"

class EventLog;
class StatusLine;

class nb_BSS_P2B2_BBP : public nb_BSS {
public:
    using nb_BSS::nb_BSS;

    // Direct evaluation of a short range into P and Q; T is scratch.
    virtual void BSR_End(ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a, uint64_t b) const = 0;

    // X1 = A1 C -/+ B A2 and X2 = A2 C, with T taking the cross product B A2.
    void merge(const MulParams& mp, ExactFloatR& X1, ExactFloatR& X2, const ExactFloatR& A1, const ExactFloatR& A2,
               const ExactFloatR& B, const ExactFloatR& C, ExactFloatR& T, bool subtract) const;
    void B_BSR_serial(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a,
                      uint64_t b) const;
    void B_BSR_parallel(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a, uint64_t b,
                        uint64_t c, uint64_t cap) const;
    void B_BSR(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a, uint64_t b,
               uint64_t c, uint64_t cap) const;
    void B_BSR_top(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a, uint64_t b,
                   uint64_t c, uint64_t depth, StatusLine* line) const;

    // The partitions from..last of the plan into P, Q; A and B are work buffers of 2 x recursion words.
    void B_PSR(EventLog* log, const MulParams& mp, const SeriesPartitionPlan& plan, uint64_t from, BigFloat& P,
               BigFloat& Q, BigFloat& A, BigFloat& B, StatusLine* line) const;

    // One exact block [s, e) evaluated and checked, again a bounded number of times when the check fails.
    void exact_block(EventLog* log, const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t s,
                     uint64_t e, uint64_t c, uint64_t depth, StatusLine* line) const;
    // P = P_i Q -/+ P Q_i and Q = Q_i Q, kept to p words: the partition is the left neighbour.
    void merge_partition(const MulParams& mp, const BigFloat& Pi, const BigFloat& Qi, BigFloat& P, BigFloat& Q,
                         BigFloat& A, BigFloat& B, bool subtract, uint64_t p) const;
};
