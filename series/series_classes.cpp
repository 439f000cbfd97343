/*
 * Gives each concrete series its size model: the terms needed for p words, the size of the exact
 * products up to an index, and the precision a range contributes. Where the contribution per term
 * is constant, the term count is a plain multiple of p; the e and Euler-Mascheroni series search
 * their size functions instead. The common_factors tables name the factors that the recursion may
 * cancel before a merge. The functions of one series must agree, since splitting, partitioning and
 * memory estimates combine them.
 */
#include "series/series_classes.h"

#include <algorithm>
#include <cmath>

#include "bignum/convolution.h"
#include "series/series_plan.h"

using namespace series_units;

namespace {

double S(double x) { return stirling_ln_factorial(x); }
uint64_t linear_terms(double factor, uint64_t p) { return nats_to_u64(factor * double(p)) + 2; }
double span(uint64_t a, uint64_t b) { return double(b - a); }
double target_nats(uint64_t p) { return kNatsPerWord * double(p) + 1; }

}  // namespace

// ---- Pi ----

uint64_t Series_Pi_Chudnovsky::terms_needed(uint64_t p) const { return linear_terms(1.3585106930018276, p); }
double Series_Pi_Chudnovsky::log_size_at(double x) const { return 36.93111616078457 * x + 3 * S(x); }
// Tied to the factor in terms_needed: 44.3614 nats per word over 32.6545 per term is 1.3585 terms
// per word, so 1000 words take 1358 + 2 terms.
double Series_Pi_Chudnovsky::log_size_range(uint64_t a, uint64_t b) const { return 32.65445004176851 * span(a, b); }

uint64_t Series_Pi_Ramanujan::terms_needed(uint64_t p) const { return linear_terms(2.413507209966306, p); }
double Series_Pi_Ramanujan::log_size_at(double x) const { return 21.846215303338088 * x + 3 * S(x); }
double Series_Pi_Ramanujan::log_size_range(uint64_t a, uint64_t b) const { return 18.38047940053836 * span(a, b); }

void Series_Pi_Chudnovsky::BSR_End(BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1, BasicIntR& T2,
                                   uint64_t a, uint64_t b) const {
    Pi_Chudnovsky_BSR_End(*this, P, Q, R, T1, T2, a, b);
}
void Series_Pi_Ramanujan::BSR_End(BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1, BasicIntR& T2,
                                  uint64_t a, uint64_t b) const {
    Pi_Ramanujan_BSR_End(*this, P, Q, R, T1, T2, a, b);
}

// ---- e ----

uint64_t Series_E_Taylor::terms_needed(uint64_t p) const {
    const double t = target_nats(p);
    // Doubling ends with S(hi) >= t, and the bisection keeps S(lo) < t <= S(hi). For one word t is
    // 45.36; S(20) is 42.33 and S(21) is 45.38, so hi ends at 21 and 23 is returned.
    uint64_t hi = 1;
    while (S(double(hi)) < t) hi *= 2;
    uint64_t lo = 0;
    while (hi - lo > 1) {
        const uint64_t mid = (lo + hi) / 2;
        (S(double(mid)) >= t ? hi : lo) = mid;
    }
    return hi + 2;
}
double Series_E_Taylor::log_size_at(double x) const { return S(x); }
double Series_E_Taylor::log_size_range(uint64_t a, uint64_t b) const { return S(double(b)) - S(double(a)); }

// ---- Euler-Mascheroni ----

double Series_EulerGamma_BM_AB::L_AB(double x) const { return 2 * (x * k * kLn2 - S(x)); }

// L_AB rises up to index 2^k and falls after it. The count is therefore taken on the falling side,
// at the first index where L_AB lies the target below its peak; lo starts at the peak and hi
// doubles until it is low enough.
uint64_t Series_EulerGamma_BM_AB::terms_needed(uint64_t p) const {
    const uint64_t n = uint64_t(1) << k;
    const double V = L_AB(double(n)) - target_nats(p);
    uint64_t hi = 2 * n;
    while (L_AB(double(hi)) > V) hi *= 2;
    uint64_t lo = n;
    while (hi - lo > 1) {
        const uint64_t mid = (lo + hi) / 2;
        (L_AB(double(mid)) <= V ? hi : lo) = mid;
    }
    return hi + 2;
}
// Past 2^k the L_AB part is held at its peak instead of falling, so the size keeps growing with x,
// as the bisections on it require.
double Series_EulerGamma_BM_AB::log_size_at(double x) const {
    return 3 * (S(x) + 3.7923701627780075) + L_AB(std::min(x, std::ldexp(1.0, k)));
}
// Terms before the peak still grow and yield no precision, so a range starting there is counted
// from the peak.
double Series_EulerGamma_BM_AB::log_size_range(uint64_t a, uint64_t b) const {
    return L_AB(std::max(double(a), std::ldexp(1.0, k))) - L_AB(double(b));
}
// The first fold is priced for full-length sums, not for half the product and tail words as in the
// base class. recursion_words is raised last because partition_memory may have enlarged sum_words.
SeriesMemory Series_EulerGamma_BM_AB::memory_cost(const SeriesPartitionPlan& plan, uint64_t s,
                                                  uint64_t threads) const {
    const uint64_t first = conv_memory_c64i(2 * (plan.partitions[s].sum_words + extra_words), threads, false);
    SeriesMemory m = partition_memory(plan, s, threads, first);
    m.recursion_words = std::max(m.recursion_words, m.sum_words);
    return m;
}

// This is ln of ((2m)!)^3 / ((m!)^4 * 2^(2m(k + 4))). To leading order it equals 2m(ln m - 1 - (k
// + 1) ln 2), which falls until m = 2^(k + 1) and rises beyond.
double Series_EulerGamma_BM_C::L_C(double m) const {
    return 3 * S(2 * m) - 4 * S(m) - 2 * m * (k + 4) * kLn2;
}
uint64_t Series_EulerGamma_BM_C::terms_needed(uint64_t p) const {
    const double t = target_nats(p);
    // The search is bounded by the index of the smallest term. If the target is not reached before
    // it, hi stays at top, and the min below keeps the two extra terms from passing it.
    const uint64_t top = uint64_t(1) << (k + 1);
    uint64_t lo = 0, hi = top;
    while (hi - lo > 1) {
        const uint64_t mid = (lo + hi) / 2;
        (L_C(double(mid)) <= -t ? hi : lo) = mid;
    }
    return std::min(hi + 2, top);
}
double Series_EulerGamma_BM_C::log_size_at(double x) const {
    return x * (1.3862943611198906 * k + 3.4657359027997265) + 3.7923701627780075 + S(x);
}
double Series_EulerGamma_BM_C::log_size_range(uint64_t a, uint64_t b) const {
    return L_C(double(a)) - L_C(double(b));
}
// A small term needs only the words above the cut-off at p: with p = 1000 and L_C(m) = -10000
// nats, 1000 - 225.4 gives 774 + 2 = 776. Past the cut-off two words remain.
uint64_t Series_EulerGamma_BM_C::PrecisionAtIndex(uint64_t m, uint64_t p) const {
    const double v = double(p) + L_C(double(m)) * kWordsPerNat;
    return v < 0 ? 2 : nats_to_u64(v) + 2;
}

// ---- ArcCoth, Zeta(3), lemniscate, Catalan ----

Series_ArcCoth::Series_ArcCoth(uint64_t x)
    : nb_BSS_P2B3_Type0(false, 11, 16), x2(x * x), log_x2(std::log(double(x) * double(x))) {}
uint64_t Series_ArcCoth::terms_needed(uint64_t p) const { return linear_terms(kNatsPerWord / log_x2, p); }
double Series_ArcCoth::log_size_at(double x) const { return (kLn2 + log_x2) * x + S(x); }
double Series_ArcCoth::log_size_range(uint64_t a, uint64_t b) const { return log_x2 * span(a, b); }

uint64_t Series_Zeta3_AZ2::terms_needed(uint64_t p) const { return linear_terms(3.819780944022216, p); }
double Series_Zeta3_AZ2::log_size_at(double x) const { return 13.693044574403508 * (x + 1) + 8 * S(x + 1); }
double Series_Zeta3_AZ2::log_size_range(uint64_t a, uint64_t b) const { return 11.613603032723672 * span(a, b); }

uint64_t Series_Zeta3_AZ1::terms_needed(uint64_t p) const { return linear_terms(6.3999999999999995, p); }
double Series_Zeta3_AZ1::log_size_at(double x) const { return 6.931471805599453 * (x + 1) + 5 * S(x + 1); }
double Series_Zeta3_AZ1::log_size_range(uint64_t a, uint64_t b) const { return 6.931471805599453 * span(a, b); }

// Members initialise in declaration order, so the class must declare num4 and den4 before their
// logs, and both logs before log_ratio4. The fourth powers fit 64 bits only for arguments up to
// 65535.
Series_ArcSinlemn::Series_ArcSinlemn(uint64_t num_, uint64_t den_)
    : nb_BSS_P2B3_Type0(false, 15, 8),
      num(num_),
      den(den_),
      num4(num_ * num_ * num_ * num_),
      den4(den_ * den_ * den_ * den_),
      log_num4(std::log(double(num4))),
      log_den4(std::log(double(den4))),
      log_ratio4(log_den4 - log_num4) {
    if (num == 1 && den == 2) {
        log_num4 = 0;
        log_den4 = log_ratio4 = std::log(16.0);
    }
}
uint64_t Series_ArcSinlemn::terms_needed(uint64_t p) const { return linear_terms(kNatsPerWord / log_ratio4, p); }
double Series_ArcSinlemn::log_size_at(double x) const { return (2.0794415416798357 + log_den4) * x + 2 * S(x); }
double Series_ArcSinlemn::log_size_range(uint64_t a, uint64_t b) const { return log_ratio4 * span(a, b); }

uint64_t Series_Catalan_Lupas::terms_needed(uint64_t p) const { return linear_terms(32, p); }
double Series_Catalan_Lupas::log_size_at(double x) const { return 5.545177444479562 * x + 4 * S(x); }
// r(k) = 32 k^3 (2k - 1), q(k) = (4k + 1)^2 (4k + 3)^2: both made of the odd numbers up to 4k + 3.
// Cancelling beyond subtrees of 1024 terms costs more in division than the smaller products save.
const CommonFactors* Series_Catalan_Lupas::common_factors() const {
    // An entry {a, b, e, flag} stands for (a k + b)^e, in q(k) when the flag is true and in r(k)
    // otherwise. The static table is built on the first call and shared by all objects, so the
    // pointer stays valid.
    static const CommonFactors factors({{1, 0, 3, false}, {2, -1, 1, false}, {4, 1, 2, true}, {4, 3, 2, true}});
    return &factors;
}
double Series_Catalan_Lupas::log_size_range(uint64_t a, uint64_t b) const { return 1.3862943611198906 * span(a, b); }

uint64_t Series_Catalan_Huvent::terms_needed(uint64_t p) const { return linear_terms(10.666666666666668, p); }
double Series_Catalan_Huvent::log_size_at(double x) const { return 38.13664596417535 * x + 18 * S(x); }
double Series_Catalan_Huvent::log_size_range(uint64_t a, uint64_t b) const { return 4.1588830833596715 * span(a, b); }

// The linear factors of each series' r(k) and q(k) as its leaf forms them (powers of two and constant
// factors left out: an exponent counted short only cancels less).
const CommonFactors* Series_EulerGamma_BM_C::common_factors() const {
    static const CommonFactors factors({{2, -1, 3, false}, {1, 0, 1, true}});
    return &factors;
}
const CommonFactors* Series_ArcCoth::common_factors() const {
    // r and q hold the same factor, yet neighbouring ranges share primes: 2k + 1 is 3 and 5 for k
    // = 1, 2 but 7 and 9 for k = 3, 4, so R_L and Q_R share a 3.
    static const CommonFactors factors({{2, 1, 1, false}, {2, 1, 1, true}});
    return &factors;
}
const CommonFactors* Series_Zeta3_AZ2::common_factors() const {
    static const CommonFactors factors(
        {{1, 0, 5, false}, {2, -1, 3, false}, {4, 3, 3, true}, {4, 1, 3, true}, {3, 2, 1, true}, {3, 1, 1, true}});
    return &factors;
}
const CommonFactors* Series_Zeta3_AZ1::common_factors() const {
    static const CommonFactors factors({{1, 0, 5, false}, {2, 1, 5, true}});
    return &factors;
}
const CommonFactors* Series_ArcSinlemn::common_factors() const {
    static const CommonFactors factors({{4, -3, 1, false}, {2, -1, 1, false}, {1, 0, 1, true}, {4, 1, 1, true}});
    return &factors;
}
const CommonFactors* Series_Pi_Chudnovsky::common_factors() const {
    // r(k) holds (6k - 5)(2k - 1)(6k - 1) and q(k) holds k^3. Keep the table in step with the
    // leaf: an exponent set too high would divide out a factor the numbers do not contain.
    static const CommonFactors factors({{6, -5, 1, false}, {2, -1, 1, false}, {6, -1, 1, false}, {1, 0, 3, true}});
    return &factors;
}
const CommonFactors* Series_Pi_Ramanujan::common_factors() const {
    static const CommonFactors factors({{4, -3, 1, false}, {2, -1, 1, false}, {4, -1, 1, false}, {1, 0, 3, true}});
    return &factors;
}
