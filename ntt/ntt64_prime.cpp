/*
 * Fills the per-prime record that kernels and packs read: modular constants, root tables,
 * odd-factor and lane twiddles, and block geometry. init starts from a set's prime, a root g and
 * the inverse of 2·odd, and derives the other values from them. Its order matters: lane 0's
 * constants serve the products, and the root tables feed the odd-factor, lane and level tables.
 * init_with_kernels adds geometry and row kernels on top of init, and build_tables has to run
 * after either one. The free functions at the end compute block geometry without needing a record.
 */
#include "ntt/ntt64_prime.h"

#include <cstring>

#include "ntt/ntt64_kernel_set.h"
#include "ntt/ntt64_plan.h"
#include "runtime/console.h"
#include "runtime/fatal.h"
#include "runtime/kernel_table.h"

namespace {

uint64_t swap_halves(uint64_t x) { return x << 32 | x >> 32; }

int log2_lanes(uint64_t lanes) { return lanes == 4 ? 2 : lanes == 2 ? 1 : 0; }

}  // namespace

uint64_t ntt64_lanes() { return nb::this_kernels().ntt->lanes; }

void ntt64_lanes_t::init_lane(int lane, uint64_t prime) {
    p[lane] = prime;
    two_p[lane] = 2 * prime;
    neg_p_hi[lane] = -int64_t(prime >> 32);
    neg_p[lane] = 0 - prime;
    ntt64_reciprocal_constants(recip_lo[lane], recip_hi[lane], prime);
    recip_lo_swapped[lane] = swap_halves(recip_lo[lane]);
    recip_hi_swapped[lane] = swap_halves(recip_hi[lane]);
}

uint64_t ntt64_prime_core_t::pow(ntt64_pair_t w, uint64_t e) const { return scalar().pow(w, e); }

uint64_t ntt64_prime_core_t::pow_v(const ntt64_pack_entry_t& w, uint64_t e) const {
    return pow({w.value[0], w.quot[0]}, e);
}

void ntt64_prime_core_t::init(const ntt64_prime_set_t& set, uint64_t index) {
    // Clears the core part only; the geometry and kernel fields of a full record are left to
    // init_with_kernels. Table entries that the steps below don't reach stay zero.
    std::memset(static_cast<void*>(this), 0, sizeof(ntt64_prime_core_t));
    prime = set.primes[index];
    odd = int8_t(set.odd);
    max_k = int8_t(set.max_k);
    max_length = uint64_t(odd) << max_k;
    levels = row_levels = 0;
    // init_r64 relies on this bound: with 2^64 <= 4p a single subtraction is enough.
    if (prime < uint64_t(1) << 62) fatal_invalid_parameters();
    lanes = ntt64_lanes();
    // Has to precede the first pow or pair, which take their constants from lane 0.
    for (int l = 0; l < 4; ++l) init_lane(l, prime);
    if (reinterpret_cast<uintptr_t>(this) % (8 * lanes) != 0)
        Console::print_error("Data Misalignment. Possible performance penalty.", false);
    const uint64_t g = set.roots[index], t = set.inv_two_odd[index];
    for (int j = 0; j < 64; ++j) word_tw_fwd[j] = word_tw_inv[j] = row_tw_fwd[j] = row_tw_inv[j] = nullptr;
    // g to half of odd·2^max_k must be -1. That proves the order of g divides odd·2^max_k and
    // contains the full factor 2^max_k, so a mismatched root stops here.
    if (pow(pair(g), uint64_t(odd) << (max_k - 1)) != prime - 1) fatal_invalid_parameters();
    init_r64();
    init_inv_lengths(t);
    init_roots(g);
    init_odd_tables();
    init_lane_tables();
    init_level_pows();
    // A prime in [2^62, 2^63) has one leading zero bit, which gives a mask of 63 ones.
    bit_mask = ~uint64_t(0) >> __builtin_clzll(prime);
}

void ntt64_prime_core_t::init_r64() {
    // y starts as 2^64 - 1 - 2p, one less than a value congruent to 2^64, so the arithmetic stays
    // within 64 bits. For p = 0x4180000000000001 it is 0x7cfffffffffffffd; that is not below p, so
    // p is taken off once and y + 1 = 0x3b7ffffffffffffd. The signed test works because p is below
    // 2^63 in every set.
    uint64_t y = ~(2 * prime);
    if (int64_t(y - prime) >= 0) y -= prime;
    const ntt64_pair_t r = pair(y + 1);
    for (int l = 0; l < 4; ++l) r64[l] = r.value, r64_quot[l] = r.quot;
}

void ntt64_prime_core_t::init_inv_lengths(uint64_t t) {
    // t is the inverse of 2·odd, so 2t is the inverse of odd and odd·t is the inverse of 2. Each
    // later entry halves the one before it.
    const uint64_t a = mul(t, pair(2)), b = mul(t, pair(uint64_t(odd)));
    inv_lengths[0] = pair(a);
    const ntt64_pair_t half = pair(b);
    for (int64_t j = 1; j <= max_k; ++j) inv_lengths[j] = pair(mul(inv_lengths[j - 1].value, half));
}

void ntt64_prime_core_t::init_roots(uint64_t g) {
    // g has order odd·2^max_k, so that power minus one inverts it (p - 2 would serve as well, but needs a
    // longer chain).
    const uint64_t order_less_one = (uint64_t(odd) << max_k) - 1;
    const ntt64_pair_t gp = pair(g);
    const uint64_t g_odd = pow(gp, uint64_t(odd));
    roots_fwd[max_k] = gp;
    roots_inv[max_k] = pair(pow(gp, order_less_one));
    pow2_roots_fwd[max_k] = pair(g_odd);
    pow2_roots_inv[max_k] = pair(pow(pair(g_odd), order_less_one));
    // Squaring halves the power of two in the order, so entry 0 ends with order odd in the roots
    // tables and equals 1 in the pow2 tables.
    for (int64_t j = max_k - 1; j >= 0; --j) {
        roots_fwd[j] = pair(square(roots_fwd[j + 1]));
        roots_inv[j] = pair(square(roots_inv[j + 1]));
        pow2_roots_fwd[j] = pair(square(pow2_roots_fwd[j + 1]));
        pow2_roots_inv[j] = pair(square(pow2_roots_inv[j + 1]));
    }
}

namespace {

void set_lane(ntt64_quad_t& q, int lane, ntt64_pair_t v) { q.value[lane] = v.value, q.quot[lane] = v.quot; }

// Entry 0: lane l = u^l; entry m: entry m-1 times entry 0, lane by lane.
void fill_twists(const ntt64_prime_core_t& r, ntt64_quad_t* twist, ntt64_pair_t u, int64_t entries) {
    ntt64_pair_t x = r.pair(1);
    for (uint64_t l = 0; l < r.lanes; ++l, x = r.pair(r.mul(x.value, u))) set_lane(twist[0], int(l), x);
    // Multiplying by entry 0 adds l to lane l's exponent, so entry m holds u^(l·(m+1)); lane 0 is
    // 1 throughout.
    for (int64_t m = 1; m < entries; ++m)
        for (uint64_t l = 0; l < r.lanes; ++l)
            set_lane(twist[m], int(l), r.pair(r.mul(twist[m - 1].value[l], {twist[0].value[l], twist[0].quot[l]})));
}

}  // namespace

void ntt64_prime_core_t::init_odd_tables() {
    const ntt64_pair_t z = roots_fwd[0];
    for (int l = 0; l < 4; ++l) set_lane(zeta_pows[0], l, z);
    // For odd 5 this fills entries 1 to 3 with z^2 to z^4; for odd 1 the loop doesn't run and
    // entry 0 holds z = 1.
    for (int64_t m = 1; m <= odd - 2; ++m)
        for (int l = 0; l < 4; ++l) set_lane(zeta_pows[m], l, pair(mul(zeta_pows[m - 1].value[0], z)));
    const int64_t entries = odd > 2 ? odd - 1 : 1;
    const int lw = log2_lanes(lanes);
    // The root at index log2 W has order odd·W, for example 20 for odd 5 and four lanes.
    fill_twists(*this, odd_twist_fwd, roots_fwd[lw], entries);
    fill_twists(*this, odd_twist_inv, roots_inv[lw], entries);
}

void ntt64_prime_core_t::init_lane_tables() {
    if (lanes == 1) return;
    for (int dir = 0; dir < 2; ++dir) {
        ntt64_quad_t* t = dir == 0 ? lane_tw_fwd : lane_tw_inv;
        const ntt64_pair_t* roots = dir == 0 ? roots_fwd : roots_inv;
        if (lanes == 4) {
            // roots[3] has order odd·8, so its odd-th power has order 8.
            const ntt64_pair_t v = pair(pow(roots[3], uint64_t(odd)));
            ntt64_pair_t x = pair(1);
            for (int l = 0; l < 4; ++l, x = pair(mul(x.value, v))) set_lane(t[1], l, x);
            // Reads t[1], so it must come after the loop above; the index (l & 1) * 2 gives 0, 2,
            // 0, 2.
            for (int l = 0; l < 4; ++l) set_lane(t[0], l, {t[1].value[(l & 1) * 2], t[1].quot[(l & 1) * 2]});
        } else {
            set_lane(t[0], 0, pair(1));
            set_lane(t[0], 1, pair(pow(roots[2], uint64_t(odd))));
        }
    }
}

void ntt64_prime_core_t::init_level_pows() {
    const uint64_t g = 2 * lanes;  // positions per level: h^g at 0, h^i at i
    for (int dir = 0; dir < 2; ++dir) {
        ntt64_quad_t(*t)[2] = dir == 0 ? level_pows_fwd : level_pows_inv;
        const ntt64_pair_t h = dir == 0 ? roots_fwd[max_k] : roots_inv[max_k];
        ntt64_pair_t x = h;
        for (uint64_t i = 1; i <= g; ++i, x = pair(mul(x.value, h))) {
            // With four lanes g is 8: h^1 to h^7 go to positions 1 to 7, and h^8 wraps to position
            // 0.
            const uint64_t pos = i == g ? 0 : i;
            set_lane(t[max_k][pos / lanes], int(pos % lanes), x);
        }
        for (int64_t j = max_k - 1; j >= 0; --j)
            for (uint64_t pos = 0; pos < g; ++pos) {
                const ntt64_quad_t& up = t[j + 1][pos / lanes];
                const int l = int(pos % lanes);
                // roots[j] is the square of roots[j + 1], so squaring h^i of the upper level gives
                // h^i of this one.
                set_lane(t[j][pos / lanes], l, pair(square({up.value[l], up.quot[l]})));
            }
    }
}

void ntt64_prime_t::init_with_kernels(const ntt64_prime_set_t& set, uint64_t index) {
    init(set, index);
    block_shift = ntt64_block_shift(odd, lanes);
    block_points = uint64_t(odd) << block_shift;
    block_vectors = block_points / lanes;
    block_stride = block_vectors + 1;
    block_stride_bytes = block_stride * 8 * lanes;
    if (odd == 1 || odd == 3 || odd == 5 || odd == 7) {
        const NttKernelSet& k = *nb::this_kernels().ntt;
        // odd / 2 maps 1, 3, 5, 7 to table slots 0, 1, 2, 3.
        kernel_a = k.row_fwd[odd / 2];
        kernel_b = k.row_sqr[odd / 2];
        kernel_c = k.row_mul[odd / 2];
    }
}

void ntt64_prime_t::scale_block(uint64_t* block, uint64_t j) const {
    const ntt64_scalar_mod_t m = scalar();
    for (uint64_t i = 0; i < block_points; ++i) block[i] = m.mul(block[i], inv_lengths[j]);
}

uint64_t ntt64_block_shift(int64_t odd, uint64_t lanes) {
    if (lanes == 0) lanes = ntt64_lanes();
    if (odd < 1 || odd > 7 || odd % 2 == 0) return 0;
    // At four lanes odd 1 gives 6 (64 points) and odd 3 gives 5 (96 points).
    return uint64_t(log2_lanes(lanes)) + (odd == 1 ? 4 : 3);
}

void ntt64_block_geometry(uint64_t out[3], int64_t odd, uint64_t lanes) {
    if (lanes == 0) lanes = ntt64_lanes();
    out[0] = ntt64_block_shift(odd, lanes);
    out[1] = uint64_t(odd) << out[0];
    out[2] = out[1] / lanes;
}

uint64_t ntt64_clamp_levels(uint64_t levels, uint64_t limit) {
    if (levels <= 3) fatal_invalid_parameters();
    // The check above keeps levels - 2 from wrapping. Levels 10 with limit 12 gives 8; with limit
    // 5 it gives 5.
    return limit < levels - 2 ? limit : levels - 2;
}
