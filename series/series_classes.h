#pragma once
// The concrete series: their term counts and size functions, and the Pi leaves.
//
// Constants in the size formulas are the logarithms of each series' per-term factors
// (36.93111616078457 = ln(640320^3/24), 32.65445004176851 = ln(640320^3/1728), ...). S(x) below is
// stirling_ln_factorial. Slot 5 of each P/Q/R class is its leaf (pi_leaves.cpp, leaves_*.cpp).

#include <cstdint>

#include "series/p2b2_engine.h"
#include "series/pqr_engine.h"
#include "series/series.h"


class Series_Pi_Chudnovsky : public nb_BSS_P2B3_Type0 {
public:
    Series_Pi_Chudnovsky() : nb_BSS_P2B3_Type0(true, 19, 8) {}
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;
    void BSR_End(BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1, BasicIntR& T2, uint64_t a,
                 uint64_t b) const override;
    const CommonFactors* common_factors() const override;
};

class Series_Pi_Ramanujan : public nb_BSS_P2B3_Type0 {
public:
    Series_Pi_Ramanujan() : nb_BSS_P2B3_Type0(false, 19, 12) {}
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;
    void BSR_End(BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1, BasicIntR& T2, uint64_t a,
                 uint64_t b) const override;
    const CommonFactors* common_factors() const override;
};

// The leaves, slot 5 of the two Pi series.
void Pi_Chudnovsky_BSR_End(const nb_BSS_P2B3_Type0& series, BasicIntR& P, BasicIntR& Q, BasicIntR& R,
                           BasicIntR& T1, BasicIntR& T2, uint64_t a, uint64_t b);
void Pi_Ramanujan_BSR_End(const nb_BSS_P2B3_Type0& series, BasicIntR& P, BasicIntR& Q, BasicIntR& R,
                          BasicIntR& T1, BasicIntR& T2, uint64_t a, uint64_t b);

// exp(1) = sum 1/k!, or exp(-1) when alternating. A range gives Q, the product of its term indices, and
// P, its partial sum scaled by Q; neighbours merge as P = P_L Q_R -/+ P_R, Q = Q_L Q_R (e_engine.cpp).
class Series_E_Taylor : public nb_BSS {
public:
    explicit Series_E_Taylor(bool alternating_) : nb_BSS(alternating_, 6, 16) {}
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;

    // X2 = A2 C; X1 = A1 C -/+ B (C transformed once).
    void merge(const MulParams& mp, ExactFloatR& X1, ExactFloatR& X2, const ExactFloatR& A1, const ExactFloatR& A2,
               const ExactFloatR& B, const ExactFloatR& C, bool subtract) const;
    void B_BSR_serial(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a,
                      uint64_t b) const;
    void B_BSR_parallel(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a, uint64_t b,
                        uint64_t c, uint64_t cap) const;
    void B_BSR(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a, uint64_t b,
               uint64_t c, uint64_t cap) const;
    void B_BSR_top(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a, uint64_t b,
                   uint64_t c, uint64_t depth, StatusLine* line) const;
};

// Brent-McMillan A/B series of n = 2^k.
class Series_EulerGamma_BM_AB : public nb_BSS {
public:
    int32_t k;
    explicit Series_EulerGamma_BM_AB(int32_t k_) : nb_BSS(false, 18, 1), k(k_) {}
    SeriesMemory memory_cost(const SeriesPartitionPlan& plan, uint64_t first, uint64_t threads) const override;
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;
    double L_AB(double x) const;  // ln of the term magnitude (n^x / x!)^2

    // The engine of the four numbers P, Q, R, T of a range (ab_engine.cpp). S1, S2, S3 are scratch
    // areas; c is the capacity of R, T and each scratch area in words (P and Q get half of it).
    void merge(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, ExactFloatR& T,
               const ExactFloatR& PL, const ExactFloatR& QL, const ExactFloatR& RL, const ExactFloatR& TL,
               const ExactFloatR& PR, const ExactFloatR& QR, const ExactFloatR& RR, const ExactFloatR& TR,
               ExactFloatR& S1, ExactFloatR& S2, ExactFloatR& S3) const;
    void B_BSR_serial(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, ExactFloatR& T,
                      ExactFloatR& S1, ExactFloatR& S2, ExactFloatR& S3, uint64_t a, uint64_t b) const;
    void B_BSR_parallel(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, ExactFloatR& T,
                        ExactFloatR& S1, ExactFloatR& S2, ExactFloatR& S3, uint64_t a, uint64_t b, uint64_t c,
                        uint64_t cap) const;
    void B_BSR(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, ExactFloatR& T, ExactFloatR& S1,
               ExactFloatR& S2, ExactFloatR& S3, uint64_t a, uint64_t b, uint64_t c, uint64_t cap) const;
    void B_BSR_top(const MulParams& mp, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, ExactFloatR& T,
                   ExactFloatR& S1, ExactFloatR& S2, ExactFloatR& S3, uint64_t a, uint64_t b, uint64_t c,
                   uint64_t depth, StatusLine* line) const;
    // Folds partition i (the left neighbour) into the running sums Q, R, T kept to p words.
    void merge_partition(const MulParams& mp, const BigFloat& Pi, const BigFloat& Qi, const BigFloat& Ri,
                         BigFloat& Ti, BigFloat& Q, BigFloat& R, BigFloat& T, BigFloat& U, BigFloat& V, BigFloat& W,
                         uint64_t p) const;
    // The partitions from..last of the plan into Q, R, T; X, Y, Z are work buffers of 2 x recursion words.
    void B_PSR(EventLog* log, const MulParams& mp, const SeriesPartitionPlan& plan, uint64_t from, BigFloat& Q,
               BigFloat& R, BigFloat& T, BigFloat& X, BigFloat& Y, BigFloat& Z, StatusLine* line) const;
};

// The leaves of the A/B series: the term k = b alone, and the two terms k = b-1, b.
void EulerGamma_BM_AB_BSR_End1(int32_t K, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, ExactFloatR& T,
                               uint64_t b);
void EulerGamma_BM_AB_BSR_End2(int32_t K, ExactFloatR& P, ExactFloatR& Q, ExactFloatR& R, ExactFloatR& T,
                               uint64_t b);

class Series_EulerGamma_BM_C : public nb_BSS_P2B3_Type0 {
public:
    int32_t k;
    explicit Series_EulerGamma_BM_C(int32_t k_) : nb_BSS_P2B3_Type0(false, 17, 8), k(k_) {}
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;
    uint64_t PrecisionAtIndex(uint64_t m, uint64_t p) const override;
    double L_C(double m) const;  // ln of (2m)!^3 / (m!^4 (16n)^(2m))
    void BSR_End(BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1, BasicIntR& T2, uint64_t a,
                 uint64_t b) const override;
    const CommonFactors* common_factors() const override;
};

class Series_ArcCoth : public nb_BSS_P2B3_Type0 {
public:
    uint64_t x2;
    double log_x2;
    explicit Series_ArcCoth(uint64_t x);
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;
    void BSR_End(BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1, BasicIntR& T2, uint64_t a,
                 uint64_t b) const override;
    const CommonFactors* common_factors() const override;
};

class Series_Zeta3_AZ2 : public nb_BSS_P2B3_Type0 {
public:
    Series_Zeta3_AZ2() : nb_BSS_P2B3_Type0(true, 37, 6) {}
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;
    void BSR_End(BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1, BasicIntR& T2, uint64_t a,
                 uint64_t b) const override;
    const CommonFactors* common_factors() const override;
};

class Series_Zeta3_AZ1 : public nb_BSS_P2B3_Type0 {
public:
    Series_Zeta3_AZ1() : nb_BSS_P2B3_Type0(true, 24, 12) {}
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;
    void BSR_End(BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1, BasicIntR& T2, uint64_t a,
                 uint64_t b) const override;
    const CommonFactors* common_factors() const override;
};

// Series of ArcSinlemn(num/den).
class Series_ArcSinlemn : public nb_BSS_P2B3_Type0 {
public:
    uint64_t num, den, num4, den4;
    double log_num4, log_den4, log_ratio4;
    Series_ArcSinlemn(uint64_t num_, uint64_t den_);
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;
    void BSR_End(BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1, BasicIntR& T2, uint64_t a,
                 uint64_t b) const override;
    const CommonFactors* common_factors() const override;
};

class Series_Catalan_Lupas : public nb_BSS_P2B3_Type0 {
public:
    Series_Catalan_Lupas() : nb_BSS_P2B3_Type0(true, 21, 10) {}
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;
    void BSR_End(BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1, BasicIntR& T2, uint64_t a,
                 uint64_t b) const override;
    const CommonFactors* common_factors() const override;
};

class Series_Catalan_Huvent : public nb_BSS_P2B2_BBP {
public:
    Series_Catalan_Huvent() : nb_BSS_P2B2_BBP(true, 60, 2) {}
    void BSR_End(ExactFloatR& P, ExactFloatR& Q, ExactFloatR& T, uint64_t a, uint64_t b) const override;
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;
};
