// The point leaves of every level this processor runs: the twiddle walks between passes, the negacyclic
// weights, the writer's scaling, the reader's residues, the writer's CRT columns and the inter-pass twiddle
// rows must give the same bits as the scalar forms they replace, for every prime count and odd factor, on
// balanced and lazy residues.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/test_support/test_build.h"
#include "support/kernel_fixture.h"
#include "support/vst_fixture.h"
#include "vst/vst_passes.h"

using namespace vst_test;
using namespace vst_kernel_test;

namespace {

// The point leaves read only a prime's roots, scales and the set's CRT digits, so the sets are built with
// the fewest levels a set accepts.
const VST_PrimeSet& set_for(int k, int odd) {
    static std::mutex lock;
    static std::map<int, std::unique_ptr<ShallowTables>> built;
    std::lock_guard<std::mutex> guard(lock);
    auto& t = built[vst_primeset_slot(k, odd)];
    if (!t) t = std::make_unique<ShallowTables>(k, odd, 7);
    return t->tables.vst_sets[vst_primeset_slot(k, odd)];
}

double* doubles(Buffer& b) { return static_cast<double*>(b.data()); }

// Integers in [-m, m], both ends included among the first values so the bounds are always met.
void fill(std::mt19937_64& rng, double* x, uint64_t n, int64_t m) {
    for (uint64_t i = 0; i < n; i++) x[i] = double(int64_t(rng() % uint64_t(2 * m + 1)) - m);
    if (n >= 2) x[0] = double(m), x[1] = double(-m);
}

// Balanced residues, or lazy ones of a few p (the most the leaves are given between passes).
struct Spread {
    const char* name;
    int64_t (*bound)(double p);
};
const Spread kSpreads[] = {{"balanced", [](double p) { return int64_t(p) / 2; }},
                           {"lazy", [](double p) { return 4 * int64_t(p); }}};

// Empty when both arrays hold the same bits, else the first differing element with both values.
template <typename T>
std::string first_difference(const T* want, const T* got, uint64_t n) {
    for (uint64_t i = 0; i < n; i++) {
        if (std::memcmp(want + i, got + i, sizeof(T)) == 0) continue;
        char text[160];
        if constexpr (std::is_floating_point_v<T>)
            std::snprintf(text, sizeof text, "element %" PRIu64 ": scalar %.17g, leaf %.17g", i, double(want[i]),
                          double(got[i]));
        else
            std::snprintf(text, sizeof text, "element %" PRIu64 ": scalar 0x%" PRIx64 ", leaf 0x%" PRIx64, i,
                          uint64_t(want[i]), uint64_t(got[i]));
        return text;
    }
    return {};
}

struct Case {
    int k, odd;
};

std::string case_text(const Case& c) { return "k " + std::to_string(c.k) + " odd " + std::to_string(c.odd); }

class PointLeaves : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        c = GetParam();
        set = &set_for(c.k, c.odd);
        V = set->block_vectors;
        n = 4 * set->stride_vectors;  // a block and its padding vector
    }
    Case c{};
    const VST_PrimeSet* set = nullptr;
    uint64_t V = 0, n = 0;
};

// X and Y blocks and their two twiddle rows ([s0 x4, 1 x4, running x8], Y's row 16 values on).
struct WalkData {
    Buffer x, y, rows;
    explicit WalkData(uint64_t n) : x(8 * n), y(8 * n), rows(32 * 8) {}
    void copy_from(WalkData& o, uint64_t n) {
        std::memcpy(x.data(), o.x.data(), 8 * n);
        std::memcpy(y.data(), o.y.data(), 8 * n);
        std::memcpy(rows.data(), o.rows.data(), 32 * 8);
    }
};

TEST_P(PointLeaves, TwiddleWalksGiveTheScalarBits) {
    std::mt19937_64 rng(uint64_t(100 * c.k + c.odd));
    for (uint64_t i = 0; i < set->count; i++) {
        const vst_prime_t* ctx = &set->primes[i];
        for (const Spread& sp : kSpreads) {
            WalkData in(n);
            fill(rng, doubles(in.x), n, sp.bound(ctx->p));
            fill(rng, doubles(in.y), n, sp.bound(ctx->p));
            double* r = doubles(in.rows);
            fill(rng, r, 32, int64_t(ctx->p) / 2);
            for (int l = 4; l < 8; l++) r[l] = r[16 + l] = 1.0;
            for (const bool dif : {true, false}) {
                WalkData want(n);
                want.copy_from(in, n);
                (dif ? vst_bf2_twwalk_dif : vst_bf2_twwalk_dit)(ctx, doubles(want.x), doubles(want.y),
                                                               doubles(want.rows));
                for (const Level& lv : kLevels) {
                    if (!lv.runs()) continue;
                    const VstKernelSet* ks = lv.table().vst;
                    WalkData got(n);
                    got.copy_from(in, n);
                    (dif ? ks->walk_dif : ks->walk_dit)(&ctx->kern, doubles(got.x), doubles(got.y), doubles(got.rows));
                    const std::string where = std::string(lv.name) + (dif ? " dif " : " dit ") + sp.name + ", " +
                                              case_text(c) + " prime " + std::to_string(i);
                    EXPECT_EQ(first_difference(doubles(want.x), doubles(got.x), n), "") << where << ", X";
                    EXPECT_EQ(first_difference(doubles(want.y), doubles(got.y), n), "") << where << ", Y";
                    EXPECT_EQ(first_difference(doubles(want.rows), doubles(got.rows), 32), "") << where << ", rows";
                }
            }
        }
    }
}

TEST_P(PointLeaves, WeightAndScaleGiveTheScalarBits) {
    std::mt19937_64 rng(uint64_t(200 * c.k + c.odd));
    for (uint64_t i = 0; i < set->count; i++) {
        const vst_prime_t* ctx = &set->primes[i];
        const double half = double(int64_t(ctx->p) / 2), w_random = double(int64_t(rng() % uint64_t(ctx->p)) - int64_t(half));
        for (const Spread& sp : kSpreads) {
            Buffer in(8 * n);
            fill(rng, doubles(in), n, sp.bound(ctx->p));
            for (const double w : {w_random, 1.0, -1.0, half, -half}) {
                for (const bool scale : {false, true}) {
                    Buffer want(8 * n);
                    std::memcpy(want.data(), in.data(), 8 * n);
                    double* wv = doubles(want);
                    for (uint64_t t = 0; t < 4 * V; t++) wv[t] = scale ? ctx->reduce(ctx->mul(wv[t], w)) : ctx->mul(wv[t], w);
                    for (const Level& lv : kLevels) {
                        if (!lv.runs()) continue;
                        const VstKernelSet* ks = lv.table().vst;
                        Buffer got(8 * n);
                        std::memcpy(got.data(), in.data(), 8 * n);
                        (scale ? ks->scale : ks->weight)(&ctx->kern, doubles(got), V, w);
                        EXPECT_EQ(first_difference(wv, doubles(got), n), "")
                            << lv.name << (scale ? " scale " : " weight ") << sp.name << " w " << w << ", "
                            << case_text(c) << " prime " << i;
                    }
                }
            }
        }
    }
}

// An operand whose last word ends a page, the next page unreadable: a read past its end faults.
class GuardedWords {
public:
    explicit GuardedWords(uint64_t words) : page_(uint64_t(sysconf(_SC_PAGESIZE))) {
        span_ = ((words * 4 + page_ - 1) / page_ + 1) * page_;
        void* m = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return;
        base_ = static_cast<char*>(m);
        if (mprotect(base_ + span_ - page_, page_, PROT_NONE) != 0) return;
        words_ = reinterpret_cast<uint32_t*>(base_ + span_ - page_) - words;
    }
    ~GuardedWords() {
        if (base_) munmap(base_, span_);
    }
    GuardedWords(const GuardedWords&) = delete;
    GuardedWords& operator=(const GuardedWords&) = delete;
    uint32_t* words() const { return words_; }

private:
    uint64_t page_, span_ = 0;
    char* base_ = nullptr;
    uint32_t* words_ = nullptr;
};

// The B bits of the operand from bit0 (zero past its end) modulo p, bit by bit.
uint64_t point_mod(const uint32_t* words, uint64_t have_words, uint64_t bit0, uint64_t B, uint64_t p) {
    unsigned __int128 r = 0;
    for (uint64_t b = bit0 + B; b-- > bit0;) {
        const uint64_t w = b / 32;
        const uint64_t bit = w < have_words ? (words[w] >> (b % 32)) & 1 : 0;
        r = (r * 2 + bit) % p;
    }
    return uint64_t(r);
}

// Rows of every block loaded by one path (null: scalar), residues only.
std::vector<double> load_rows(const VST_PrimeSet* set, const Level* level, const uint32_t* words, uint64_t length,
                              uint64_t blocks) {
    LevelScope scope(level);
    alignas(VST_PointReader) unsigned char storage[sizeof(VST_PointReader)];
    const VST_PointReader* reader = vst_make_point_reader(set, storage, words, length);
    const uint64_t k = set->count, bp = set->block_points, sv = 4 * set->stride_vectors;
    Buffer row(8 * k * sv);
    std::vector<uint64_t> pieces((k / 2) * bp);
    std::vector<double> out;
    for (uint64_t b = 0; b < blocks; b++) {
        std::memset(row.data(), 0x7f, 8 * k * sv);
        reader->load_block(doubles(row), b, pieces.data());
        for (uint64_t i = 0; i < k; i++) out.insert(out.end(), doubles(row) + i * sv, doubles(row) + i * sv + bp);
    }
    return out;
}

// The reader's whole point path: its blocks' last 8-byte reads would pass the end of an operand of whole
// blocks, and an operand ending inside a block is staged; the blocks past the end are zero.
TEST_P(PointLeaves, ReaderRowsGiveTheScalarBitsAndStayInsideTheOperand) {
    const uint64_t k = set->count, bp = set->block_points, B = 24 * (k - 1);
    const uint64_t wpb = bp * B / 32;
    std::mt19937_64 rng(uint64_t(300 * c.k + c.odd));
    for (const uint64_t length : {2 * wpb, 2 * wpb - 5, wpb / 2 + 1}) {
        GuardedWords guarded(length);
        ASSERT_NE(guarded.words(), nullptr);
        uint32_t* words = guarded.words();
        for (uint64_t w = 0; w < length; w++) words[w] = uint32_t(rng());
        words[length - 1] = 0xffffffffu;  // the top bits of the last point all set
        const uint64_t blocks = 3;
        const std::vector<double> want = load_rows(set, nullptr, words, length, blocks);
        const std::string where = case_text(c) + " length " + std::to_string(length);
        // The scalar path itself: balanced residues of the points, zero past the operand.
        for (uint64_t b = 0; b < blocks; b++)
            for (uint64_t i = 0; i < k; i++) {
                const uint64_t p = uint64_t(set->primes[i].p);
                const int64_t half = int64_t(p / 2);
                for (uint64_t t = 0; t < bp; t++) {
                    const uint64_t bit0 = b * wpb * 32 + B * t;
                    const double r = want[(b * k + i) * bp + t];
                    ASSERT_TRUE(r >= -half && r <= half) << where << " block " << b << " prime " << i << " point " << t;
                    const int64_t m = int64_t(r) % int64_t(p);
                    ASSERT_EQ(uint64_t(m < 0 ? m + int64_t(p) : m),
                              point_mod(words, length, bit0, B, p))
                        << where << " block " << b << " prime " << i << " point " << t << " bit " << bit0;
                }
            }
        for (const Level& lv : kLevels) {
            if (!lv.runs()) continue;
            const std::vector<double> got = load_rows(set, &lv, words, length, blocks);
            EXPECT_EQ(first_difference(want.data(), got.data(), want.size()), "") << lv.name << ", " << where;
        }
    }
}

// A writer window in words and the blocks stored into it.
struct Window {
    const char* name;
    uint64_t start_num, start_den, end_num, end_den;  // window ends as fractions of a block
};
const Window kWindows[] = {
    {"whole", 0, 1, 4, 1},
    {"inside blocks 0 and 3", 1, 3, 13, 4},  // block 0 partly before, block 3 partly past the end
    {"ends early", 0, 1, 9, 4},              // block 3 wholly past the end
};

struct Stored {
    std::vector<uint32_t> out;
    std::vector<int64_t> carries;
    std::vector<uint64_t> ranges;
};

Stored store_rows(const VST_PrimeSet* set, const Level* level, const std::vector<std::vector<double>>& rows,
                  uint64_t start, uint64_t end) {
    LevelScope scope(level);
    const uint64_t k = set->count, sv = 4 * set->stride_vectors, block_levels = 2, slot_shift = 1;
    Stored s{std::vector<uint32_t>(end - start, 0xa5a5a5a5u), std::vector<int64_t>(vst_carry_words(k) << slot_shift),
             {}};
    alignas(VST_PointWriter) unsigned char storage[sizeof(VST_PointWriter)];
    VST_PointWriter* writer = vst_make_point_writer(set, storage, s.out.data(), start, end, 3, block_levels,
                                                    s.carries.data(), slot_shift);
    Buffer row(8 * k * sv);
    std::vector<int64_t> pieces(k * set->block_points);
    for (uint64_t b = 0; b < rows.size(); b++) {
        std::memcpy(row.data(), rows[b].data(), 8 * k * sv);
        s.ranges.push_back(writer->store_block(doubles(row), b, pieces.data()));
    }
    return s;
}

// The writer's whole point path: scaling, CRT columns, carries and words clipped to the window.
TEST_P(PointLeaves, WriterWordsGiveTheScalarBits) {
    const uint64_t k = set->count, bp = set->block_points, sv = 4 * set->stride_vectors;
    const uint64_t wpb = bp * 24 * (k - 1) / 32;
    std::mt19937_64 rng(uint64_t(400 * c.k + c.odd));
    for (const Spread& sp : kSpreads) {
        std::vector<std::vector<double>> rows(4, std::vector<double>(k * sv, 0.0));
        for (auto& r : rows)
            for (uint64_t i = 0; i < k; i++) fill(rng, r.data() + i * sv, bp, sp.bound(set->primes[i].p));
        for (const Window& w : kWindows) {
            const uint64_t start = wpb * w.start_num / w.start_den, end = wpb * w.end_num / w.end_den;
            const Stored want = store_rows(set, nullptr, rows, start, end);
            const std::string where = std::string(sp.name) + ", window " + w.name + ", " + case_text(c);
            for (const Level& lv : kLevels) {
                if (!lv.runs()) continue;
                const Stored got = store_rows(set, &lv, rows, start, end);
                EXPECT_EQ(first_difference(want.out.data(), got.out.data(), want.out.size()), "")
                    << lv.name << " words, " << where;
                EXPECT_EQ(first_difference(want.carries.data(), got.carries.data(), want.carries.size()), "")
                    << lv.name << " carries, " << where;
                EXPECT_EQ(want.ranges, got.ranges) << lv.name << " range bits, " << where;
            }
        }
    }
}

struct RowsCase {
    uint64_t a, b, c;
    bool inverse, negacyclic;
};
const RowsCase kRows[] = {{2, 2, 0, false, false}, {5, 3, 5, true, false}, {4, 4, 3, false, true},
                          {6, 5, 17, true, true}, {3, 6, 1, false, false}};

std::vector<double> twiddle_rows(const VST_PrimeSet* set, const Level* level, const RowsCase& r) {
    LevelScope scope(level);
    const uint64_t doubles_n = set->count * 16 << r.b;
    Buffer area(8 * doubles_n);
    std::memset(area.data(), 0x7f, 8 * doubles_n);
    vst_twrows_t d{};
    vst_twrows_build(d, doubles(area), set, r.a, r.b, r.c, r.inverse, r.negacyclic);
    EXPECT_EQ(d.base, doubles(area));
    EXPECT_EQ(d.row_log2, r.b);
    EXPECT_EQ(d.prime_count, set->count);
    return std::vector<double>(doubles(area), doubles(area) + doubles_n);
}

TEST_P(PointLeaves, TwiddleRowsGiveTheScalarBits) {
    for (const RowsCase& r : kRows) {
        ASSERT_LE(r.a + set->block_shift + 1, set->max_log2) << case_text(c);
        const std::vector<double> want = twiddle_rows(set, nullptr, r);
        const std::string where = case_text(c) + " a " + std::to_string(r.a) + " b " + std::to_string(r.b) + " c " +
                                  std::to_string(r.c) + (r.inverse ? " inverse" : " forward") +
                                  (r.negacyclic ? " negacyclic" : " cyclic");
        for (const Level& lv : kLevels) {
            if (!lv.runs()) continue;
            const std::vector<double> got = twiddle_rows(set, &lv, r);
            EXPECT_EQ(first_difference(want.data(), got.data(), want.size()), "") << lv.name << ", " << where;
        }
    }
}

// The twiddle tables of one prime (7 row and column levels) built with the scalar steps or a level's chains.
std::vector<double> twiddle_tables(const vst_prime_t* prime, const Level* level) {
    LevelScope scope(level);
    const uint64_t bytes = vst_prime_twiddle_bytes(prime->odd, 7 + prime->block_shift, 7);
    Buffer area(bytes);
    std::memset(area.data(), 0x7f, bytes);
    vst_prime_t ctx = *prime;
    vst_prime_build_twiddles(&ctx, static_cast<char*>(area.data()), 7 + prime->block_shift, 7);
    return std::vector<double>(doubles(area), doubles(area) + bytes / 8);
}

TEST_P(PointLeaves, TwiddleTableChainsGiveTheScalarBits) {
    for (uint64_t i = 0; i < set->count; i++) {
        const std::vector<double> want = twiddle_tables(&set->primes[i], nullptr);
        for (const Level& lv : kLevels) {
            if (!lv.runs()) continue;
            const std::vector<double> got = twiddle_tables(&set->primes[i], &lv);
            EXPECT_EQ(first_difference(want.data(), got.data(), want.size()), "")
                << lv.name << ", " << case_text(c) << " prime " << i;
        }
    }
}

std::vector<Case> all_cases() {
    std::vector<Case> v;
    for (int k = 4; k <= 9; k++)
        for (int odd : {1, 3, 5, 7}) v.push_back({k, odd});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Sets, PointLeaves, ::testing::ValuesIn(all_cases()), [](const auto& info) {
    return "k" + std::to_string(info.param.k) + "_odd" + std::to_string(info.param.odd);
});

}  // namespace
