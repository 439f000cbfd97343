#include "vst/vst_twrows.h"

#include "runtime/fatal.h"
#include "vst/vst_passes.h"

namespace {

uint64_t bitrev(uint64_t r, uint64_t b) {
    uint64_t p = 0;
    for (uint64_t i = 0; i < b; i++) p |= ((r >> i) & 1) << (b - 1 - i);
    return p;
}

}  // namespace

void vst_twrows_build(vst_twrows_t& d, double* area, const VST_PrimeSet* set, uint64_t a, uint64_t b, uint64_t c,
                      bool inverse, bool neg) {
    if (b < 2) fatal_assertion_failure(L"Invalid Function Parameters:", L"", L"");
    d = vst_twrows_t{area, b, set->count, 0};
    const uint64_t L = a + set->block_shift, n = uint64_t(1) << b;
    for (uint64_t i = 0; i < set->count; i++) {
        const vst_prime_t* ctx = &set->primes[i];
        const double rho = neg ? (inverse ? ctx->root_odd2_inv[L + 1] : ctx->root_odd2[L + 1])
                               : (inverse ? ctx->root_odd2_inv[L] : ctx->root_odd2[L]);
        const double tbase = neg ? (inverse ? ctx->root_2_inv[a + 1] : ctx->root_2[a + 1])
                                 : (inverse ? ctx->root_2_inv[a] : ctx->root_2[a]);
        const double tau = vst_mod_pow(ctx, c, tbase);
        // Row of exponent e: values 8e (s0) and τ^e·ρ^(e·l), l = 0 … 7; consecutive rows differ by
        // exponent step de. The powers of ρ up to 16 by a chain: only τ depends on the column.
        const uint64_t de = neg ? 2 : 1;
        double rho_pow[17];
        rho_pow[0] = 1.0;
        for (uint64_t m = 1; m <= 16; m++) rho_pow[m] = ctx->reduce(ctx->mul(rho_pow[m - 1], rho));
        double f[9];
        f[8] = rho_pow[8 * de];
        const double tau_de = neg ? ctx->reduce(ctx->mul(tau, tau)) : tau;
        for (uint64_t l = 0; l < 8; l++) f[l] = ctx->reduce(ctx->mul(tau_de, rho_pow[de * l]));
        double cur[9];
        const uint64_t e0 = neg ? 1 : 0;
        cur[8] = rho_pow[8 * e0];
        const double tau_e0 = neg ? tau : 1.0;
        for (uint64_t l = 0; l < 8; l++) cur[l] = ctx->reduce(ctx->mul(tau_e0, rho_pow[e0 * l]));
        double* rows = area + i * n * 16;
        if (const VstKernelSet* ks = vst_leaves()) {
            ks->twrows_fill(&ctx->kern, rows, b, cur, f);
            continue;
        }
        for (uint64_t r = 0; r < n; r++) {
            double* row = rows + bitrev(r, b) * 16;
            for (int l = 0; l < 4; l++) {
                row[l] = cur[8];
                row[4 + l] = 1.0;
                row[8 + l] = cur[l];
                row[12 + l] = cur[4 + l];
            }
            for (int l = 0; l < 9; l++) cur[l] = ctx->reduce(ctx->mul(cur[l], f[l]));
        }
    }
}
