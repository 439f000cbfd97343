// Column, input and output leaves: each inverse leaf undoes its forward twin up to the factor 2^m, with
// plain, indexed, cyclic and negacyclic forms, for every level this processor runs.
#include "vst/kernels/vst_kernel_reference.h"
#include "vst/kernels/vst_kernel_set.h"
#include "runtime/kernel_table.h"
#include "support/kernel_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using vst_ref::Buffer;
using vst_ref::RefPrime;
using vst_ref::mulmod;

using namespace vst_kernel_test;

namespace {

// A prime set of k primes of one odd factor.
struct RefSet {
    std::vector<std::unique_ptr<RefPrime>> ps;
    // Sized once in the constructor and not grown later, because `set` keeps a pointer to its
    // storage.
    std::vector<vst_kernel_prime_t> ctx;
    vst_kernel_primeset_t set{};
    RefSet(uint64_t k, uint64_t odd) : ctx(k) {
        for (uint64_t i = 0; i < k; ++i) ps.push_back(std::make_unique<RefPrime>(odd, int(i))), ctx[i] = *ps[i]->ctx();
        // A packed block takes three quarters of the vectors: four 48-bit values fit in three
        // 64-bit words. The stride and block size of the first prime serve for the whole set.
        set = {k, ctx[0].stride_vectors, 3 * ctx[0].block_vectors / 4, ctx.data()};
    }
    uint64_t B() const { return 4 * ctx[0].block_vectors; }
};

// Rows of k blocks from a table of random residues, and a writer that keeps what it is given.
struct TableSource : VstBlockSource {
    // The table stores the primes of a block back to back, B doubles each, while a kernel row
    // places them stride_vectors vectors apart. load_block copies between the two layouts and
    // leaves the gaps in the row untouched.
    const RefSet& s;
    std::vector<std::vector<double>> rows;  // per block: k*B residues
    TableSource(const RefSet& rs, uint64_t blocks, uint64_t seed) : s(rs) {
        std::mt19937_64 rng(seed);
        for (uint64_t b = 0; b < blocks; ++b) {
            rows.emplace_back(s.set.count * s.B());
            for (uint64_t i = 0; i < s.set.count; ++i)
                vst_ref::fill_random(rows[b].data() + i * s.B(), s.B(), s.ps[i]->p(), rng);
        }
    }
    void load_block(double* row, uint64_t block, void*) override {
        for (uint64_t i = 0; i < s.set.count; ++i)
            std::memcpy(row + 4 * i * s.set.stride_vectors, rows[block].data() + i * s.B(), s.B() * 8);
    }
};
// The reverse of TableSource: it drops the stride gaps and keeps each block under its own index. A
// block that is never stored keeps an empty row.
struct KeepSink : VstBlockSink {
    const RefSet& s;
    std::vector<std::vector<double>> rows;
    KeepSink(const RefSet& rs, uint64_t blocks) : s(rs), rows(blocks) {}
    uint64_t store_block(double* row, uint64_t block, void*) override {
        rows[block].assign(s.set.count * s.B(), 0.0);
        for (uint64_t i = 0; i < s.set.count; ++i)
            std::memcpy(rows[block].data() + i * s.B(), row + 4 * i * s.set.stride_vectors, s.B() * 8);
        // One bit per block lets the caller see which blocks were stored, since the tail must
        // return the OR of these values. Storing blocks 1 and 4 gives binary 10010.
        return uint64_t(1) << (block % 64);
    }
};


// Twiddle rows of ones (step 1, running 1) for k primes of 2^m rows.
Buffer unit_rows(uint64_t k, uint64_t m) {
    // Room for four vectors of four doubles per prime and row; the product is taken before the
    // shift, so k = 5 and m = 2 give 80 << 2 = 320 doubles.
    Buffer r(k * 16 << m);
    for (size_t i = 0; i < r.size(); ++i) r[i] = 1.0;
    return r;
}

// Same parameters as a level index and an odd factor, but the leaves take a whole prime set, so
// each test builds its own RefSet.
class IoLeaves : public ::testing::TestWithParam<std::tuple<int, uint64_t>> {
protected:
    void SetUp() override {
        const Level& lv = kLevels[std::get<0>(GetParam())];
        if (!lv.runs()) GTEST_SKIP() << lv.name << " does not run here";
        ks = lv.table().vst;
        odd = std::get<1>(GetParam());
    }
    const VstKernelSet* ks = nullptr;
    uint64_t odd = 1;
};

TEST_P(IoLeaves, OutputTailUndoesInputHead) {
    RefSet rs(4, odd);
    // Vectors in one unpacked row, counting the stride gaps of each prime.
    const uint64_t rsv = rs.set.count * rs.set.stride_vectors;
    struct Case {
        int shape, neg;
        uint64_t L, h, c, d;
    };
    // shape 0 is radix 4 and shape 1 radix 8. In these cases h stays below 2^(L - 2 - shape): L =
    // 4 with radix 4 allows 0 to 3, and L = 5 with radix 8 also allows 0 to 3. c spreads the rows
    // in the work buffer and d spreads the blocks.
    for (const Case cs : {Case{0, 0, 2, 0, 1, 1}, Case{0, 1, 2, 0, 1, 1}, Case{0, 0, 4, 3, 2, 3}, Case{0, 1, 4, 2, 1, 1},
                          Case{1, 0, 3, 0, 1, 1}, Case{1, 1, 5, 3, 2, 1}, Case{1, 1, 4, 0, 1, 2}}) {
        // Loading starts at block 1, not 0, so a leaf that ignores its base block is noticed. The
        // last block used is 1 + (R - 1)·d; with R = 4 and d = 3 the blocks are 1, 4, 7 and 10 of
        // 13.
        const uint64_t R = 4u << cs.shape, blocks = R * cs.d + 1;
        TableSource src(rs, blocks, cs.L * 31 + cs.h);
        KeepSink out(rs, blocks);
        Buffer rows(R * cs.c * rsv * 4);
        // h = 0 goes to the plain leaf and any other h to the twiddled one. The tail below must
        // make the same choice with the same L and h, or the twiddles would not cancel.
        if (cs.h == 0) ks->in_head[cs.neg][cs.shape](&rs.set, &src, 1, cs.d, rows.data(), cs.c, cs.L, 0, nullptr);
        else ks->in_head_tw[cs.neg][cs.shape](&rs.set, &src, 1, cs.d, rows.data(), cs.c, cs.L, cs.h, nullptr);
        uint64_t bits = cs.h == 0
                            ? ks->out_tail[cs.neg][cs.shape](&rs.set, &out, 1, cs.d, rows.data(), cs.c, cs.L, 0, nullptr)
                            : ks->out_tail_tw[cs.neg][cs.shape](&rs.set, &out, 1, cs.d, rows.data(), cs.c, cs.L, cs.h,
                                                                nullptr);
        uint64_t want = 0;
        // Block numbers stay below 64 in these cases, so each block has its own bit and a missing
        // or extra store changes the mask.
        for (uint64_t j = 0; j < R; ++j) want |= uint64_t(1) << ((1 + j * cs.d) % 64);
        EXPECT_EQ(bits, want);
        const std::string what = "shape " + std::to_string(cs.shape) + " neg " + std::to_string(cs.neg) + " L " +
                                 std::to_string(cs.L) + " h " + std::to_string(cs.h);
        // Only these rows were written by the sink; the others are empty and must not be read. The
        // round trip is unscaled, so each residue comes back times R.
        for (uint64_t j = 0; j < R; ++j) {  // compare the rows that were loaded
            const uint64_t b = 1 + j * cs.d;
            for (uint64_t i = 0; i < rs.set.count; ++i)
                for (uint64_t t = 0; t < rs.B(); ++t) {
                    const RefPrime& P = *rs.ps[i];
                    ASSERT_EQ(P.u(out.rows[b][i * rs.B() + t]), mulmod(P.u(src.rows[b][i * rs.B() + t]), R, P.p()))
                        << what << " row " << j << " prime " << i << " element " << t;
                }
        }
    }
}

TEST_P(IoLeaves, WholeOutputPassUndoesWholeInputPass) {
    RefSet rs(5, odd);
    const uint64_t rsv = rs.set.count * rs.set.stride_vectors, prow = rs.set.count * rs.set.packed_vectors;
    for (int shape = 0; shape < 2; ++shape)
        for (int neg = 0; neg < 2; ++neg) {
            // m is log2 of R, matching the 2^m rows unit_rows makes. With sigma = 2 and column 0,
            // radix 4 uses blocks 0, 2, 4 and 6.
            const uint64_t R = 4u << shape, m = 2 + shape, sigma = 2;
            TableSource src(rs, R * sigma, 40 + shape * 2 + neg);
            KeepSink out(rs, R * sigma);
            Buffer work(R * rsv * 4);
            vst_ref::Words packed(R * sigma * prow * 4);
            Buffer rows = unit_rows(rs.set.count, m);
            // The input pass leaves its result in `packed`, and the output pass starts from there,
            // so both need the same sigma, m and rows.
            ks->in_whole[neg][shape](&rs.set, &src, 0, work.data(), packed.data(), sigma, rows.data(), m, nullptr);
            ks->out_whole[neg][shape](&rs.set, &out, 0, work.data(), packed.data(), sigma, rows.data(), m, nullptr);
            // The passes get the twiddle rows as writable memory. A running value of 1 advanced by
            // a step of 1 must stay exactly 1, so any other value means a wrong update.
            for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], 1.0) << "unit rows changed at " << i;
            for (uint64_t j = 0; j < R; ++j) {
                const uint64_t b = j * sigma;
                for (uint64_t i = 0; i < rs.set.count; ++i)
                    for (uint64_t t = 0; t < rs.B(); ++t) {
                        const RefPrime& P = *rs.ps[i];
                        ASSERT_EQ(P.u(out.rows[b][i * rs.B() + t]), mulmod(P.u(src.rows[b][i * rs.B() + t]), R, P.p()))
                            << "shape " << shape << " neg " << neg << " row " << j << " prime " << i;
                    }
            }
        }
}

// Column heads then inverse tails (f, g), and whole column passes with unit rows, on packed blocks.
TEST_P(IoLeaves, ColumnInverseUndoesForward) {
    RefSet rs(4, odd);
    // Sizes in vectors: q for one packed prime, prow for a packed block of the whole set, st for
    // one unpacked prime.
    const uint64_t q = rs.set.packed_vectors, prow = rs.set.count * q, st = rs.set.stride_vectors;
    for (int shape = 0; shape < 2; ++shape) {
        const uint64_t U = 4u << shape, L = 2 + shape;
        for (uint64_t f : {L, L + 1}) {
            // g covers both ends of its range 0 to 2^(f - L) - 1. For f = L both ends are 0; for f
            // = L + 1 they are 0 and 1, and g = 1 reaches the twiddled leaves.
            for (uint64_t g : {uint64_t(0), (uint64_t(1) << (f - L)) - 1}) {
                const uint64_t delta = 2;
                TableSource src(rs, 1, f * 5 + g);
                std::vector<std::vector<double>> x(U);
                vst_ref::Words pk(U * delta * prow * 4);
                Buffer blk(rs.B());
                std::mt19937_64 rng(f + g);
                for (uint64_t u = 0; u < U; ++u)
                    for (uint64_t i = 0; i < rs.set.count; ++i) {
                        vst_ref::fill_random(blk.data(), rs.B(), rs.ps[i]->p(), rng);
                        x[u].insert(x[u].end(), blk.data(), blk.data() + rs.B());
                    }
                for (uint64_t u = 0; u < U; ++u)
                    for (uint64_t i = 0; i < rs.set.count; ++i)
                        for (uint64_t gq = 0; gq < rs.B() / 4; gq += 4)
                            for (int l = 0; l < 4; ++l) {
                                // gq counts vectors in groups of four: 16 doubles become 12 words,
                                // so the source moves by 4·gq and the destination by 3·gq. For gq
                                // = 4 that is double 16 and word 12.
                                const double* xv = x[u].data() + i * rs.B() + 4 * gq;
                                uint64_t* w = pk.data() + 4 * (u * delta * prow + i * q) + 3 * gq;
                                // Adding 2^47 turns a signed value into an unsigned 48-bit field:
                                // 0 becomes 2^47 and -1 becomes 2^47 - 1. The value must lie in
                                // [-2^47, 2^47), or its upper bits would run into the neighbouring
                                // field.
                                auto uu = [&](int v) { return uint64_t(int64_t(xv[4 * v + l]) + (int64_t(1) << 47)); };
                                // The first three vectors fill the low 48 bits of one word each,
                                // and the fourth is cut into 16-bit pieces for their top bits,
                                // lowest piece first. A fourth field of 0x123456789abc gives
                                // 0x9abc, 0x5678 and 0x1234.
                                w[l] = uu(0) | (uu(3) & 0xffff) << 48;
                                w[4 + l] = uu(1) | ((uu(3) >> 16) & 0xffff) << 48;
                                w[8 + l] = uu(2) | ((uu(3) >> 32) & 0xffff) << 48;
                            }
                Buffer scratch(U * st * 4);
                for (uint64_t i = 0; i < rs.set.count; ++i) {
                    // The leaves handle one prime at a time: p points at that prime in block 0,
                    // and delta leads to the same prime in the next block. Head and tail must
                    // agree on f and g.
                    uint64_t* p = pk.data() + 4 * i * q;
                    (g ? ks->col_fwd_head_tw : ks->col_fwd_head)[shape](&rs.set, &rs.ctx[i], scratch.data(), 1, p, delta, f, g);
                    (g ? ks->col_inv_tail_tw : ks->col_inv_tail)[shape](&rs.set, &rs.ctx[i], scratch.data(), 1, p, delta, f, g);
                }
                Buffer rows = unit_rows(rs.set.count, L);
                // The whole passes run on what the first round trip left in `pk`, for the full
                // prime set at once. Each round trip multiplies by U, so the final factor is U·U:
                // 16 for radix 4 and 64 for radix 8.
                ks->col_fwd[shape](&rs.set, scratch.data(), pk.data(), delta, rows.data(), L);
                ks->col_inv[shape](&rs.set, scratch.data(), pk.data(), delta, rows.data(), L);
                for (uint64_t u = 0; u < U; ++u)
                    for (uint64_t i = 0; i < rs.set.count; ++i) {
                        const RefPrime& P = *rs.ps[i];
                        const uint64_t* w = pk.data() + 4 * (u * delta * prow + i * q);
                        for (uint64_t t = 0; t < rs.B(); ++t) {
                            // Undoes the packing for element t: vector v, lane l, group g4 and
                            // place r in the group. For t = 30 these are 7, 2, 1 and 3, so the
                            // value is put together from the top 16 bits of ww[2], ww[6] and
                            // ww[10].
                            const uint64_t v = t / 4, l = t % 4, g4 = v / 4, r = v % 4;
                            const uint64_t* ww = w + 12 * g4;
                            uint64_t field = r < 3 ? ww[4 * r + l] & 0xffffffffffff
                                                   : (ww[l] >> 48) | (ww[4 + l] >> 48) << 16 | (ww[8 + l] >> 48) << 32;
                            // Removes the 2^47 bias; the subtraction is signed so that fields
                            // below 2^47 become negative values again.
                            const double got = double(int64_t(field) - (int64_t(1) << 47));
                            ASSERT_EQ(P.u(got), mulmod(P.u(x[u][i * rs.B() + t]), U * U, P.p()))
                                << "shape " << shape << " f " << f << " g " << g << " block " << u << " prime " << i;
                        }
                    }
            }
        }
    }
}

// Levels the processor lacks are still listed and then skipped in SetUp, so the set of test names
// is the same whatever the processor supports.
INSTANTIATE_TEST_SUITE_P(AllLevels, IoLeaves,
                         ::testing::Combine(::testing::Range(0, int(kLevels.size())), ::testing::Values(1u, 3u, 5u, 7u)),
                         [](const auto& info) {
                             return std::string(kLevels[std::get<0>(info.param)].name) + "_odd" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
