// Products modulo the NTT primes against 128-bit arithmetic: the reciprocal, quotients, the scalar Shoup
// product, square and power of the set-up code, and the lane form of every kernel set (64 x 64-bit products
// built from 32 x 32-bit ones) on random and edge operands.
#include "ntt/ntt64_arith.h"

#include <gtest/gtest.h>

#include <string>

#include "ntt/ntt64_prime.h"
#include "ntt/test/support/ntt_test_support.h"

namespace {

using namespace ntt_test;

std::vector<uint64_t> all_primes() {
    std::vector<uint64_t> out;
    for (const ntt64_prime_set_t* s : all_sets())
        for (int i = 0; i < s->count; ++i) out.push_back(s->primes[i]);
    return out;
}

uint64_t exact_quotient(uint64_t x, uint64_t p) { return uint64_t((u128(x) << 64) / p); }

// Operands a product must take: 0, p - 1, the lazy range's end, values about 2^63 and 2^64, random words.
std::vector<uint64_t> edge_operands(uint64_t p, std::mt19937_64& rng) {
    std::vector<uint64_t> a = {0, 1, p - 1, p, p + 1, 2 * p - 1, ~0ull, ~0ull - 1, 0xFFFFFFFFull, 1ull << 32};
    a.insert(a.end(), {1ull << 63, (1ull << 63) - 1, (1ull << 63) + 1, p >> 1});
    for (int i = 0; i < 40; ++i) a.push_back(rng());
    return a;
}
std::vector<uint64_t> edge_factors(uint64_t p, std::mt19937_64& rng) {
    std::vector<uint64_t> w = {0, 1, 2, p - 1, p - 2, p >> 1, 0xFFFFFFFFull, 1ull << 32, (p >> 32) << 32};
    for (int i = 0; i < 20; ++i) w.push_back(rng() % p);
    return w;
}

TEST(NttArith, ReciprocalIsTheFloorOfTwoTo128OverP) {
    for (uint64_t p : all_primes()) {
        uint64_t lo, hi;
        ntt64_reciprocal_constants(lo, hi, p);
        const u128 expected = ~u128(0) / p;  // p does not divide 2^128
        EXPECT_EQ((u128(hi) << 64) | lo, expected) << p;
        EXPECT_TRUE(hi == 2 || hi == 3) << p;
    }
}

TEST(NttArith, ScalarQuotientProductSquareAndPower) {
    std::mt19937_64 rng(kSeed);
    for (uint64_t p : all_primes()) {
        SCOPED_TRACE(std::to_string(p));
        const ntt64_scalar_mod_t m = ntt64_scalar_mod_t::of(p);
        EXPECT_EQ(m.quotient(0), 0u);
        EXPECT_EQ(m.quotient(1), m.recip_hi);
        for (uint64_t w : edge_factors(p, rng)) EXPECT_EQ(m.quotient(w), exact_quotient(w, p)) << w;
        for (uint64_t w : edge_factors(p, rng))
            for (uint64_t a : edge_operands(p, rng)) ASSERT_EQ(m.mul(a, m.pair(w)), mulmod(a, w, p)) << a << " " << w;
        for (uint64_t w : edge_factors(p, rng)) {
            EXPECT_EQ(m.pow(m.pair(w), 0), 1u);
            EXPECT_EQ(m.pow(m.pair(w), 1), w);
            const uint64_t e = rng();
            EXPECT_EQ(m.pow(m.pair(w), e), powmod(w, e, p)) << w << "^" << e;
            EXPECT_EQ(m.pow(m.pair(w), ~0ull), powmod(w, ~0ull, p));
        }
        EXPECT_EQ(m.pow(m.pair(0), 5), 0u);
    }
}

TEST(NttArith, RecordHoldsTwoTo64ModP) {
    std::mt19937_64 rng(kSeed + 1);
    ScopedNtt ntt(reference_set(1));
    for (const ntt64_prime_set_t* s : all_sets())
        for (int i = 0; i < s->count; ++i) {
            Record rec(*s, i, 0);
            const uint64_t p = s->primes[i], r64 = uint64_t((u128(1) << 64) % p);
            EXPECT_EQ(rec->r64[0], r64);
            EXPECT_EQ(rec->r64_quot[0], exact_quotient(r64, p));
            for (uint64_t x : edge_operands(p, rng))
                EXPECT_EQ(rec->mul(x, {rec->r64[0], rec->r64_quot[0]}), uint64_t((u128(x) << 64) % p));
        }
}

// The lane products of every kernel set, each lane modulo a prime of its own.
TEST(NttArith, LaneProductsEqual128BitArithmetic) {
    const std::vector<uint64_t> primes = all_primes();
    for (const Form& f : forms()) {
        SCOPED_TRACE(f.name);
        const uint64_t lanes = f.set->lanes;
        std::mt19937_64 rng(kSeed + 2);
        for (size_t first = 0; first + lanes <= primes.size(); first += lanes) {
            ntt64_lanes_t k;
            for (int l = 0; l < 4; ++l) k.init_lane(l, primes[first + (l % lanes)]);
            // Every pair of edge operand and factor in every lane, the other lanes shifted along the lists.
            const std::vector<uint64_t> as = edge_operands(k.p[0], rng), ws = edge_factors(k.p[0], rng);
            for (size_t i = 0; i < as.size(); ++i)
                for (size_t j = 0; j < ws.size(); ++j) {
                    alignas(32) uint64_t x[4], w[4], wsw[4], q[4], qsw[4], got_q[4];
                    for (uint64_t l = 0; l < lanes; ++l) {
                        const uint64_t p = k.p[l];
                        x[l] = as[(i + l) % as.size()];
                        w[l] = ws[(j + 3 * l) % ws.size()] % p;
                        q[l] = exact_quotient(w[l], p);
                        wsw[l] = w[l] << 32 | w[l] >> 32;
                        qsw[l] = q[l] << 32 | q[l] >> 32;
                    }
                    const std::vector<uint64_t> a(x, x + lanes);
                    f.set->lane_mul(&k, x, w, wsw, q, qsw);
                    f.set->lane_quotient(&k, w, got_q);
                    for (uint64_t l = 0; l < lanes; ++l) {
                        ASSERT_EQ(x[l], mulmod(a[l], w[l], k.p[l])) << "lane " << l << ": " << a[l] << " * " << w[l];
                        ASSERT_EQ(got_q[l], q[l]) << "lane " << l << ": quotient of " << w[l];
                    }
                }
        }
    }
}

}  // namespace
