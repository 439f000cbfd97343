#include "vst/vst_twrows.h"

#include "runtime/fatal.h"
#include "vst/vst_passes.h"

namespace {

uint64_t bitrev(uint64_t r, uint64_t b) {
    uint64_t p = 0;
    for (uint64_t i = 0; i < b; i++) p |= ((r >> i) & 1) << (b - 1 - i);
    return p;
}

// out = (root_2[o] or its inverse)^e for every prime of the set, four primes at a time.
void root_2_power(double (*out)[4], const VST_PrimeSet* set, uint64_t o, uint64_t e, bool inverse) {
    (inverse ? vst_root_power3 : vst_root_power2)(out, set->lanes, o, e, set->lane_groups);
}

// σ of range rows, per prime: ω^(bp·(2^range − 1)) (inverse rows ω^−bp·(2^range − 1)), or ω^−bp (inverse
// ω^bp) to take the walk's column back; ω = root_odd2[row] (row L, negacyclic L + 1 for ψ), from the root
// table of that direction. Only 2^range − 1 modulo the order 2^o of the column step ω^bp = root_2[o]
// matters; an exponent the table cannot take (a range beyond what any pass asks for) comes from root_2.
void range_steps(double (*sigma)[4], const VST_PrimeSet* set, uint64_t row, uint64_t o, uint64_t range,
                 bool inverse) {
    const bool back = range == vst_twrows_rewind;
    const uint64_t steps = back ? 1 : range >= o ? (uint64_t(1) << o) - 1 : (uint64_t(1) << range) - 1;
    const uint64_t e = set->block_points * steps;
    if (e < (uint64_t(1) << row))
        return (inverse != back ? vst_root_power1 : vst_root_power0)(sigma, set->lanes, row, e, set->lane_groups);
    root_2_power(sigma, set, o, steps, inverse != back);
}

}  // namespace

void vst_twrows_build(vst_twrows_t& d, double* area, const VST_PrimeSet* set, uint64_t a, uint64_t b, uint64_t c,
                      bool inverse, bool neg, uint64_t range) {
    if (b < 2) fatal_assertion_failure(L"Invalid Function Parameters:", L"", L"");
    d = vst_twrows_t{area, b, set->count, uint8_t(range != 0)};
    const uint64_t L = a + set->block_shift, n = uint64_t(1) << b, o = neg ? a + 1 : a;
    // τ and σ of every prime, four primes at a time.
    double tau[3][4], sigma[3][4];
    root_2_power(tau, set, o, c, inverse);
    if (range != 0) range_steps(sigma, set, neg ? L + 1 : L, o, range, inverse);
    for (uint64_t i = 0; i < set->count; i++) {
        const vst_prime_t* ctx = &set->primes[i];
        const double t = tau[i / 4][i % 4], s = range != 0 ? sigma[i / 4][i % 4] : 1.0;
        // pw = [ω^8, ω, …, ω^7]; negacyclic rows also ps = [ψ^8, ψ, …, ψ^7] (ψ² = ω).
        const double* pw = inverse ? ctx->pow8_inv[L] : ctx->pow8_fwd[L];
        const double* ps = inverse ? ctx->pow8_inv[L + 1] : ctx->pow8_fwd[L + 1];
        // Logical row 0 in cur, the factor between consecutive rows in f: elements 0-7 the running
        // twiddles (s2, s3), 8 the step s0, 9 the column advance s1.
        double cur[10], f[10];
        const double t_step = neg ? ctx->reduce(ctx->mul(t, t)) : t;
        for (int l = 0; l < 8; l++) {
            cur[l] = neg ? (l ? ctx->reduce(ctx->mul(t, ps[l])) : t) : 1.0;
            f[l] = l ? ctx->reduce(ctx->mul(t_step, pw[l])) : t_step;
        }
        cur[8] = neg ? ps[0] : 1.0;
        f[8] = pw[0];
        cur[9] = neg ? s : 1.0;
        f[9] = neg ? ctx->reduce(ctx->mul(s, s)) : s;
        double* rows = area + i * n * 16;
        if (const VstKernelSet* ks = vst_leaves()) {
            ks->twrows_fill(&ctx->kern, rows, b, cur, f);
            continue;
        }
        for (uint64_t r = 0; r < n; r++) {
            double* row = rows + bitrev(r, b) * 16;
            for (int l = 0; l < 4; l++) {
                row[l] = cur[8];
                row[4 + l] = cur[9];
                row[8 + l] = cur[l];
                row[12 + l] = cur[4 + l];
            }
            for (int l = 0; l < 10; l++) cur[l] = ctx->reduce(ctx->mul(cur[l], f[l]));
        }
    }
}

void vst_twrows_advance(const vst_twrows_t& d, const VST_PrimeSet* set) {
    const uint64_t n = uint64_t(1) << d.row_log2;
    for (uint64_t i = 0; i < d.prime_count; i++) {
        const vst_prime_t* ctx = &set->primes[i];
        double* rows = d.base + i * n * 16;
        for (uint64_t r = 0; r < n; r++) {
            double* row = rows + r * 16;
            for (int l = 8; l < 16; l++) row[l] = ctx->mul(row[l], row[4 + l % 4]);
        }
    }
}
