/*
 * Builds the tables of starting values from which the pass drivers walk their twiddles, for each
 * prime of a plan and each row of a pass. Control goes from a public builder through build, which
 * gets the per-prime twist and jump from root_power, forms the columns of one row, and steps from
 * row to row by a constant lane-wise product. Rows are computed in natural order and stored at
 * bit-reversed positions. The alloc functions add a block that holds the head and the records
 * together. The plan has to be built already, since its packs, records and lane count are read
 * throughout.
 */
#include "ntt/ntt64_twiddles.h"

#include <cstring>

#include "runtime/fatal.h"
#include "runtime/heap.h"
#include "runtime/kernel_table.h"

namespace {

constexpr uint64_t kMaxPrimes = 9;  // the builders' working arrays; every set has 3

uint64_t swap_halves(uint64_t x) { return x << 32 | x >> 32; }

// Reverses the low `bits` bits and drops those above: with bits = 3, 1 (001) gives 4 (100) and 3
// (011) gives 6 (110).
uint64_t bit_reverse(uint64_t x, uint64_t bits) {
    uint64_t r = 0;
    for (uint64_t i = 0; i < bits; ++i) r |= (x >> i & 1) << (bits - 1 - i);
    return r;
}

// root_power strides by this set's lane count while build lays out records by plan.lanes, so the
// plan must belong to a kernel set with the same number of lanes.
const NttKernelSet& kernels() { return *nb::this_kernels().ntt; }

enum PackTable { kRootsFwd, kRootsInv, kPow2Fwd, kPow2Inv };

const ntt64_pack_entry_t* pack_table(const ntt64_pack4_t& p, PackTable t) {
    switch (t) {
        case kRootsFwd: return p.roots_fwd;
        case kRootsInv: return p.roots_inv;
        case kPow2Fwd: return p.pow2_roots_fwd;
        default: return p.pow2_roots_inv;
    }
}

// Binary powering without squarings, as the table already stores the repeated squares. Each group
// yields one pack of `lanes` words, each lane modulo its own prime.
void root_power(PackTable table, const ntt64_pack4_t* packs, uint64_t groups, uint64_t k, uint64_t c, uint64_t* out) {
    // With c below 2^k the highest set bit t is at most k - 1, so the index k - t below never
    // falls under 1. For k = 0 only c = 0 passes.
    if (c >= uint64_t(1) << (k % 64)) fatal_invalid_parameters();
    const uint64_t lanes = kernels().lanes;
    for (uint64_t g = 0; g < groups; ++g) {
        uint64_t* o = out + g * lanes;
        if (c == 0) {
            for (uint64_t l = 0; l < lanes; ++l) o[l] = 1;
            continue;
        }
        // Entry k - t holds r(k)^(2^t): one lane-wise product per further set bit of c.
        const ntt64_pack_entry_t* entries = pack_table(packs[g], table);
        // The lowest set bit is copied, not multiplied in, which saves a product by 1. For k = 4
        // and c = 5 (bits 0 and 2), entry 4 is copied and entry 2 multiplied in: r · r^4 = r^5.
        const int t0 = __builtin_ctzll(c);
        std::memcpy(o, entries[k - t0].value, 8 * lanes);
        for (int t = t0 + 1; t < 64; ++t) {
            if (!(c >> t & 1)) continue;
            const ntt64_pack_entry_t& e = entries[k - t];
            kernels().lane_mul(&packs[g], o, e.value, e.value_swapped, e.quot, e.quot_swapped);
        }
    }
}

// Per-prime values of a root power, indexed by prime.
struct PrimeValues {
    // root_power writes whole packs, so up to 3 words past the last prime need room: 9 primes in
    // packs of 4 fill 3 packs, 12 words.
    alignas(32) uint64_t v[kMaxPrimes + 3];
};
PrimeValues root_power_of(PackTable table, const ntt64_plan_t& plan, uint64_t k, uint64_t c) {
    PrimeValues r{};
    root_power(table, plan.packs, plan.groups, k, c, r.v);
    return r;
}

// A multiplier of one column in the lane layout the lane product reads.
ntt64_pack_entry_t factor(const ntt64_prime_t& rec, const uint64_t* values, uint64_t lanes) {
    // The quotients are computed once here so that the same factor can be applied to every row of
    // a prime. Lanes past `lanes` stay zero.
    ntt64_pack_entry_t f{};
    for (uint64_t l = 0; l < lanes; ++l) {
        f.value[l] = values[l];
        f.value_swapped[l] = swap_halves(values[l]);
        f.quot[l] = rec.quotient(values[l]);
        f.quot_swapped[l] = swap_halves(f.quot[l]);
    }
    return f;
}

struct Column {
    alignas(32) uint64_t v[4];
};

// Multiplies in place. Here all lanes share the one prime of rec, while root_power passes a pack
// with a prime per lane to the same kernel.
void times(const ntt64_prime_t& rec, Column& c, const ntt64_pack_entry_t& f) {
    kernels().lane_mul(&rec, c.v, f.value, f.value_swapped, f.quot, f.quot_swapped);
}

// A step or jump column with its quotient and the exchanged halves of both.
void write_column(const ntt64_prime_t& rec, const Column& c, uint64_t lanes, uint64_t* value, uint64_t* swapped,
                  uint64_t* quot, uint64_t* quot_swapped) {
    alignas(32) uint64_t q[4];
    kernels().lane_quotient(&rec, c.v, q);
    for (uint64_t l = 0; l < lanes; ++l) {
        value[l] = c.v[l];
        quot[l] = q[l];
        // The one-lane record has no exchanged halves, so its callers pass null for both pointers;
        // testing `swapped` covers the two.
        if (swapped) swapped[l] = swap_halves(c.v[l]), quot_swapped[l] = swap_halves(q[l]);
    }
}

// The running columns of one row: step, the 2W lane twiddles, jump.
struct RowValues {
    Column step, lo, hi, jump;
};

template <int W>
void write_record(const ntt64_prime_t& rec, const RowValues& r, bool jump, void* where) {
    auto* t = static_cast<ntt64_twwalk_t<W>*>(where);
    if constexpr (W == 1) {
        write_column(rec, r.step, 1, &t->step, nullptr, &t->step_quot, nullptr);
        // With jump false the jump fields keep whatever the memory held before.
        if (jump) write_column(rec, r.jump, 1, &t->jump, nullptr, &t->jump_quot, nullptr);
        // The current twiddles are stored without quotients, unlike step and jump, which act as
        // multipliers.
        t->cur_even = r.lo.v[0];
        t->cur_odd = r.hi.v[0];
    } else {
        write_column(rec, r.step, W, t->step, t->step_swapped, t->step_quot, t->step_quot_swapped);
        if (jump) write_column(rec, r.jump, W, t->jump, t->jump_swapped, t->jump_quot, t->jump_quot_swapped);
        for (int l = 0; l < W; ++l) t->cur_even[l] = r.lo.v[l], t->cur_odd[l] = r.hi.v[l];
    }
}

// `inverse` selects the tables of inverse roots. `odd` moves the base root up one level, to twice
// the order, so that exponent 2i + 1 falls halfway between rows i and i + 1 of the plain family.
struct Family {
    bool inverse;
    bool odd;  // exponents 2i + 1
};

void build(ntt64_twiddles_t* head, void* records, const ntt64_plan_t& plan, uint64_t a, uint64_t b, uint64_t c,
           int64_t s, Family fam, bool twist, bool jump) {
    if (b < 2) fatal_invalid_parameters();
    // s = 0 would mean y = 1, so the jump is dropped altogether. Readers must check has_jump
    // before they touch the jump columns, which are then unwritten.
    jump = jump && s != 0;
    head->records = records;
    head->log2_records = b;
    head->count = plan.count;
    head->has_jump = jump ? 1 : 0;
    const uint64_t lanes = plan.lanes, d = plan.block_points;
    const uint64_t m = a + plan.block_shift, base = fam.odd ? m + 1 : m;
    PrimeValues u{}, y{};
    // root_power bounds the twist exponent: c must be below 2^a, or below 2^(a + 1) for the odd
    // family.
    if (twist) u = root_power_of(fam.inverse ? kPow2Inv : kPow2Fwd, plan, fam.odd ? a + 1 : a, c);
    if (jump) {
        // y = h^(d(2^s - 1)) or h^-d; the inverse builders take the other table, so y is the inverse too.
        const bool own = s > 0;
        // Forward with s > 0 and inverse with s < 0 read the forward roots, the other two cases
        // the inverse roots. For s = 2 the exponent is 4d - d = 3d; for negative s only the sign
        // counts. The exponent must stay below 2^base.
        const PackTable t = own != fam.inverse ? kRootsFwd : kRootsInv;
        y = root_power_of(t, plan, base, own ? (d << s) - d : d);
    }
    const uint64_t bytes = ntt64_twwalk_bytes(lanes);
    for (uint64_t k = 0; k < plan.count; ++k) {
        const ntt64_prime_t& rec = plan.primes[k];
        const ntt64_quad_t* pows = (fam.inverse ? rec.level_pows_inv : rec.level_pows_fwd)[base];
        auto pos = [&](uint64_t i) { return pows[i / lanes].value[i % lanes]; };  // h^G at 0, h^i at i
        const uint64_t uk = twist ? u.v[k] : 1, yk = jump ? y.v[k] : 1;
        // Row 1 (e = i) or row 0 (odd family): h^G, the lanes h^j·u, y.
        RowValues first{};
        for (uint64_t l = 0; l < lanes; ++l) {
            first.step.v[l] = pos(0);
            // Position 0 of the power table holds h^G, not h^0, so lane 0 takes a literal 1.
            first.lo.v[l] = rec.mul(l == 0 ? 1 : pos(l), rec.pair(uk));
            first.hi.v[l] = rec.mul(pos(lanes + l), rec.pair(uk));
            first.jump.v[l] = yk;
        }
        RowValues row{}, mult{};
        if (fam.odd) {
            // Consecutive odd exponents differ by 2: multiply by the squares (h^2G from level m).
            const ntt64_quad_t* low = (fam.inverse ? rec.level_pows_inv : rec.level_pows_fwd)[m];
            // The odd family starts at e = 1, which is `first` itself; multiplying by its square
            // then gives e = 3, 5, 7 and so on.
            row = first;
            for (uint64_t l = 0; l < lanes; ++l) {
                // The root of level m is h^2, so its entry 0 is already h^(2G) and needs no
                // squaring.
                mult.step.v[l] = low[0].value[0];
                mult.lo.v[l] = rec.square(rec.pair(first.lo.v[l]));
                mult.hi.v[l] = rec.square(rec.pair(first.hi.v[l]));
                mult.jump.v[l] = rec.square(rec.pair(yk));
            }
        } else {
            // Row 0 has exponent 0, so every column starts at 1, and after i products by row 1 the
            // columns hold its i-th power.
            for (uint64_t l = 0; l < lanes; ++l) row.step.v[l] = row.lo.v[l] = row.hi.v[l] = row.jump.v[l] = 1;
            mult = first;
        }
        const ntt64_pack_entry_t f_step = factor(rec, mult.step.v, lanes), f_lo = factor(rec, mult.lo.v, lanes);
        const ntt64_pack_entry_t f_hi = factor(rec, mult.hi.v, lanes), f_jump = factor(rec, mult.jump.v, lanes);
        // Each prime owns 2^b consecutive records; with b = 2, prime 1 starts at record 4.
        char* mine = static_cast<char*>(records) + (k << b) * bytes;
        for (uint64_t i = 0; i < uint64_t(1) << b; ++i) {
            // The record is written before the columns advance, so pass i stores exponent i (odd
            // family: 2i + 1). With b = 3, row 1 lands at position 4.
            void* at = mine + bit_reverse(i, b) * bytes;
            if (lanes == 4) write_record<4>(rec, row, jump, at);
            else if (lanes == 2) write_record<2>(rec, row, jump, at);
            else write_record<1>(rec, row, jump, at);
            times(rec, row.step, f_step);
            times(rec, row.lo, f_lo);
            times(rec, row.hi, f_hi);
            if (jump) times(rec, row.jump, f_jump);
        }
    }
}

void alloc_table(TableHolder& holder, const ntt64_plan_t& plan, uint64_t a, uint64_t b, uint64_t c, int64_t s,
                 Family fam) {
    // The head takes the first 32 bytes, so the records behind it keep the block's 32-byte
    // alignment.
    holder.block = heap_alloc(nullptr, ntt64_twiddles_bytes(plan, b), 32);
    try {
        build(static_cast<ntt64_twiddles_t*>(holder.block), static_cast<char*>(holder.block) + 32, plan, a, b, c, s,
              fam, c != 0, true);
    } catch (...) {
        // If build throws, the block is released here before the exception goes on to the caller.
        release_table_block(holder.block);
        throw;
    }
}

constexpr Family kFwd{false, false}, kInv{true, false}, kOddFwd{false, true}, kOddInv{true, true};

}  // namespace

void ntt64_root_power0(const ntt64_pack4_t* packs, uint64_t groups, uint64_t k, uint64_t c, uint64_t* out) {
    root_power(kRootsFwd, packs, groups, k, c, out);
}
void ntt64_root_power1(const ntt64_pack4_t* packs, uint64_t groups, uint64_t k, uint64_t c, uint64_t* out) {
    root_power(kRootsInv, packs, groups, k, c, out);
}
void ntt64_root_power2(const ntt64_pack4_t* packs, uint64_t groups, uint64_t k, uint64_t c, uint64_t* out) {
    root_power(kPow2Fwd, packs, groups, k, c, out);
}
void ntt64_root_power3(const ntt64_pack4_t* packs, uint64_t groups, uint64_t k, uint64_t c, uint64_t* out) {
    root_power(kPow2Inv, packs, groups, k, c, out);
}

uint64_t ntt64_twwalk_bytes(uint64_t lanes) {
    return lanes == 4 ? sizeof(ntt64_twwalk_t<4>) : lanes == 2 ? sizeof(ntt64_twwalk_t<2>) : sizeof(ntt64_twwalk_t<1>);
}

// For 3 primes, 4 lanes and b = 2 this is 3 · (320 · 4) + 32 = 3872 bytes.
uint64_t ntt64_twiddles_bytes(const ntt64_plan_t& plan, uint64_t b) {
    return plan.count * (ntt64_twwalk_bytes(plan.lanes) << b) + 32;
}

void ntt64_build_twiddles_fwd(ntt64_twiddles_t* head, void* records, const ntt64_plan_t& plan, uint64_t a, uint64_t b) {
    build(head, records, plan, a, b, 0, 0, kFwd, false, false);
}
void ntt64_build_twiddles_twist_fwd(ntt64_twiddles_t* head, void* records, const ntt64_plan_t& plan, uint64_t a,
                                    uint64_t b, uint64_t c) {
    // With c = 0 the twist would be 1 in any case, so the lookup is skipped and the plain table
    // results.
    build(head, records, plan, a, b, c, 0, kFwd, c != 0, false);
}
void ntt64_build_twiddles_jump_fwd(ntt64_twiddles_t* head, void* records, const ntt64_plan_t& plan, uint64_t a,
                                   uint64_t b, uint64_t c, int64_t s) {
    build(head, records, plan, a, b, c, s, kFwd, c != 0, true);
}

// Row order and record layout match the forward table, so a record here holds the inverses of the
// forward record at the same offset.
void ntt64_build_twiddles_inv(ntt64_twiddles_t* head, void* records, const ntt64_plan_t& plan, uint64_t a, uint64_t b) {
    build(head, records, plan, a, b, 0, 0, kInv, false, false);
}
void ntt64_build_twiddles_twist_inv(ntt64_twiddles_t* head, void* records, const ntt64_plan_t& plan, uint64_t a,
                                    uint64_t b, uint64_t c) {
    build(head, records, plan, a, b, c, 0, kInv, c != 0, false);
}
void ntt64_build_twiddles_jump_inv(ntt64_twiddles_t* head, void* records, const ntt64_plan_t& plan, uint64_t a,
                                   uint64_t b, uint64_t c, int64_t s) {
    build(head, records, plan, a, b, c, s, kInv, c != 0, true);
}

void ntt64_build_odd_twiddles_fwd(ntt64_twiddles_t* head, void* records, const ntt64_plan_t& plan, uint64_t a,
                                  uint64_t b) {
    // The odd family reads level a + block_shift + 1 of the plan's roots and powers, one more than
    // the plain family with the same a.
    build(head, records, plan, a, b, 0, 0, kOddFwd, false, false);
}
void ntt64_build_odd_twiddles_twist_fwd(ntt64_twiddles_t* head, void* records, const ntt64_plan_t& plan, uint64_t a,
                                        uint64_t b, uint64_t c) {
    build(head, records, plan, a, b, c, 0, kOddFwd, c != 0, false);
}
void ntt64_build_odd_twiddles_jump_fwd(ntt64_twiddles_t* head, void* records, const ntt64_plan_t& plan, uint64_t a,
                                       uint64_t b, uint64_t c, int64_t s) {
    build(head, records, plan, a, b, c, s, kOddFwd, c != 0, true);
}

void ntt64_build_odd_twiddles_inv(ntt64_twiddles_t* head, void* records, const ntt64_plan_t& plan, uint64_t a,
                                  uint64_t b) {
    build(head, records, plan, a, b, 0, 0, kOddInv, false, false);
}
void ntt64_build_odd_twiddles_twist_inv(ntt64_twiddles_t* head, void* records, const ntt64_plan_t& plan, uint64_t a,
                                        uint64_t b, uint64_t c) {
    build(head, records, plan, a, b, c, 0, kOddInv, c != 0, false);
}
void ntt64_build_odd_twiddles_jump_inv(ntt64_twiddles_t* head, void* records, const ntt64_plan_t& plan, uint64_t a,
                                       uint64_t b, uint64_t c, int64_t s) {
    // A negative s gives y = h^d here, the inverse of the forward builder's h^-d.
    build(head, records, plan, a, b, c, s, kOddInv, c != 0, true);
}

// c = 0 and s = 0 switch twist and jump off separately, so this one entry point yields the plain,
// twisted and jumping tables alike.
void alloc_ntt64_twiddles_fwd(TableHolder& holder, const ntt64_plan_t& plan, uint64_t a, uint64_t b, uint64_t c,
                              int64_t s) {
    alloc_table(holder, plan, a, b, c, s, kFwd);
}

void alloc_ntt64_twiddles_inv(TableHolder& holder, const ntt64_plan_t& plan, uint64_t a, uint64_t b, uint64_t c,
                              int64_t s) {
    alloc_table(holder, plan, a, b, c, s, kInv);
}

void alloc_ntt64_odd_twiddles_fwd(TableHolder& holder, const ntt64_plan_t& plan, uint64_t a, uint64_t b, uint64_t c,
                                  int64_t s) {
    alloc_table(holder, plan, a, b, c, s, kOddFwd);
}

void alloc_ntt64_odd_twiddles_inv(TableHolder& holder, const ntt64_plan_t& plan, uint64_t a, uint64_t b, uint64_t c,
                                  int64_t s) {
    alloc_table(holder, plan, a, b, c, s, kOddInv);
}
