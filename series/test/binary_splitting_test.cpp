// The binary-splitting skeleton driven by a small engine of the test's own (an e-like value modulo
// 2^61 - 1, whose merge is not commutative): which ranges fork and on how many threads, how the scratch
// and the buffers are shared, the caps of the merges, what the top shows on the status line, that any
// split points give the value of the whole range, how the errors of forked halves come back, and the
// order of the partition walk. The e engine then runs the skeleton with real numbers at the edges of
// the fork threshold against the definition of its numbers, and a block whose check failed is
// evaluated again in the words of its first evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/event_log.h"
#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/test_build.h"
#include "runtime/text_format.h"
#include "series/binary_splitting.h"
#include "series/modular_check.h"
#include "series/p2b2_engine.h"
#include "series/pqr_engine.h"
#include "series/series_classes.h"
#include "series/test/support/fft_tables.h"
#include "series/test/support/ref_int.h"

namespace {

using bsr::kForkTerms;

constexpr uint64_t kM = (uint64_t(1) << 61) - 1;

// Of [a, b): Q = (a+1) ... b and P = sum over j in (a, b] of (j+1) ... b, both modulo kM.
struct Value {
    uint64_t P = 0, Q = 1;
    bool operator==(const Value& o) const { return P == o.P && Q == o.Q; }
};

uint64_t mulmod(uint64_t a, uint64_t b) { return uint64_t(ref::u128(a) * b % kM); }

Value direct(uint64_t a, uint64_t b) {
    Value v;
    for (uint64_t k = b; k > a; --k) {
        v.P = (v.P + v.Q) % kM;
        v.Q = mulmod(v.Q, k % kM);
    }
    return v;
}

Value join(const Value& l, const Value& r) { return {(mulmod(l.P, r.Q) + r.P) % kM, mulmod(l.Q, r.Q)}; }

std::string shown(const StatusLine* line) {
    std::string s;
    if (line == nullptr) return s;
    for (const StatusLabel& l : line->segments) s += l.text + "|";
    return s;
}

struct Leaf {
    uint64_t a, b, threads;
    const char* scratch;
    uint64_t bytes;
    std::string shown;
};

struct Merge {
    uint64_t a, m, threads, bytes;
    std::string shown;
};

struct Fork {
    uint64_t m, c;
};

// What the engine saw, from every thread.
struct Trace {
    std::mutex lock;
    std::vector<Leaf> leaves;
    std::vector<Merge> merges;  // merges of two separate halves (forks and the top)
    std::vector<Fork> forks;

    void sort() {
        std::sort(leaves.begin(), leaves.end(), [](const Leaf& x, const Leaf& y) { return x.a < y.a; });
        std::sort(merges.begin(), merges.end(),
                  [](const Merge& x, const Merge& y) { return x.a < y.a || (x.a == y.a && x.m > y.m); });
    }
};

struct Toy {
    struct Node {
        Value v;
    };
    const nb_BSS& series;
    Trace* trace;
    StatusLine* line = nullptr;
    uint64_t seed = 0;                  // 0: midpoints; else split points from a hash of the range
    std::vector<uint64_t> fail_at = {};  // a leaf holding one of these terms throws

    uint64_t split(uint64_t a, uint64_t b) const {
        if (seed == 0) return a + (b - a) / 2;
        std::seed_seq mix{seed, a, b};
        uint32_t r;
        mix.generate(&r, &r + 1);
        return a + 1 + r % (b - a - 1);
    }
    static bool is_leaf(uint64_t a, uint64_t b) { return b - a < 3; }
    void leaf(const MulParams& mp, Node& x, uint64_t a, uint64_t b) const {
        for (uint64_t f : fail_at)
            if (a < f && f <= b) throw std::runtime_error("leaf " + std::to_string(f));
        x.v = direct(a, b);
        std::lock_guard<std::mutex> hold(trace->lock);
        const char* scratch = static_cast<const char*>(mp.scratch);
        trace->leaves.push_back({a, b, mp.threads, scratch, mp.scratch_bytes, shown(line)});
    }
    static Node above(const Node&, uint64_t) { return {}; }
    static void merge_serial(const MulParams&, Node& x, const Node& right, uint64_t, uint64_t, uint64_t) {
        x.v = join(x.v, right.v);
    }
    void fork_halves(const Node&, uint64_t m, uint64_t c, Node&, Node&) const {
        std::lock_guard<std::mutex> hold(trace->lock);
        trace->forks.push_back({m, c});
    }
    static void top_halves(const Node&, uint64_t, uint64_t, Node&, Node&) {}
    void merge(const MulParams& mp, Node& x, const Node& l, const Node& r, uint64_t a, uint64_t m) const {
        x.v = join(l.v, r.v);
        std::lock_guard<std::mutex> hold(trace->lock);
        trace->merges.push_back({a, m, mp.threads, mp.scratch_bytes, shown(line)});
    }
    static uint64_t label_words(const Node&) { return 7; }  // shown as 135 digits
};

struct Scratch {
    nb::test::AlignedVector<char> bytes = nb::test::AlignedVector<char>(1 << 16);
    MulParams params(uint64_t threads) { return {nullptr, bytes.data(), bytes.size(), threads}; }
};

struct Segment {
    uint64_t a, b, threads;
};

struct ForkCase {
    uint64_t terms, threads;
    std::vector<Segment> serial;  // the serial subtrees, left to right, with their threads
};

void PrintTo(const ForkCase& c, std::ostream* os) { *os << c.terms << " terms on " << c.threads << " threads"; }

class BinarySplittingForks : public ::testing::TestWithParam<ForkCase> {};

// Every leaf lies in the serial subtree the fork rule gives it and runs on that subtree's threads; the
// subtrees' scratch areas are disjoint 32-byte multiples inside the caller's.
TEST_P(BinarySplittingForks, SerialSubtreesThreadsAndScratchAtTheThresholdEdges) {
    const ForkCase& c = GetParam();
    const Series_E_Taylor series(false);
    Trace trace;
    Scratch scratch;
    Toy::Node x;
    bsr::recursion(Toy{series, &trace}, scratch.params(c.threads), x, 0, c.terms, 4096, c.threads);
    EXPECT_TRUE(x.v == direct(0, c.terms));
    trace.sort();

    uint64_t next = 0;
    std::vector<std::pair<const char*, uint64_t>> areas;
    for (const Leaf& leaf : trace.leaves) {
        EXPECT_EQ(leaf.a, next) << "leaves tile the range";
        next = leaf.b;
        const auto in = std::find_if(c.serial.begin(), c.serial.end(),
                                     [&](const Segment& s) { return s.a <= leaf.a && leaf.b <= s.b; });
        ASSERT_NE(in, c.serial.end()) << "leaf [" << leaf.a << ", " << leaf.b << ") crosses a fork";
        EXPECT_EQ(leaf.threads, in->threads) << "leaf at " << leaf.a;
        EXPECT_EQ(leaf.bytes % 32, 0u);
        EXPECT_GE(leaf.scratch, scratch.bytes.data());
        EXPECT_LE(leaf.scratch + leaf.bytes, scratch.bytes.data() + scratch.bytes.size());
        areas.emplace_back(leaf.scratch, leaf.bytes);
    }
    EXPECT_EQ(next, c.terms);
    std::sort(areas.begin(), areas.end());
    areas.erase(std::unique(areas.begin(), areas.end()), areas.end());
    EXPECT_EQ(areas.size(), c.serial.size()) << "one scratch area per serial subtree";
    for (size_t i = 1; i < areas.size(); ++i) EXPECT_LE(areas[i - 1].first + areas[i - 1].second, areas[i].first);
    EXPECT_EQ(trace.merges.size(), c.serial.size() - 1) << "one merge per fork";
}

INSTANTIATE_TEST_SUITE_P(
    Edges, BinarySplittingForks,
    ::testing::Values(ForkCase{kForkTerms - 1, 8, {{0, kForkTerms - 1, 8}}},
                      ForkCase{kForkTerms, 1, {{0, kForkTerms, 1}}},
                      ForkCase{kForkTerms, 2, {{0, 500, 1}, {500, 1000, 1}}},
                      ForkCase{kForkTerms + 1, 3, {{0, 500, 2}, {500, 1001, 1}}},
                      ForkCase{2 * kForkTerms - 1, 4, {{0, 999, 2}, {999, 1499, 1}, {1499, 1999, 1}}},
                      ForkCase{2 * kForkTerms, 8, {{0, 500, 2}, {500, 1000, 2}, {1000, 1500, 2}, {1500, 2000, 2}}}));

// The merge after a fork gets the whole scratch of its level and at most cap threads; each level's
// halves get half of the buffer capacity.
TEST(BinarySplittingMerges, AboveAForkAtMostCapThreadsTheLevelsScratchAndHalfTheCapacity) {
    const Series_E_Taylor series(false);
    Trace trace;
    Scratch scratch;
    Toy::Node x;
    const uint64_t c = 4099, cap = 3;
    bsr::recursion(Toy{series, &trace}, scratch.params(8), x, 0, 4 * kForkTerms, c, cap);
    EXPECT_TRUE(x.v == direct(0, 4 * kForkTerms));
    trace.sort();
    const uint64_t b0 = scratch.bytes.size(), b1 = (b0 / 2) & ~uint64_t(31), b2 = (b1 / 2) & ~uint64_t(31);
    const uint64_t c1 = engine_views::half_capacity(c), c2 = engine_views::half_capacity(c1);
    // (split point, threads, scratch bytes) of every merge of two halves, then the capacity the fork saw.
    struct Want {
        uint64_t m, threads, bytes, c;
    };
    const std::vector<Want> want = {{2000, 3, b0, c},   {1000, 3, b1, c1}, {500, 2, b2, c2},
                                    {1500, 2, b2, c2},  {3000, 3, b1, c1}, {2500, 2, b2, c2},
                                    {3500, 2, b2, c2}};
    ASSERT_EQ(trace.merges.size(), want.size());
    for (const Want& w : want) {
        const auto m =
            std::find_if(trace.merges.begin(), trace.merges.end(), [&](const Merge& g) { return g.m == w.m; });
        ASSERT_NE(m, trace.merges.end()) << w.m;
        EXPECT_EQ(m->threads, w.threads) << "merge at " << w.m;
        EXPECT_EQ(m->bytes, w.bytes) << "merge at " << w.m;
        const auto f = std::find_if(trace.forks.begin(), trace.forks.end(), [&](const Fork& g) { return g.m == w.m; });
        ASSERT_NE(f, trace.forks.end()) << w.m;
        EXPECT_EQ(f->c, w.c) << "fork at " << w.m;
    }
}

std::string count_label(int64_t n) { return "( " + format_i64(n, kStyleGrouped) + " )|"; }

// The top's halves in turn under "0" and "1", " -> " and the range's digits above the recursion, and
// "-  " with the left half's digits before each of its merges; nothing is left on the line after it.
TEST(BinarySplittingTop, LabelsOfTheHalvesInTurnAndOfTheirMerges) {
    const Series_E_Taylor series(false);
    Trace trace;
    Scratch scratch;
    Console::ScopedCapture quiet;
    StatusLine line;
    Toy::Node x;
    const uint64_t n = 4 * kForkTerms;
    bsr::top(Toy{series, &trace, &line}, scratch.params(1), x, 0, n, 4096, 2, &line);
    EXPECT_TRUE(x.v == direct(0, n));
    EXPECT_TRUE(line.segments.empty());
    trace.sort();
    const char* path[] = {"0|0|", "0|1|", "1|0|", "1|1|"};
    for (const Leaf& leaf : trace.leaves) {
        const uint64_t q = leaf.a / kForkTerms;
        const int64_t digits = int64_t(series.product_digits(q * kForkTerms, (q + 1) * kForkTerms));
        const std::string want = path[q] + std::string(" -> |") + count_label(digits);
        ASSERT_EQ(leaf.shown, want) << "leaf at " << leaf.a;
    }
    const std::string merged = "-  |" + count_label(135);
    ASSERT_EQ(trace.merges.size(), 3u);
    EXPECT_EQ(trace.merges[0].shown, merged);          // [0, 4000) at 2000
    EXPECT_EQ(trace.merges[1].shown, "0|" + merged);   // [0, 2000) at 1000
    EXPECT_EQ(trace.merges[2].shown, "1|" + merged);   // [2000, 4000) at 3000
}

// Where the top splits: from kForkTerms terms on while depth is left.
TEST(BinarySplittingTop, SplitsFromTheThresholdOnWhileDepthIsLeft) {
    struct Case {
        uint64_t terms, depth, splits;
    };
    const Series_E_Taylor series(false);
    for (const Case& c : {Case{kForkTerms - 1, 1, 0}, Case{kForkTerms, 1, 1}, Case{4 * kForkTerms, 0, 0},
                          Case{4 * kForkTerms, 1, 1}, Case{4 * kForkTerms, 2, 3}, Case{4 * kForkTerms, 5, 7}}) {
        Trace trace;
        Scratch scratch;
        Toy::Node x;
        bsr::top(Toy{series, &trace}, scratch.params(1), x, 0, c.terms, 4096, c.depth, nullptr);
        EXPECT_TRUE(x.v == direct(0, c.terms));
        EXPECT_EQ(trace.merges.size(), c.splits) << c.terms << " terms, depth " << c.depth;
    }
}

// Any split points, starts, thread counts and top depths give the value of the whole range.
TEST(BinarySplitting, RandomSplitPointsGiveTheValueOfTheWholeRange) {
    const Series_E_Taylor series(false);
    std::mt19937_64 rng(20);
    for (uint64_t seed = 1; seed <= 24; ++seed) {
        const uint64_t a = rng() % 1000, n = 3 + rng() % 5000, threads = 1 + rng() % 8, depth = rng() % 3;
        Trace trace;
        Scratch scratch;
        Toy engine{series, &trace};
        engine.seed = seed;
        Toy::Node top, serial;
        bsr::top(engine, scratch.params(threads), top, a, a + n, 4096, depth, nullptr);
        bsr::serial(engine, scratch.params(1), serial, a, a + n);
        const Value want = direct(a, a + n);
        EXPECT_TRUE(top.v == want) << "seed " << seed << " [" << a << ", " << a + n << ") on " << threads;
        EXPECT_TRUE(serial.v == want) << "seed " << seed;
    }
}

// An error of a forked half is raised in the caller after both halves ended; of two, the second
// half's (the one on the calling thread); the top's labels are gone either way.
TEST(BinarySplitting, ErrorsOfForkedHalvesReachTheCaller) {
    struct Case {
        std::vector<uint64_t> fail_at;
        const char* message;
    };
    const Series_E_Taylor series(false);
    for (const Case& c : {Case{{10}, "leaf 10"}, Case{{1500}, "leaf 1500"}, Case{{10, 1500}, "leaf 1500"}}) {
        Trace trace;
        Scratch scratch;
        Console::ScopedCapture quiet;
        StatusLine line;
        Toy engine{series, &trace, &line};
        engine.fail_at = c.fail_at;
        Toy::Node x;
        try {
            bsr::top(engine, scratch.params(2), x, 0, 2 * kForkTerms, 4096, 0, &line);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_TRUE(line.segments.empty());
    }
}

// A walk of checkpointed steps: a resumed one skips the work its stored step says is done.
struct Resumed {
    int stored;
    std::vector<int>* begun;
    bool begin(int step) {
        begun->push_back(step);
        return step >= stored;
    }
};

TEST(BinarySplitting, HalvesInTurnRunTheStepsFromTheStoredOne) {
    for (int stored : {0, 1, 2}) {
        std::vector<int> begun;
        std::string ran;
        Resumed steps{stored, &begun};
        bsr::halves_in_turn(steps, nullptr, [&] { ran += "L"; }, [&] { ran += "R"; }, [&] { ran += "M"; });
        EXPECT_EQ(begun, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(ran, std::string("LRM").substr(size_t(stored))) << "stored step " << stored;
    }
}

// The partition walk: the last partition straight into the running sums, then each earlier one
// evaluated and folded, right to left down to `from`; the top splits a partition whose products are at
// least half of partition from's; labels and progress lines name the partition.
struct ToySum {
    const char* label = "Toy: ";
    StatusLine* line;
    std::vector<std::string> calls = {};

    void evaluate(const SeriesPartition& part, uint64_t depth, bool into_sums) {
        calls.push_back("E" + std::to_string(part.start / 10) + "d" + std::to_string(depth) + (into_sums ? "s" : "") +
                        " " + shown(line));
    }
    void fold(const SeriesPartition& part, StatusScope&) {
        calls.push_back("F" + std::to_string(part.start / 10) + " " + shown(line));
    }
};

SeriesPartitionPlan four_partitions() {
    SeriesPartitionPlan plan;
    const uint64_t words[] = {100, 60, 50, 20};
    for (uint64_t i = 0; i < 4; ++i) {
        SeriesPartition part;
        part.start = 10 * i, part.end = 10 * i + 10, part.product_words = words[i];
        plan.partitions.push_back(part);
    }
    plan.terms = 40;
    return plan;
}

TEST(PartitionWalk, RightToLeftWithDepthsLabelsAndProgress) {
    struct Case {
        uint64_t from;
        std::vector<std::string> calls;
    };
    const SeriesPartitionPlan plan = four_partitions();
    for (const Case& c : {Case{0,
                               {"E3d0s 0%|  |( 3 )| |", "E2d1 25%|  |( 2 )| |", "F2 25%|  |( 2 )| |",
                                "E1d1 50%|  |( 1 )| |", "F1 50%|  |( 1 )| |", "E0d1 75%|  |( 0 )| |",
                                "F0 75%|  |( 0 )| |"}},
                          Case{2, {"E3d0s 0%|  |( 3 )| |", "E2d1 25%|  |( 2 )| |", "F2 25%|  |( 2 )| |"}},
                          Case{3, {"E3d1s 0%|  |( 3 )| |"}}}) {
        Console::ScopedCapture quiet;
        StatusLine line;
        EventLog log;
        ToySum sum{"Toy: ", &line};
        bsr::sum_partitions(sum, &log, plan, c.from, plan.partitions.size(), &line);
        EXPECT_EQ(sum.calls, c.calls) << "from " << c.from;
        EXPECT_TRUE(line.segments.empty());
        size_t at = 0;
        for (uint64_t k = 4; k-- > c.from;) {
            at = log.text.find("Toy:  ( " + std::to_string(k) + " ) ", at);
            EXPECT_NE(at, std::string::npos) << "progress of partition " << k;
        }
    }
}

// Partitions [done, K) already in the running sums (the swap tier's in-memory tail) are not evaluated
// again, none goes straight into the sums, and a resumed first partition is only folded.
TEST(PartitionWalk, StartsBelowWhatIsSummedAndSkipsStepsDone) {
    struct ResumedAt {
        uint64_t k;
        std::vector<std::string>* begun;
        bool begin(int step, uint64_t p) {
            begun->push_back(std::to_string(step) + ":" + std::to_string(p));
            return !(p == k && step == 1);
        }
    };
    const SeriesPartitionPlan plan = four_partitions();
    ToySum sum{"Toy: ", nullptr};
    std::vector<std::string> begun;
    bsr::sum_partitions(sum, nullptr, plan, 0, 2, nullptr, ResumedAt{1, &begun});
    EXPECT_EQ(sum.calls, (std::vector<std::string>{"F1 ", "E0d1 ", "F0 "}));
    EXPECT_EQ(begun, (std::vector<std::string>{"1:1", "2:1", "1:0", "2:0"}));
}

// The e engine on the skeleton: P and Q of ranges at the edges of the fork threshold, on 1 to 8 threads
// and with or without a split top, against their definition computed by a plain reference integer.

TEST(BinarySplittingEngines, ETaylorAtTheThresholdEdgesMatchesItsDefinition) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    fft_fixture::Tables tables(1 << 20);
    const Series_E_Taylor series(false);
    struct Range {
        uint64_t a, b;
    };
    for (const Range r : {Range{0, kForkTerms - 1}, Range{1, kForkTerms + 1}, Range{7, 2 * kForkTerms + 6},
                          Range{0, 2 * kForkTerms - 1}}) {
        ref::Int Q(1), P;
        for (uint64_t k = r.b; k > r.a; --k) {
            P = ref::add(P, Q);
            Q = ref::mul(Q, ref::Int(k));
        }
        for (uint64_t threads : {1, 2, 3, 8}) {
            for (uint64_t depth : {0, 1}) {
                const RecursionMemory mem = series.recursion_memory(series.product_words(r.a, r.b), depth, threads);
                std::vector<uint64_t> words(3 * mem.words);
                nb::test::AlignedVector<char> scratch(mem.scratch_bytes);
                ExactFloatR Pe = engine_views::exact_at(words.data(), mem.words);
                ExactFloatR Qe = engine_views::exact_at(words.data() + mem.words, mem.words);
                ExactFloatR Te = engine_views::exact_at(words.data() + 2 * mem.words, mem.words);
                const MulParams mp{&tables.tables, scratch.data(), scratch.size(), threads};
                series.B_BSR_top(mp, Pe, Qe, Te, r.a, r.b, mem.words, depth, nullptr);
                const std::string where = "[" + std::to_string(r.a) + ", " + std::to_string(r.b) + ") on " +
                                          std::to_string(threads) + " threads, depth " + std::to_string(depth);
                EXPECT_TRUE(ref::value_of(Pe) == P) << "P of " << where;
                EXPECT_TRUE(ref::value_of(Qe) == Q) << "Q of " << where;
                EXPECT_EQ(Pe.check_hash(), 0u);
                EXPECT_EQ(Qe.check_hash(), 0u);
            }
        }
    }
}

// A block whose check failed is evaluated again in the words of its first evaluation: that one leaves
// Q's view moved up past its low zero words, and halves carved from there on the second attempt would
// reach past the words the block was sized for.
constexpr uint64_t kUnused = 0x5A5A5A5A5A5A5A5Aull;

// The highest word written in each of four buffers of n words.
std::vector<uint64_t> reach(const std::vector<uint64_t>& store, uint64_t n) {
    std::vector<uint64_t> r(4, 0);
    for (int i = 0; i < 4; ++i)
        for (uint64_t j = n; j-- > 0;)
            if (store[i * n + j] != kUnused) {
                r[i] = j + 1;
                break;
            }
    return r;
}

TEST(BinarySplittingEngines, ARecomputedBlockUsesTheWordsOfItsFirstEvaluation) {
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    fft_fixture::Tables tables(1 << 20);
    const Series_Pi_Chudnovsky chud;
    const Series_Catalan_Huvent huvent;
    // Both engines' blocks: P, Q, R, T of the P/Q/R engine, P, Q, T of the BBP one (whose products are
    // longer per term: fewer terms keep them on the FFT).
    struct Engine {
        const nb_BSS& series;
        int numbers;
        uint64_t n;
        std::function<void(const MulParams&, ExactFloatR*, uint64_t, uint64_t, uint64_t)> block;
    };
    const Engine engines[] = {
        {chud, 4, 3 * kForkTerms,
         [&](const MulParams& mp, ExactFloatR* v, uint64_t n, uint64_t c, uint64_t depth) {
             chud.exact_block(nullptr, mp, v[0], v[1], v[2], v[3], 0, n, c, depth, nullptr, true);
         }},
        {huvent, 3, kForkTerms + 200,
         [&](const MulParams& mp, ExactFloatR* v, uint64_t n, uint64_t c, uint64_t depth) {
             huvent.exact_block(nullptr, mp, v[0], v[1], v[2], 0, n, c, depth, nullptr);
         }}};
    for (const Engine& engine : engines) {
        for (uint64_t threads : {1, 4}) {
            for (uint64_t depth : {0, 1}) {
                const RecursionMemory mem =
                    engine.series.recursion_memory(engine.series.product_words(0, engine.n), depth, threads);
                nb::test::AlignedVector<char> scratch(mem.scratch_bytes);
                const MulParams mp{&tables.tables, scratch.data(), scratch.size(), threads};
                std::vector<uint64_t> first_reach;
                std::vector<std::vector<uint64_t>> first;
                for (int faults : {0, 1}) {
                    std::vector<uint64_t> store(4 * mem.words, kUnused);
                    ExactFloatR v[4];
                    for (int i = 0; i < 4; ++i) v[i] = engine_views::exact_at(store.data() + i * mem.words, mem.words);
                    Console::ScopedCapture quiet;
                    g_inject_residue_faults = faults;
                    engine.block(mp, v, engine.n, mem.words, depth);
                    EXPECT_EQ(g_inject_residue_faults.load(), 0);
                    // The exponent (P's may be negative here), then the words.
                    std::vector<std::vector<uint64_t>> values;
                    for (int i = 0; i + 1 < engine.numbers; ++i) {
                        values.push_back({uint64_t(v[i].exp)});
                        values.back().insert(values.back().end(), v[i].T, v[i].T + v[i].L);
                    }
                    if (faults == 0) {
                        first_reach = reach(store, mem.words);
                        first = values;
                        continue;
                    }
                    const std::string where = std::to_string(engine.numbers) + " numbers, " +
                                              std::to_string(threads) + " threads, depth " + std::to_string(depth);
                    EXPECT_EQ(reach(store, mem.words), first_reach) << where;
                    EXPECT_TRUE(values == first) << where;
                }
            }
        }
    }
}

}  // namespace
