// The twiddle tables behind a prime record, in this order:
//   per-row forward, per-row inverse: 2^row_levels pairs each; level L at entries 2^(L-1) .. 2^L - 1,
//     entry 2^(L-1) + i = v^i with v of order 2^L; entry 0 = 1.
//   per-word forward, per-word inverse: odd·2^levels entries each; level m at entries odd·2^(m-1) ..
//     odd·2^m - 1, entry odd·2^(m-1) + i = w^i with w of order odd·2^m. Groups of W entries are stored as W
//     values then W quotients, so entry and byte positions agree with the pair layout of the scalar builds.
// Only the per-word levels a kernel set reads from memory are built: from log2(W) + 1 up.
#include "ntt/ntt64_prime.h"

namespace {

uint64_t first_word_level(uint64_t lanes) { return lanes == 4 ? 3 : lanes == 2 ? 2 : 1; }

// Entry e of a per-word table of W-entry groups.
void store_entry(uint64_t* table, uint64_t e, uint64_t lanes, ntt64_pair_t v) {
    const uint64_t lane = e % lanes, group = 2 * (e - lane);
    table[group + lane] = v.value;
    table[group + lanes + lane] = v.quot;
}

}  // namespace

uint64_t ntt64_table_bytes(int64_t odd, uint64_t levels, uint64_t row_levels, uint64_t lanes) {
    if (lanes == 0) lanes = ntt64_lanes();
    const uint64_t rows = uint64_t(32) << row_levels;
    return levels >= first_word_level(lanes) ? rows + (uint64_t(odd) * 32 << levels) : rows;
}

uint64_t ntt64_kernel_table_bytes(int64_t odd, uint64_t row_levels, uint64_t lanes) {
    if (lanes == 0) lanes = ntt64_lanes();
    return ntt64_table_bytes(odd, row_levels + ntt64_block_shift(odd, lanes), row_levels, lanes);
}

void ntt64_prime_core_t::build_tables(void* buffer, uint64_t lv, uint64_t rl) {
    uint64_t* words = static_cast<uint64_t*>(buffer);
    build_row_tables(words, rl);
    build_word_tables(words + (uint64_t(4) << rl), lv);
    levels = lv;
    row_levels = rl;
}

void ntt64_prime_core_t::build_row_tables(uint64_t* buffer, uint64_t rl) {
    uint64_t* fwd = buffer;
    uint64_t* inv = buffer + (uint64_t(2) << rl);
    row_tw_fwd[0] = fwd;
    row_tw_inv[0] = inv;
    const ntt64_pair_t one = pair(1);
    fwd[0] = inv[0] = one.value;
    fwd[1] = inv[1] = one.quot;
    for (uint64_t L = 1; L <= rl; ++L) {
        const uint64_t first = uint64_t(2) << (L - 1);  // entry 2^(L-1), two words per entry
        build_row_level(fwd + first, inv + first, L);
    }
}

void ntt64_prime_core_t::build_row_level(uint64_t* fwd, uint64_t* inv, uint64_t L) {
    row_tw_fwd[L] = fwd;
    row_tw_inv[L] = inv;
    const ntt64_pair_t w[2] = {pair(pow(roots_fwd[L], uint64_t(odd))), pair(pow(roots_inv[L], uint64_t(odd)))};
    uint64_t* t[2] = {fwd, inv};
    for (int d = 0; d < 2; ++d) {
        ntt64_pair_t x = pair(1);
        for (uint64_t i = 0; i < uint64_t(1) << (L - 1); ++i, x = pair(mul(x.value, w[d]))) {
            t[d][2 * i] = x.value;
            t[d][2 * i + 1] = x.quot;
        }
    }
}

void ntt64_prime_core_t::build_word_tables(uint64_t* buffer, uint64_t lv) {
    uint64_t* fwd = buffer;
    uint64_t* inv = buffer + (uint64_t(odd) * 2 << lv);
    if (lanes == 4 && lv > 2) {
        word_tw_fwd[2] = lane_tw_fwd[0].value;
        word_tw_inv[2] = lane_tw_inv[0].value;
    }
    for (uint64_t m = first_word_level(lanes); m <= lv; ++m) {
        const uint64_t first = uint64_t(odd) << (m - 1);
        build_word_level(fwd + 2 * first, inv + 2 * first, m);
    }
}

void ntt64_prime_core_t::build_word_level(uint64_t* fwd, uint64_t* inv, uint64_t m) {
    word_tw_fwd[m] = fwd;
    word_tw_inv[m] = inv;
    const ntt64_pair_t w[2] = {roots_fwd[m], roots_inv[m]};
    uint64_t* t[2] = {fwd, inv};
    const uint64_t count = uint64_t(odd) << (m - 1);
    for (int d = 0; d < 2; ++d) {
        ntt64_pair_t x = pair(1);
        for (uint64_t i = 0; i < count; ++i, x = pair(mul(x.value, w[d]))) store_entry(t[d], i, lanes, x);
    }
}
