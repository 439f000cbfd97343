// Out-of-core products of swap-resident operands through the length dispatch (conv_swap_sqr/mul/mulp, 32-
// and 64-bit words) against the floating-point FFT product: both sides of the out-of-core table's HNT/VST
// boundary, the cases of the product from two half-length convolutions, the least and an ample work
// buffer, result windows; the fold and recombination on their own against residues taken in the test;
// temporary files after success and after an I/O error at every stage, on the RAM swap space and on swap
// files in folders.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "bignum/convolution.h"
#include "fft/fft_transform.h"
#include "hnt/hnt_transform.h"
#include "runtime/console.h"
#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/test_build.h"
#include "storage/test/support/faulty_path_files.h"
#include "storage/test/support/raid_fixture.h"
#include "support/swap_fixture.h"
#include "vst/vst_swap_crt.h"
#include "vst/vst_swap_transform.h"
#include "vst/vst_transform.h"

using namespace vst_swap_test;
using vst_test::fft_product;
using vst_test::random_words;
using Words = std::vector<uint32_t>;

namespace {

LowLevelTables& low() {
    static LowLevelTables t;
    return t;
}

enum class Op { kSqr, kMul, kMulp };
const char* op_name(Op op) { return op == Op::kSqr ? "sqr" : op == Op::kMul ? "mul" : "mulp"; }

// Operands and results as 32-bit words whatever the word size of the call.
struct Product {
    int word_bits;
    Op op;
    Words a, b;                 // b unused for a square
    uint64_t result_words = 0;  // 0: the whole product
};

uint64_t words_of(const Product& p, const Words& w) { return w.size() * 32 / p.word_bits; }

// Runs the product through the dispatch into "nbr_result.sf"; returns the result's words (32-bit).
Words dispatch(SwapDescriptor& d, const Product& p, uint64_t bytes, uint64_t threads, StatusLine* status = nullptr,
               const TwiddleTables* tables = nullptr) {
    if (!tables) tables = &low().tables;
    const uint64_t La = words_of(p, p.a), Lb = p.op == Op::kSqr ? La : words_of(p, p.b);
    const uint64_t full = La + Lb, keep = p.result_words ? p.result_words : full;
    auto A = p.word_bits == 32 ? store_words(d, p.a, L"nbr_a.sf") : store_words(d, wholes(p.a), L"nbr_a.sf");
    auto B = p.op == Op::kSqr ? nullptr
             : p.word_bits == 32 ? store_words(d, p.b, L"nbr_b.sf")
                                 : store_words(d, wholes(p.b), L"nbr_b.sf");
    Buffer buffer(bytes);
    std::unique_ptr<SwapFile> out;
    const wchar_t* name = L"nbr_result.sf";
    const uint64_t drop = full - keep;
    if (p.word_bits == 32) {
        if (p.op == Op::kSqr)
            conv_swap_sqr_c32i(out, &d, tables, name, keep, drop, full, A.get(), 0, La, buffer.data(), bytes, threads,
                               status);
        else
            (p.op == Op::kMul ? conv_swap_mul_c32i : conv_swap_mulp_c32i)(out, &d, tables, name, keep, drop, full,
                                                                         A.get(), 0, La, B.get(), 0, Lb,
                                                                         buffer.data(), bytes, threads, status);
        return load_words<uint32_t>(out.get(), keep);
    }
    if (p.op == Op::kSqr)
        conv_swap_sqr_c64i(out, &d, tables, name, keep, drop, full, A.get(), 0, La, buffer.data(), bytes, threads,
                           status);
    else
        (p.op == Op::kMul ? conv_swap_mul_c64i : conv_swap_mulp_c64i)(out, &d, tables, name, keep, drop, full,
                                                                     A.get(), 0, La, B.get(), 0, Lb, buffer.data(),
                                                                     bytes, threads, status);
    return halves(load_words<uint64_t>(out.get(), keep));
}

Words reference(const Product& p) { return fft_product(p.a, p.op == Op::kSqr ? p.a : p.b); }

// The transform the dispatch builds for the product, with no memory to spare: its work is the least buffer.
uint64_t least_bytes(const Product& p, uint64_t threads) {
    const uint64_t bits = (p.a.size() + (p.op == Op::kSqr ? p.a.size() : p.b.size())) * 32;
    vst_length_t len;
    vst_find_length(len, bits);
    const VST_SwapTransform t(p.op == Op::kMulp ? vst_half_length(len) : len, 0, 262144, threads, &low().tables);
    return t.work_bytes;
}

class SwapProducts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        nb::test::use_fastest_build();
        register_vst_engines();
    }
};

TEST_F(SwapProducts, EqualTheFftProductOnBothSidesOfTheHntVstBoundary) {
    // The out-of-core table: HNT up to 10241 64-bit (20482 32-bit) words, VST above; the computation's own
    // tables (the HNT's element products need the FFT set).
    register_fft_engines();
    register_hnt_engines();
    const uint64_t bits = 2 * 20484 * 32;
    nb::test::AlignedBuffer table_buffer(twiddle_tables_bytes(bits));
    TwiddleTables tables{};
    build_twiddle_tables(tables, table_buffer.bytes(), bits);
    std::mt19937_64 rng(1);
    for (int word_bits : {32, 64}) {
        SCOPED_TRACE(word_bits);
        const uint64_t last = word_bits == 64 ? 10241 : 20482, r = word_bits / 32;
        auto words = [&](uint64_t n) { return random_words(rng, n * r); };
        const uint64_t la = last / 2 + 1, lb = last - la;
        // The last HNT length and one word more, the first VST length.
        for (uint64_t more : {0, 1}) {
            for (const Product& p : {Product{word_bits, Op::kSqr, words(last / 2 + more), {}},
                                     Product{word_bits, Op::kMul, words(la), words(lb + more)},
                                     Product{word_bits, Op::kMulp, words(la), words(lb + more)}}) {
                CountingSwap d;
                EXPECT_EQ(dispatch(d, p, 64 << 20, 3, nullptr, &tables), reference(p)) << op_name(p.op) << " " << more;
                EXPECT_EQ(d.others({L"nbr_a.sf", L"nbr_b.sf", L"nbr_result.sf"}), std::vector<std::wstring>{});
            }
        }
    }
}

struct Case {
    int word_bits;
    Op op;
    uint64_t la, lb;  // in words of the call
    uint64_t threads;
};
std::ostream& operator<<(std::ostream& o, const Case& c) {
    return o << c.word_bits << "-bit " << op_name(c.op) << " " << c.la << " x " << c.lb << " on " << c.threads;
}

class SwapProductCases : public SwapProducts, public ::testing::WithParamInterface<Case> {};

TEST_P(SwapProductCases, TheLeastAndAnAmpleBufferGiveTheProduct) {
    const Case c = GetParam();
    std::mt19937_64 rng(c.la * 7 + c.lb);
    const uint64_t r = c.word_bits / 32;
    const Product p{c.word_bits, c.op, random_words(rng, c.la * r), random_words(rng, c.lb * r)};
    const Words want = reference(p);
    for (uint64_t bytes : {least_bytes(p, c.threads), uint64_t(256) << 20}) {
        SCOPED_TRACE("buffer " + std::to_string(bytes));
        CountingSwap d;
        EXPECT_EQ(dispatch(d, p, bytes, c.threads), want);
        EXPECT_EQ(d.others({L"nbr_a.sf", L"nbr_b.sf", L"nbr_result.sf"}), std::vector<std::wstring>{});
    }
    // The top words only (a truncated product): exact but for units at the lowest word.
    Product top = p;
    top.result_words = 9 * r;
    CountingSwap d;
    const Words got = dispatch(d, top, least_bytes(p, c.threads), c.threads);
    const uint64_t n = want.size(), s = n - got.size();
    for (uint64_t i = 1; i < got.size(); i++) EXPECT_EQ(got[i], want[s + i]) << "word " << s + i;
    EXPECT_LE(int64_t(want[s]) - int64_t(got[0]), 2);
    EXPECT_GE(int64_t(want[s]) - int64_t(got[0]), 0);
}

// Lengths whose rows take middle passes with the least buffer of these tables, odd 32-bit lengths, and
// products from two half-length convolutions with the longer operand folded or not.
INSTANTIATE_TEST_SUITE_P(
    Lengths, SwapProductCases,
    ::testing::Values(Case{64, Op::kSqr, 150001, 0, 4}, Case{64, Op::kMul, 120000, 90001, 3},
                      Case{32, Op::kMul, 200001, 170000, 2}, Case{32, Op::kSqr, 123457, 0, 1},
                      Case{64, Op::kMulp, 100000, 100000, 4}, Case{64, Op::kMulp, 150000, 30000, 2},
                      Case{32, Op::kMulp, 260001, 51, 8}, Case{32, Op::kMulp, 99999, 100000, 1}));

// The half-length capacity u (32-bit words) of the product of n words of `bits` bits.
uint64_t half_words(uint64_t n, int bits) {
    vst_length_t len;
    vst_find_length(len, n * uint64_t(bits));
    return uint64_t(vst_half_length(len).bits) / 32;
}

TEST_F(SwapProducts, HalfLengthProductCases) {
    Console::ScopedCapture quiet;
    std::mt19937_64 rng(5);
    for (int bits : {32, 64}) {
        SCOPED_TRACE(bits);
        const uint64_t r = bits / 32;
        // A product that fills the row: n = 2u words, so that each operand of u words is the longest allowed.
        const uint64_t u = half_words(60000, bits), n = 2 * u / r;
        ASSERT_EQ(half_words(n, bits), u);
        auto even = [](uint64_t x) { return x & ~uint64_t(1); };  // whole 64-bit words
        struct Mulp {
            const char* what;
            Words a, b;
        };
        std::vector<Mulp> cases;
        cases.push_back({"equal lengths", random_words(rng, u), random_words(rng, u)});
        // Every case fills the row (n close to 2u words), so the same half-length transform serves it.
        cases.push_back({"longer within u words", random_words(rng, u - 2), random_words(rng, u - 4)});
        cases.push_back({"longer folded", random_words(rng, even(u + u / 2)), random_words(rng, even(u / 2 - 2))});
        cases.push_back({"second operand longer, folded", random_words(rng, 6), random_words(rng, 2 * u - 8)});
        // lo + R·hi with hi = lo + 1 is -1 modulo R + 1: no negacyclic transforms.
        Words minus_one(u + 2, 0);
        minus_one[0] = 5;
        minus_one[u] = 6;
        cases.push_back({"-1 mod R+1, the longer", minus_one, random_words(rng, u - 2)});
        // ... times one: the negacyclic residue is R itself (c = 1), filling the row so u stays the same.
        Words one(u - 2, 0);
        one[0] = 1;
        cases.push_back({"-1 times one: wrap value 1", minus_one, one});
        // (R - 1)(R/2 + 1) = -2 · 1/2 = -1 modulo R + 1: the negacyclic transform's residue is R.
        Words half_plus_one(u, 0);
        half_plus_one[0] = 1;
        half_plus_one[u - 1] = 0x80000000u;
        cases.push_back({"negacyclic residue R", Words(u, 0xffffffffu), half_plus_one});
        for (const Mulp& m : cases) {
            CountingSwap d;
            StatusLine status(false, 300, 1e9);
            d.status = &status;
            const Product p{bits, Op::kMulp, m.a, m.b};
            ASSERT_EQ(half_words((m.a.size() + m.b.size()) / r, bits), u) << m.what;
            EXPECT_EQ(dispatch(d, p, 32 << 20, 2, &status), reference(p)) << m.what;
            // A longer operand of more than u words is folded first; one that is -1 modulo R + 1 needs no
            // negacyclic transform.
            const bool folded = std::max(m.a.size(), m.b.size()) > u;
            EXPECT_EQ(d.stages.front() == "CRT-F: ", folded) << m.what;
            const bool negated = std::string(m.what).find("-1") == 0;
            EXPECT_EQ(std::count(d.stages.begin(), d.stages.end(), "CRT-NA-"), negated ? 0 : 1) << m.what;
            EXPECT_EQ(d.others({L"nbr_a.sf", L"nbr_b.sf", L"nbr_result.sf"}), std::vector<std::wstring>{}) << m.what;
        }
    }
}

// ---- Fold and recombination against residues computed here ----

TEST(SwapCrtSteps, FoldGivesBothResidues) {
    std::mt19937_64 rng(8);
    const uint64_t u = 1000;
    Words lo_minus_one(u + 3, 0);
    lo_minus_one[0] = 5;
    lo_minus_one[u] = 6;
    for (const Words& x : {random_words(rng, u + 1), random_words(rng, 2 * u), lo_minus_one}) {
        RamSwapDescriptor d;
        auto in = store_words(d, x, L"x");
        auto Ac = d.create_file(4 * u, L"c"), An = d.create_file(4 * u, L"n");
        Buffer buffer(4 * 150);  // chunks of 75 words
        const uint32_t flag = CRT_fold_disk(in.get(), 0, x.size(), Ac.get(), 0, u, An.get(), 0, buffer.data(), 150,
                                            nullptr);
        uint32_t top = 0;
        EXPECT_EQ(load_words<uint32_t>(Ac.get(), u), vst_test::reduce_cyclic(x, u));
        EXPECT_EQ(load_words<uint32_t>(An.get(), u), vst_test::reduce_negacyclic(x, u, top));
        EXPECT_EQ(flag, top);
    }
}

TEST(SwapCrtSteps, RecombinationInMemoryAndStreamedGivesTheWindow) {
    std::mt19937_64 rng(9);
    const uint64_t u = 777;
    Words all_ones(2 * u, 0xffffffffu);
    all_ones[0] = 0xfffffffdu;  // R^2 - 3: near the top of the range
    Words small(2 * u, 0);
    small[u] = 1;  // R itself: its negacyclic residue is R (c = 1)
    Words low_only(2 * u, 0);
    low_only[3] = 9;
    for (const Words& z : {random_words(rng, 2 * u), all_ones, small, low_only}) {
        uint32_t c = 0;
        const Words X = vst_test::reduce_cyclic(z, u), Y = vst_test::reduce_negacyclic(z, u, c);
        for (auto [s, e] : {std::pair{uint64_t(0), 2 * u}, std::pair{uint64_t(0), u - 3}, std::pair{uint64_t(2), u},
                            std::pair{u - 1, u + 4}, std::pair{u + 5, 2 * u}, std::pair{uint64_t(7), 2 * u - 1}}) {
            for (uint64_t words : {3 * u, uint64_t(64), uint64_t(3 * u - 1)}) {
                RamSwapDescriptor d;
                auto Cc = store_words(d, X, L"x"), Cn = store_words(d, Y, L"y");
                auto out = d.create_file(4 * (e - s), L"z");
                Buffer buffer(4 * words);
                CRT_recombine_disk(out.get(), 0, s, e, Cc.get(), 0, Cn.get(), 0, c, u, buffer.data(), words, nullptr);
                EXPECT_EQ(load_words<uint32_t>(out.get(), e - s), Words(z.begin() + s, z.begin() + e))
                    << "window [" << s << ", " << e << ") buffer " << words << " words, c " << c;
            }
        }
    }
}

// ---- Temporary files, stage labels, errors ----

struct Stages {
    Op op;
    std::vector<std::string> labels;
};

TEST_F(SwapProducts, StagesShowInTurnAndNoTemporaryFileOutlivesAnError) {
    Console::ScopedCapture quiet;
    std::mt19937_64 rng(3);
    const Words a = random_words(rng, 40000), b = random_words(rng, 30002);
    const Stages stages[] = {{Op::kSqr, {"SF-", "SP-", "SI-"}},
                             {Op::kMul, {"MA-", "MB-", "MP-", "MI-"}},
                             {Op::kMulp, {"CRT-F: ", "CRT-CA-", "CRT-CB-", "CRT-CM-", "CRT-CI-", "CRT-NA-", "CRT-NB-",
                                          "CRT-NM-", "CRT-NI-", "CRT-I"}}};
    for (const Stages& st : stages) {
        SCOPED_TRACE(op_name(st.op));
        // The longer operand of the half-length product is folded first.
        const Product p{64, st.op, st.op == Op::kMulp ? Words(a.begin(), a.begin() + 4000) : a,
                        st.op == Op::kMulp ? random_words(rng, 76000) : b};
        const Words want = reference(p);
        StatusLine status(false, 300, 1e9);
        CountingSwap clean;
        clean.status = &status;
        EXPECT_EQ(dispatch(clean, p, 16 << 20, 2, &status), want);
        EXPECT_EQ(clean.stages, st.labels);
        EXPECT_TRUE(status.segments.empty());
        // Fail each stretch of the requests in turn: after the operands are stored, every request may fail.
        const int64_t first = p.op == Op::kSqr ? 1 : 2, total = clean.seen;
        for (int64_t k = first; k < total; k += std::max<int64_t>(1, (total - first) / 23)) {
            CountingSwap d;
            d.fail_at = k;
            d.status = &status;
            EXPECT_THROW(dispatch(d, p, 16 << 20, 2, &status), nm_exception) << "request " << k;
            EXPECT_EQ(d.others({L"nbr_a.sf", L"nbr_b.sf"}), std::vector<std::wstring>{}) << "request " << k;
            EXPECT_TRUE(status.segments.empty()) << "request " << k;
        }
    }
}

TEST_F(SwapProducts, BelowTheLeastBufferTheCodeComesBeforeAnyIo) {
    Console::ScopedCapture quiet;
    std::mt19937_64 rng(4);
    const Product p{64, Op::kSqr, random_words(rng, 30000), {}};
    vst_length_t len;
    vst_find_length(len, 2 * 15000 * 64);
    const VST_SwapTransform least(len, 0, 262144, 2, &low().tables);
    CountingSwap d;
    auto A = store_words(d, wholes(p.a), L"nbr_a.sf");
    const int64_t stored = d.seen;
    Buffer buffer(least.work_bytes);
    std::unique_ptr<SwapFile> out;
    try {
        conv_swap_sqr_c64i(out, &d, &low().tables, L"nbr_result.sf", 30000, 0, 30000, A.get(), 0, 15000,
                           buffer.data(), least.forward_min_bytes() - 32, 2, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const nm_exception& e) {
        EXPECT_EQ(e.code, int32_t(0x10000000));
    }
    EXPECT_EQ(d.seen, stored);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(d.others({L"nbr_a.sf"}), std::vector<std::wstring>{});
}

// ---- Swap files in folders ----

class SwapProductsOnDisk : public RaidFixture {
protected:
    static void SetUpTestSuite() {
        nb::test::use_fastest_build();
        register_vst_engines();
    }
    // Names of the swap file pieces on the two paths.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (uint64_t j = 0; j < 2; j++) {
            DIR* dir = opendir(piece(0, j, "").c_str());
            if (!dir) continue;
            while (dirent* e = readdir(dir))
                if (e->d_name[0] != '.') names.insert(e->d_name);
            closedir(dir);
        }
        return names;
    }
};

TEST_F(SwapProductsOnDisk, ProductsOnARaid0GroupOfTwoFolders) {
    configure({{0, 2}}, 1 << 20);
    Console::ScopedCapture quiet;
    std::mt19937_64 rng(6);
    for (const Product& p : {Product{64, Op::kSqr, random_words(rng, 60000), {}},
                             Product{32, Op::kMulp, random_words(rng, 50001), random_words(rng, 24000)},
                             Product{64, Op::kMul, random_words(rng, 40000), random_words(rng, 22222)}}) {
        EXPECT_EQ(dispatch(d, p, least_bytes(p, 2), 2), reference(p)) << op_name(p.op);
        EXPECT_TRUE(d.files.empty());
        EXPECT_EQ(files(), std::set<std::string>{}) << "left after " << op_name(p.op);
    }
}

TEST_F(SwapProductsOnDisk, AFailedCreationLeavesNoTemporaryFile) {
    configure({{0, 2}}, 1 << 20);
    Console::ScopedCapture quiet;
    std::mt19937_64 rng(7);
    const Words a = random_words(rng, 30000), b = random_words(rng, 20000);
    struct Fault {
        Op op;
        const char* file;
    };
    for (const Fault& f : {Fault{Op::kMul, "nbr_Tb"}, Fault{Op::kMul, "nbr_result"}, Fault{Op::kSqr, "nbr_result"},
                           Fault{Op::kMulp, "nbr_CRT_Cn"}, Fault{Op::kMulp, "nbr_CRT_T(Bc)"}}) {
        ScopedPathFaults faults;
        faults.layer.add({PathFault::Call::kCreate, f.file, PathFault::Effect::kFail, ENOSPC});
        EXPECT_THROW(dispatch(d, Product{64, f.op, a, b}, 16 << 20, 2), nm_exception) << f.file;
        EXPECT_GE(faults.layer.hits(), 1u) << f.file;
        EXPECT_TRUE(d.files.empty()) << f.file;
        EXPECT_EQ(files(), std::set<std::string>{}) << "left after a fault at " << f.file;
    }
}

}  // namespace
