#include "ntt/ntt64_arith.h"

void ntt64_reciprocal_constants(uint64_t& recip_lo, uint64_t& recip_hi, uint64_t p) {
    using u128 = unsigned __int128;
    recip_hi = ~uint64_t(0) / p;
    const uint64_t t = 0 - recip_hi * p;  // 2^64 - recip_hi·p, in [1, p)
    // floor(t·2^64/p) bit by bit: keep a bit while e·p stays at most t·2^64.
    uint64_t lo = 0;
    for (uint64_t bit = uint64_t(1) << 63; bit; bit >>= 1) {
        const uint64_t e = lo + bit;
        const u128 ep = u128(e) * p;
        const uint64_t hi = uint64_t(ep >> 64);
        if (hi < t || (hi == t && uint64_t(ep) == 0)) lo = e;
    }
    recip_lo = lo;
}

uint64_t ntt64_scalar_mod_t::pow(ntt64_pair_t w, uint64_t e) const {
    if (e == 0) return 1;
    uint64_t r = w.value;
    for (int b = 62 - __builtin_clzll(e); b >= 0; --b) {
        r = mul(r, r);
        if (e >> b & 1) r = mul(r, w);
    }
    return r;
}
