// Butterfly, row and whole-row leaves of every level this processor runs, against exact transforms and
// convolutions computed in 64-bit integers (sampled positions), and bit for bit across levels.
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
using vst_ref::powmod;

using namespace vst_kernel_test;

namespace {

// Evaluates one output of the transform directly: the sum of x[i] root^(k i) mod p, with wk
// carrying the running power so only one powmod is needed. It walks the whole input for a single
// k, which is why the tests sample positions. The root must have order x.size() for the result to
// be a DFT value.
uint64_t dft_at(const RefPrime& P, const std::vector<double>& x, uint64_t root, uint64_t k) {
    const uint64_t w = powmod(root, k, P.p());
    uint64_t acc = 0, wk = 1;
    for (double xi : x) acc = (acc + mulmod(P.u(xi), wk, P.p())) % P.p(), wk = mulmod(wk, w, P.p());
    return acc;
}
// Element t of the cyclic convolution of a and b by its defining sum. Both vectors must have the
// same length n and t must lie below n.
uint64_t cyclic_at(const RefPrime& P, const std::vector<double>& a, const std::vector<double>& b, uint64_t t) {
    const uint64_t n = a.size();
    uint64_t acc = 0;
    // Adding n before subtracting i keeps the unsigned index from wrapping when i exceeds t: with
    // n = 8, t = 1, i = 3 the partner is b[6].
    for (uint64_t i = 0; i < n; ++i) acc = (acc + mulmod(P.u(a[i]), P.u(b[(t + n - i) % n]), P.p())) % P.p();
    return acc;
}

// Packs balanced residues into the 48-bit form, written here from the layout, not with the leaves.
void pack_ref(const double* x, uint64_t* out, uint64_t nv) {
    // Each group of four vectors (16 doubles) becomes three vectors (12 words), so nv must be a
    // multiple of 4. Lanes stay separate: lane l of the output depends only on lane l of the four
    // inputs.
    for (uint64_t g = 0; g < nv; g += 4)
        for (int l = 0; l < 4; ++l) {
            // The 2^47 bias makes the value non-negative, so it fits 48 bits only for x in [-2^47,
            // 2^47); anything larger would spill into the top 16 bits that carry the fourth
            // vector.
            auto u = [&](int v) { return uint64_t(int64_t(x[4 * (g + v) + l]) + (int64_t(1) << 47)); };
            // Vectors 0 to 2 take the low 48 bits of a word each, and vector 3 is cut into 16-bit
            // pieces above them. A fourth value of 1 is biased to 0x800000000001, leaving 0x0001,
            // 0x0000 and 0x8000 in the top bits of the three words.
            out[3 * g + l] = u(0) | (u(3) & 0xffff) << 48;
            out[3 * g + 4 + l] = u(1) | ((u(3) >> 16) & 0xffff) << 48;
            out[3 * g + 8 + l] = u(2) | ((u(3) >> 32) & 0xffff) << 48;
        }
}
// Inverse of pack_ref: masks out three values, joins the fourth from the three top halfwords,
// lowest piece first, and removes the 2^47 bias. It is also independent of the leaves, so a
// packing error in them cannot cancel out here.
void unpack_ref(const uint64_t* in, double* x, uint64_t nv) {
    for (uint64_t g = 0; g < nv; g += 4)
        for (int l = 0; l < 4; ++l) {
            uint64_t w0 = in[3 * g + l], w1 = in[3 * g + 4 + l], w2 = in[3 * g + 8 + l];
            uint64_t u[4] = {w0 & 0xffffffffffff, w1 & 0xffffffffffff, w2 & 0xffffffffffff,
                             (w0 >> 48) | (w1 >> 48) << 16 | (w2 >> 48) << 32};
            for (int v = 0; v < 4; ++v) x[4 * (g + v) + l] = double(int64_t(u[v]) - (int64_t(1) << 47));
        }
}

// Parameterised by an index into kLevels and the odd factor of the transform length.
class RowLeaves : public ::testing::TestWithParam<std::tuple<int, uint64_t>> {
protected:
    void SetUp() override {
        const Level& lv = kLevels[std::get<0>(GetParam())];
        // Skipping here also keeps the test body from running, so the bodies may use ks without
        // checking it for null.
        if (!lv.runs()) GTEST_SKIP() << lv.name << " does not run here";
        ks = lv.table().vst;
        odd = std::get<1>(GetParam());
    }
    const VstKernelSet* ks = nullptr;
    uint64_t odd = 1;
};

// A run of four DIF levels as the recursion makes it: the top two by leaves at f = 4, g = 0 ... 3, the
// last two by leaves at f = 2 on consecutive blocks, then the block kernel: the DFT of 16 blocks.
TEST_P(RowLeaves, SplitRowRunIsTheDftOfTheWholeRow) {
    RefPrime P(odd);
    const auto* c = P.ctx();
    const uint64_t nv = c->block_vectors, st = c->stride_vectors, B = 4 * nv, N = 16 * B;
    std::mt19937_64 rng(3 + odd);
    Buffer row(16 * st * 4);
    // x is the input without padding, taken before the leaves overwrite the row in place; the
    // reference sums need contiguous elements.
    std::vector<double> x(N);
    for (uint64_t j = 0; j < 16; ++j) vst_ref::fill_random(row.data() + 4 * st * j, B, P.p(), rng);
    for (uint64_t j = 0; j < 16; ++j)
        for (uint64_t t = 0; t < B; ++t) x[j * B + t] = row[4 * st * j + t];
    for (uint64_t j = 0; j < 16; ++j) row[4 * st * j + B] = 55.0;  // padding
    // Leaf g works on blocks g, g + 4, g + 8 and g + 12. All four must finish before the next
    // loop, whose groups of four consecutive blocks each take one block from every leaf here.
    for (uint64_t g = 0; g < 4; ++g) ks->row_dif[0](c, row.data() + 4 * st * g, 4, 4, g);
    for (uint64_t q = 0; q < 4; ++q) ks->row_dif[0](c, row.data() + 4 * st * 4 * q, 1, 2, 0);
    // Block kernels are indexed by odd / 2, so odd factors 1, 3, 5, 7 select entries 0 to 3.
    for (uint64_t j = 0; j < 16; ++j) ks->block_fwd[odd / 2](c, row.data() + 4 * st * j);
    const uint64_t root = P.root_odd2(c->block_shift + 4);
    std::mt19937_64 pick(11);
    for (int n = 0; n < 40; ++n) {
        const uint64_t u = pick() % 16, t = pick() % B;
        // Output is not in natural order. The four DIF levels leave in block u the frequencies
        // congruent to rev(u, 4) mod 16, so block 1 holds 8, 24, 40 and so on, and fwd_index gives
        // the order within the block.
        const uint64_t k = rev(u, 4) + 16 * fwd_index(t, odd, c->block_shift);
        ASSERT_EQ(P.u(row[4 * st * u + t]), dft_at(P, x, root, k)) << "block " << u << " element " << t;
    }
    for (uint64_t j = 0; j < 16; ++j) ASSERT_EQ(row[4 * st * j + B], 55.0) << "padding of block " << j;
}

// DIF then DIT with the same f and g returns 2^L times the input, for the row and both column forms.
TEST_P(RowLeaves, InverseLeafUndoesForwardLeaf) {
    RefPrime P(odd);
    const auto* c = P.ctx();
    const uint64_t nv = c->block_vectors, st = c->stride_vectors, B = 4 * nv;
    struct Case {
        int shape;  // 0 4 blocks, 1 8 blocks
        uint64_t f, g, step;
    };
    // With L = 2 or 3 levels, f is at least L and g stays below 2^(f - L): f = 5, g = 3 at L = 2
    // is within 8. Steps above 1 leave gaps between units, which the last check examines.
    for (const Case cs : {Case{0, 2, 0, 1}, Case{0, 5, 3, 2}, Case{1, 3, 0, 1}, Case{1, 6, 5, 3}, Case{1, 4, 1, 1}}) {
        const uint64_t U = 4u << cs.shape;
        struct Pair {
            vst_bfly_t fwd, inv;
            const char* name;
        };
        std::vector<Pair> pairs = {{ks->row_dif[cs.shape], ks->row_dit[cs.shape], "row"},
                                   {ks->col_dif_tw[cs.shape], ks->col_dit_tw[cs.shape], "col_tw"}};
        // The plain column leaves are exercised only at g = 0; other values of g go through the
        // twiddled forms.
        if (cs.g == 0) pairs.push_back({ks->col_dif[cs.shape], ks->col_dit[cs.shape], "col"});
        for (const Pair& pr : pairs) {
            std::mt19937_64 rng(cs.f * 7 + cs.g);
            Buffer buf(U * cs.step * st * 4);
            for (uint64_t u = 0; u < U; ++u) vst_ref::fill_random(buf.data() + 4 * st * cs.step * u, B, P.p(), rng);
            Buffer orig(buf.size());
            std::memcpy(orig.data(), buf.data(), buf.size() * 8);
            pr.fwd(c, buf.data(), cs.step, cs.f, cs.g);
            pr.inv(c, buf.data(), cs.step, cs.f, cs.g);
            for (uint64_t u = 0; u < U; ++u)
                for (uint64_t t = 0; t < B; ++t) {
                    const uint64_t at = 4 * st * cs.step * u + t;
                    // Neither direction divides, so the round trip multiplies by U, 4 or 8.
                    // Residues are compared rather than doubles because a leaf may return another
                    // representative of the same residue.
                    ASSERT_EQ(P.u(buf[at]), mulmod(P.u(orig[at]), U, P.p()))
                        << pr.name << " f " << cs.f << " g " << cs.g << " unit " << u << " element " << t;
                }
            for (uint64_t i = 0; i < buf.size(); ++i) {  // nothing outside the units
                // The remainder is the offset from the start of a unit. Offsets from B upward are
                // padding or, for steps above 1, the skipped blocks, and must keep their exact
                // values.
                if (i % (4 * st * cs.step) >= B) {
                    ASSERT_EQ(buf[i], orig[i]) << pr.name << " wrote outside at " << i;
                }
            }
        }
    }
}

// Column leaves: unit u holds sum_j x_j w_f^(e_j rev(u)), e_j = g + j 2^(f-L), point by point.
TEST_P(RowLeaves, ColumnLeafIsTheColumnTransform) {
    RefPrime P(odd);
    const auto* c = P.ctx();
    const uint64_t nv = c->block_vectors, st = c->stride_vectors, B = 4 * nv;
    for (int shape = 0; shape < 2; ++shape) {
        const uint64_t L = 2 + shape, U = uint64_t(1) << L;
        for (uint64_t f : {L, L + 2}) {
            // The second g is the largest one allowed: 3 when f = L + 2. When f = L it is 0 again,
            // so that case simply runs twice.
            for (uint64_t g : {uint64_t(0), (uint64_t(1) << (f - L)) - 1}) {
                std::mt19937_64 rng(f * 13 + g);
                Buffer buf(U * st * 4);
                for (uint64_t u = 0; u < U; ++u) vst_ref::fill_random(buf.data() + 4 * st * u, B, P.p(), rng);
                Buffer x(buf.size());
                std::memcpy(x.data(), buf.data(), buf.size() * 8);
                (g == 0 ? ks->col_dif[shape] : ks->col_dif_tw[shape])(c, buf.data(), 1, f, g);
                const uint64_t w = P.root_2(f);
                for (uint64_t u = 0; u < U; ++u)
                    for (uint64_t t = 0; t < B; t += 7) {
                        uint64_t acc = 0;
                        for (uint64_t j = 0; j < U; ++j) {
                            // For L = 2, f = 4, g = 3 the exponents e are 3, 7, 11, 15; unit 1 has
                            // rev 2, so its j = 1 term is weighted by w^14.
                            const uint64_t e = g + (j << (f - L));
                            acc = (acc + mulmod(P.u(x[4 * st * j + t]), powmod(w, e * rev(u, L), P.p()), P.p())) % P.p();
                        }
                        ASSERT_EQ(P.u(buf[4 * st * u + t]), acc) << "L " << L << " f " << f << " g " << g << " unit " << u;
                        // The residue check cannot see how far a value has drifted from zero, so
                        // the magnitude is bounded separately: lazy output is accepted, but only
                        // up to p.
                        ASSERT_LE(std::fabs(buf[4 * st * u + t]), 1.0 * double(P.p()));
                    }
            }
        }
    }
}

// Whole rows over k primes: forward then square (or product) gives N times the cyclic square (product)
// of the row for every prime; the second operand is unchanged.
TEST_P(RowLeaves, WholeRowSquareAndProductOverEveryPrime) {
    const uint64_t k = 4;
    std::vector<std::unique_ptr<RefPrime>> ps;
    std::vector<vst_kernel_prime_t> ctxs(k);
    for (uint64_t i = 0; i < k; ++i) ps.push_back(std::make_unique<RefPrime>(odd, int(i))), ctxs[i] = *ps[i]->ctx();
    // q is the packed block size in vectors, three for every four unpacked ones.
    const uint64_t nv = ctxs[0].block_vectors, q = 3 * nv / 4, B = 4 * nv;
    const vst_kernel_primeset_t set{k, nv + 1, q, ctxs.data()};
    for (int shape = 0; shape < 2; ++shape) {
        const uint64_t U = 4u << shape, N = U * B;
        std::mt19937_64 rng(77 + shape);
        std::vector<std::vector<double>> a(k, std::vector<double>(N)), b = a;
        vst_ref::Words pa(U * k * q * 4 + 8), pb = pa;
        for (uint64_t i = 0; i < k; ++i) {
            vst_ref::fill_random(a[i].data(), N, ps[i]->p(), rng);
            vst_ref::fill_random(b[i].data(), N, ps[i]->p(), rng);
            for (uint64_t j = 0; j < U; ++j) {
                // Packed blocks are interleaved by prime: the k primes of block j lie side by
                // side. With k = 4, block 2 of prime 1 is packed block 9.
                pack_ref(a[i].data() + j * B, pa.data() + 4 * ((j * k + i) * q), nv);
                pack_ref(b[i].data() + j * B, pb.data() + 4 * ((j * k + i) * q), nv);
            }
        }
        // Scratch for U + 1 unpacked blocks with padding, far less than the k U blocks of the
        // whole row.
        Buffer work((U + 1) * (nv + 1) * 4);
        vst_ref::Words sq = pa;
        ks->row_fwd[shape](&set, work.data(), sq.data());
        // The product needs the forward transform of a, so it is copied before the squaring leaf
        // overwrites sq in place.
        vst_ref::Words pr = sq;
        ks->row_sqr_inv[shape](&set, work.data(), sq.data());
        ks->row_fwd[shape](&set, work.data(), pb.data());
        const vst_ref::Words pb_fwd = pb;
        ks->row_mul_inv[shape](&set, work.data(), pr.data(), pb.data());
        ASSERT_TRUE(pb == pb_fwd) << "second operand changed";
        std::mt19937_64 pick(5);
        std::vector<double> blk(B);
        for (uint64_t i = 0; i < k; ++i) {
            const RefPrime& P = *ps[i];
            std::vector<double> bi = b[i];
            for (int n = 0; n < 12; ++n) {
                const uint64_t j = pick() % U, t = pick() % B;
                unpack_ref(sq.data() + 4 * ((j * k + i) * q), blk.data(), nv);
                // The inverse is unscaled, so results carry the factor N = U B, covering the
                // levels inside the blocks as well as those across them.
                ASSERT_EQ(P.u(blk[t]), mulmod(cyclic_at(P, a[i], a[i], j * B + t), N, P.p())) << "square prime " << i;
                unpack_ref(pr.data() + 4 * ((j * k + i) * q), blk.data(), nv);
                ASSERT_EQ(P.u(blk[t]), mulmod(cyclic_at(P, a[i], bi, j * B + t), N, P.p())) << "product prime " << i;
            }
        }
    }
}


// A packed row of four levels split as the drivers split it: heads of two levels at f = 4, g = 0 ... 3
// (steps 4), tails on consecutive blocks; then square heads and inverse tails: N times the cyclic square.
TEST_P(RowLeaves, SplitPackedRowSquare) {
    RefPrime P(odd);
    vst_kernel_prime_t ctx = *P.ctx();
    const uint64_t nv = ctx.block_vectors, q = 3 * nv / 4, B = 4 * nv, st = nv + 1, N = 16 * B;
    const vst_kernel_primeset_t set{1, st, q, &ctx};
    std::mt19937_64 rng(21 + odd);
    std::vector<double> x(N);
    vst_ref::fill_random(x.data(), N, P.p(), rng);
    vst_ref::Words pk(16 * q * 4);
    for (uint64_t j = 0; j < 16; ++j) pack_ref(x.data() + j * B, pk.data() + 4 * j * q, nv);
    Buffer work(17 * st * 4);
    // The two 4s before f are the block steps in the work area and in the packed row. Every head
    // must run before the first tail, since each tail's four blocks come from four different
    // heads.
    for (uint64_t g = 0; g < 4; ++g) ks->row_fwd_head[0](&set, &ctx, work.data() + 4 * st * g, 4, pk.data() + 4 * q * g, 4, 4, g);
    for (uint64_t u = 0; u < 4; ++u) ks->row_fwd_tail[0](&set, &ctx, work.data() + 4 * st * 4 * u, pk.data() + 4 * q * 4 * u);
    const uint64_t root = P.root_odd2(ctx.block_shift + 4);
    std::vector<double> blk(B);
    std::mt19937_64 pick(9);
    for (int n = 0; n < 30; ++n) {
        const uint64_t u = pick() % 16, t = pick() % B;
        unpack_ref(pk.data() + 4 * q * u, blk.data(), nv);
        ASSERT_EQ(P.u(blk[t]), dft_at(P, x, root, rev(u, 4) + 16 * fwd_index(t, odd, ctx.block_shift))) << u << " " << t;
    }
    // The inverse mirrors the forward order: consecutive groups first, then the groups four blocks
    // apart. The packed row still holds the transform just checked, as unpack_ref only reads it.
    for (uint64_t u = 0; u < 4; ++u) ks->row_sqr_head[0](&set, &ctx, work.data() + 4 * st * 4 * u, pk.data() + 4 * q * 4 * u);
    for (uint64_t g = 0; g < 4; ++g) ks->row_inv_tail[0](&set, &ctx, work.data() + 4 * st * g, 4, pk.data() + 4 * q * g, 4, 4, g);
    for (int n = 0; n < 30; ++n) {
        const uint64_t j = pick() % 16, t = pick() % B;
        unpack_ref(pk.data() + 4 * q * j, blk.data(), nv);
        ASSERT_EQ(P.u(blk[t]), mulmod(cyclic_at(P, x, x, j * B + t), N, P.p())) << "square at block " << j << " element " << t;
    }
}

// Levels are passed as indices so that unsupported ones still appear, as skipped tests. The
// generated names must be unique and made of letters, digits and underscores, which also
// constrains the level names.
INSTANTIATE_TEST_SUITE_P(AllLevels, RowLeaves,
                         ::testing::Combine(::testing::Range(0, int(kLevels.size())), ::testing::Values(1u, 3u, 5u, 7u)),
                         [](const auto& info) {
                             return std::string(kLevels[std::get<0>(info.param)].name) + "_odd" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
