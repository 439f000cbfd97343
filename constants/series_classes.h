#pragma once
// The concrete series: their term counts and size functions, and the Pi leaves.
//
// Constants in the size formulas are the logarithms of each series' per-term factors
// (36.93111616078457 = ln(640320^3/24), 32.65445004176851 = ln(640320^3/1728), ...). S(x) below is
// stirling_ln_factorial. The leaves of the series other than Pi's come with their drivers; until then
// those P/Q/R classes stay abstract.

#include <cstdint>

#include "constants/pqr_engine.h"
#include "constants/series.h"

// P/Q series of the BBP type; its engine comes with its driver.
class nb_BSS_P2B2_BBP : public nb_BSS {
public:
    using nb_BSS::nb_BSS;
};

class Series_Pi_Chudnovsky : public nb_BSS_P2B3_Type0 {
public:
    Series_Pi_Chudnovsky() : nb_BSS_P2B3_Type0(true, 19, 8) {}
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;
    void BSR_End(BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1, BasicIntR& T2, uint64_t a,
                 uint64_t b) const override;
};

class Series_Pi_Ramanujan : public nb_BSS_P2B3_Type0 {
public:
    Series_Pi_Ramanujan() : nb_BSS_P2B3_Type0(false, 19, 12) {}
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;
    void BSR_End(BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1, BasicIntR& T2, uint64_t a,
                 uint64_t b) const override;
};

// The leaves, slot 5 of the two Pi series.
void Pi_Chudnovsky_BSR_End(const nb_BSS_P2B3_Type0& series, BasicIntR& P, BasicIntR& Q, BasicIntR& R,
                           BasicIntR& T1, BasicIntR& T2, uint64_t a, uint64_t b);
void Pi_Ramanujan_BSR_End(const nb_BSS_P2B3_Type0& series, BasicIntR& P, BasicIntR& Q, BasicIntR& R,
                          BasicIntR& T1, BasicIntR& T2, uint64_t a, uint64_t b);

class Series_E_Taylor : public nb_BSS {
public:
    explicit Series_E_Taylor(bool alternating_) : nb_BSS(alternating_, 6, 16) {}
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;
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
};

class Series_EulerGamma_BM_C : public nb_BSS_P2B3_Type0 {
public:
    int32_t k;
    explicit Series_EulerGamma_BM_C(int32_t k_) : nb_BSS_P2B3_Type0(false, 17, 8), k(k_) {}
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;
    uint64_t PrecisionAtIndex(uint64_t m, uint64_t p) const override;
    double L_C(double m) const;  // ln of (2m)!^3 / (m!^4 (16n)^(2m))
};

class Series_ArcCoth : public nb_BSS_P2B3_Type0 {
public:
    uint64_t x2;
    double log_x2;
    explicit Series_ArcCoth(uint64_t x);
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;
};

class Series_Zeta3_AZ2 : public nb_BSS_P2B3_Type0 {
public:
    Series_Zeta3_AZ2() : nb_BSS_P2B3_Type0(true, 37, 6) {}
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;
};

class Series_Zeta3_AZ1 : public nb_BSS_P2B3_Type0 {
public:
    Series_Zeta3_AZ1() : nb_BSS_P2B3_Type0(true, 24, 12) {}
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;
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
};

class Series_Catalan_Lupas : public nb_BSS_P2B3_Type0 {
public:
    Series_Catalan_Lupas() : nb_BSS_P2B3_Type0(true, 21, 10) {}
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;
};

class Series_Catalan_Huvent : public nb_BSS_P2B2_BBP {
public:
    Series_Catalan_Huvent() : nb_BSS_P2B2_BBP(true, 60, 2) {}
    uint64_t terms_needed(uint64_t p) const override;
    double log_size_at(double x) const override;
    double log_size_range(uint64_t a, uint64_t b) const override;
};
