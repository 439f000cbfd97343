/*
 * Derives the numeric tables behind the Machin-like log formulas from bare ArcCoth arguments,
 * using 2*ArcCoth(x) = ln((x+1)/(x-1)). Factoring x+1 and x-1 gives a vector of prime exponents,
 * which is either solved for one prime to make a single-prime row or inverted as part of a matrix
 * to make a base set. The first call of log_table_family does this for both families, and later
 * calls return the same constant objects. Cofactors left after factoring are dropped, so the
 * neighbours of every argument must factor completely over the primes in use.
 */
#include "constants/log_formula_tables.h"

#include <cstdlib>

namespace {

struct PrimeArg {
    uint64_t p;
    uint64_t x;
};

#include "constants/log_formula_prime_args.inc"

// Rows must ascend in n, because lookup_known_formula finds them by binary search. Row 2 checks as
// 9*ln(27/25) - ln(4802/4800) + 4*ln(8750/8748): the powers of 3, 5 and 7 cancel and 2^(5-4) = 2
// remains.
const KnownLogFormula kPrimaryKnown[] = {
    {2, 3, {26, 4801, 8749}, {18, -2, 8}},
    {11, 4, {65, 485, 769, 19601}, {166, -14, -96, -48}},
    {17, 5, {251, 449, 4801, 8749, 11663}, {588, 222, -156, 252, -2}},
    {29, 5, {449, 1567, 1681, 4801, 8749}, {962, 1398, 700, -184, -398}},
    {31, 5, {559, 1921, 7937, 12151, 31249}, {1694, 982, -188, -862, -406}},
    {41, 5, {575, 3361, 8749, 13121, 56251}, {1832, 1062, 1190, 858, 568}},
    {47, 5, {377, 751, 4607, 4801, 8749}, {1100, 800, -302, -512, 344}},
    {59, 5, {251, 449, 4801, 8749, 28673}, {848, 316, -224, 366, 2}},
    {67, 5, {251, 449, 4801, 8749, 17151}, {872, 330, -228, 376, 2}},
    {71, 5, {251, 449, 4801, 8749, 10081}, {885, 333, -233, 381, 1}},
    {127, 5, {255, 449, 6859, 31751, 32257}, {1006, 378, 168, 308, 742}},
};

const KnownLogFormula kSecondaryKnown[] = {
    {2, 4, {251, 449, 4801, 8749}, {144, 54, -38, 62}},
    {3, 4, {99, 449, 4801, 8749}, {114, -28, 54, -16}},
    {5, 4, {99, 449, 4801, 8749}, {167, -41, 79, -23}},
    {7, 4, {99, 449, 4801, 8749}, {202, -50, 96, -28}},
    {11, 5, {351, 1079, 4801, 8749, 19601}, {498, 872, 554, 402, 188}},
    {23, 4, {47, 53, 7775, 24335}, {98, 56, -46, -18}},
    {29, 5, {127, 449, 1567, 1681, 8749}, {184, 594, 662, 332, -214}},
    {31, 5, {449, 1921, 4801, 8749, 31249}, {1694, -712, -188, 1020, -1426}},
    {41, 5, {491, 3361, 4801, 13121, 56251}, {1832, -770, 1190, -332, -622}},
    {47, 5, {95, 377, 2351, 4801, 8749}, {400, -100, -302, 190, -56}},
    {59, 6, {1079, 1651, 4801, 8749, 19601, 61951}, {3176, 848, 1788, 1530, 1166, 846}},
    {61, 6, {351, 1343, 4801, 8749, 29281, 59291}, {854, 1494, 950, 2184, 1816, 3312}},
    {71, 6, {351, 1079, 4801, 10081, 15124, 19601}, {885, 1551, 985, 715, 714, -381}},
};

// Row m must hold m arguments whose neighbours factor over the first m primes, which makes the
// exponent matrix square. Rows 0 to 3 stay empty because make_family starts at 4.
const uint64_t kPrimaryBaseArgs[9][8] = {
    {}, {}, {}, {},
    {251, 449, 4801, 8749},
    {351, 1079, 4801, 8749, 19601},
    {1574, 4801, 8749, 13311, 21295, 246401},
    {8749, 21295, 24751, 28799, 74359, 388961, 672281},
    {57799, 74359, 87361, 388961, 672281, 1202851, 1267111, 1419263},
};

const uint64_t kSecondaryBaseArgs[9][8] = {
    {}, {}, {}, {},
    {99, 244, 4801, 8749},
    {251, 881, 1079, 6049, 19601},
    {1457, 2001, 3431, 6049, 8191, 8449},
    {5201, 8191, 8449, 9827, 11663, 13311, 24751},
    {9827, 13311, 21295, 24751, 25271, 26753, 28159, 28729},
};

// Exponents of the prime in (x+1)/(x-1) for every prime of the table.
void neighbour_exponents(uint64_t x, int e[kLogPrimeCount]) {
    int up[kLogPrimeCount];
    int down[kLogPrimeCount];
    factor_small(x + 1, kLogPrimeCount, up);
    factor_small(x - 1, kLogPrimeCount, down);
    for (int i = 0; i < kLogPrimeCount; ++i) e[i] = up[i] - down[i];
}

__int128 gcd128(__int128 a, __int128 b) {
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (b != 0) {
        const __int128 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

struct Fraction {
    __int128 num = 0;
    __int128 den = 1;
    // Moves the sign into num and lowers the fraction. Zero becomes 0/1, since gcd128(0, den) is
    // den.
    void reduce() {
        if (den < 0) {
            num = -num;
            den = -den;
        }
        const __int128 g = gcd128(num, den);
        if (g > 1) {
            num /= g;
            den /= g;
        }
    }
};

// The products have three factors each and must fit in 128 bits; reducing every result keeps the
// next ones small.
Fraction sub_mul(Fraction a, Fraction b, Fraction c) {  // a - b * c
    Fraction r;
    r.num = a.num * b.den * c.den - b.num * c.num * a.den;
    r.den = a.den * b.den * c.den;
    r.reduce();
    return r;
}

// Rows of the inverse of the transposed exponent matrix: sum_j row[p][j] * E[q][j] = (p == q).
LogBaseSet make_base_set(int m, const uint64_t* args) {
    LogBaseSet set;
    set.m = m;
    Fraction a[8][16];
    for (int j = 0; j < m; ++j) {
        set.x[j] = args[j];
        int e[kLogPrimeCount];
        neighbour_exponents(args[j], e);
        for (int q = 0; q < m; ++q) a[j][q].num = e[q];  // row j of E^T
        for (int q = 0; q < m; ++q) a[j][m + q].num = (j == q);
    }
    for (int col = 0; col < m; ++col) {
        // Any nonzero pivot will do, as the fractions are exact and no rounding error can grow.
        int pivot = col;
        while (pivot < m && a[pivot][col].num == 0) ++pivot;
        if (pivot == m) std::abort();  // a singular base set is a table error
        for (int k = 0; k < 2 * m; ++k) std::swap(a[col][k], a[pivot][k]);
        // Copied because the loop overwrites a[col][col] while later columns still need the old
        // pivot; f below is copied for the same reason.
        const Fraction piv = a[col][col];
        for (int k = 0; k < 2 * m; ++k) {
            a[col][k].num *= piv.den;
            a[col][k].den *= piv.num;
            a[col][k].reduce();
        }
        for (int r = 0; r < m; ++r) {
            if (r == col || a[r][col].num == 0) continue;
            const Fraction f = a[r][col];
            for (int k = 0; k < 2 * m; ++k) a[r][k] = sub_mul(a[r][k], f, a[col][k]);
        }
    }
    // Row p of (E^T)^-1 is row p of the answer.
    for (int p = 0; p < m; ++p)
        for (int j = 0; j < m; ++j) set.row[p][j] = static_cast<int64_t>(a[p][m + j].num / a[p][m + j].den);
    // The division in the loop above truncates, so a base set is usable only if its inverse is
    // integral.
    return set;
}

// Solves 2*ArcCoth(x) = sum e[i]*ln(prime i) for ln p. For p = 13 and x = 25, 26/24 = 13/(2^2*3)
// gives c = 2, d = 4 for prime 2 and d = 2 for prime 3. The exponent of p must be 1 or 2 in size,
// or 2 / e[ip] is not exact, and at most 8 other primes fit in aux.
PrimeTermRow make_prime_row(uint64_t p, uint64_t x) {
    int e[kLogPrimeCount];
    neighbour_exponents(x, e);
    int ip = 0;
    while (kLogPrimes[ip] != p) ++ip;
    PrimeTermRow row;
    row.p = p;
    row.x = x;
    row.c = 2 / e[ip];
    for (int i = 0; i < kLogPrimeCount; ++i) {
        if (i == ip || e[i] == 0) continue;
        row.aux[row.aux_count] = kLogPrimes[i];
        row.d[row.aux_count] = -2 * e[i] / e[ip];
        ++row.aux_count;
    }
    return row;
}

template <size_t N, size_t K>
LogTableFamily make_family(const KnownLogFormula (&known)[K], const uint64_t (&base)[9][8],
                           const PrimeArg (&args)[N]) {
    LogTableFamily fam;
    fam.known = known;
    fam.known_count = static_cast<int>(K);
    for (int m = 4; m <= 8; ++m) fam.base[m] = make_base_set(m, base[m]);
    fam.rows.reserve(N);
    // Keeps the order of args, which must ascend by p and then x for the binary search in
    // add_prime_term.
    for (const PrimeArg& a : args) fam.rows.push_back(make_prime_row(a.p, a.x));
    return fam;
}

}  // namespace

const uint64_t kLogPrimes[kLogPrimeCount] = {2,   3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,
                                             47,  53,  59,  61,  67,  71,  73,  79,  83,  89,  97,  101, 103, 107,
                                             109, 113, 127, 131, 137, 139, 149, 151, 157, 163, 167, 173, 179, 181,
                                             191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251};

// Clears all the exponents, even past prime_count, so callers can read the whole array. 4802 gives
// 2^1 * 7^4 and returns 1; v = 0 returns 0 at once, because the v > 1 test keeps it out of the
// division loop.
uint64_t factor_small(uint64_t v, int prime_count, int exponents[kLogPrimeCount]) {
    for (int i = 0; i < kLogPrimeCount; ++i) exponents[i] = 0;
    for (int i = 0; i < prime_count && v > 1; ++i) {
        while (v % kLogPrimes[i] == 0) {
            v /= kLogPrimes[i];
            ++exponents[i];
        }
    }
    return v;
}

const LogTableFamily& log_table_family(bool secondary) {
    // Function-local statics are initialised once, even with concurrent callers. Whichever family
    // is asked for first, both are built.
    static const LogTableFamily primary = make_family(kPrimaryKnown, kPrimaryBaseArgs, kPrimaryPrimeArgs);
    static const LogTableFamily second = make_family(kSecondaryKnown, kSecondaryBaseArgs, kSecondaryPrimeArgs);
    return secondary ? second : primary;
}
