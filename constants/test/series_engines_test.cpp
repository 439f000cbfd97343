// The checkpointed swap-mode series on the RAM swap space with a work buffer small enough to cut ranges
// and send partitions out of core: the values of a range equal the in-memory evaluation of the whole
// range, word for word, for all four series; a partitioned series divides to known digits; a run
// interrupted at any request (the swap space fails there, as a disk would) and resumed from its
// checkpoint ends with the very words of an uninterrupted run, with no file left behind.
#include <gtest/gtest.h>

#include <functional>

#include "constants/driver_context.h"
#include "constants/drivers_series.h"
#include "constants/test/support/constant_digits.h"
#include "runtime/file.h"
#include "runtime/test_support/work_dir.h"
#include "constants/series_engines.h"
#include "constants/series_leaves.h"
#include "constants/test/support/series_fixture.h"
#include "constants/test/support/swap_session.h"

using namespace series_fixture;
using swap_series::S_BSR;

namespace {

constexpr uint64_t kSmallBuffer = 4 << 20;
constexpr uint64_t kLargeBuffer = 256 << 20;
// One thread needs the least fixed scratch, so partitions go out of core at small sizes.
constexpr uint64_t kSeriesBuffer = 1 << 20;

class SeriesEngines : public WorkDirTest {
protected:
    // The known digits are read from the source tree, before the tests move into their working folder.
    static void SetUpTestSuite() { constant_digits::known(); }
    static Tables& tables() {
        static Tables t(uint64_t(1) << 24);
        return t;
    }
};

// One series range: its values through the swap recursion, or all at once in a buffer that holds them.
struct RangeCase {
    const char* name;
    std::function<void(ComputeSession&, std::vector<SwapFloat>&)> out_of_core;
    std::function<bool(const SwapContext&, std::vector<SwapFloat>&)> in_memory;
    size_t numbers;
};

const Series_Pi_Chudnovsky kPi;
const Series_Catalan_Huvent kHuvent;
const Series_E_Taylor kExp(false);
const Series_E_Taylor kExpMinus(true);
const Series_EulerGamma_BM_AB kAB(16);

std::vector<RangeCase> range_cases() {
    return {
        {"Chudnovsky [0, 40000)",
         [](ComputeSession& s, std::vector<SwapFloat>& x) { S_BSR(kPi, s, x[0], x[1], x[2], 0, 0, 40000, &s.status); },
         [](const SwapContext& c, std::vector<SwapFloat>& x) {
             return swap_series::S_BSR_End(kPi, nullptr, c, x[0], x[1], x[2], 0, 40000);
         },
         3},
        {"Chudnovsky [3, 30001)",
         [](ComputeSession& s, std::vector<SwapFloat>& x) { S_BSR(kPi, s, x[0], x[1], x[2], 0, 3, 30001, &s.status); },
         [](const SwapContext& c, std::vector<SwapFloat>& x) {
             return swap_series::S_BSR_End(kPi, nullptr, c, x[0], x[1], x[2], 3, 30001);
         },
         3},
        {"Huvent [0, 20000)", [](ComputeSession& s, std::vector<SwapFloat>& x) { S_BSR(kHuvent, s, x[0], x[1], 0, 0, 20000); },
         [](const SwapContext& c, std::vector<SwapFloat>& x) {
             return swap_series::S_BSR_End(kHuvent, nullptr, c, x[0], x[1], 0, 20000);
         },
         2},
        {"exp(1) [1, 200000)", [](ComputeSession& s, std::vector<SwapFloat>& x) { S_BSR(kExp, s, x[0], x[1], 0, 1, 200000); },
         [](const SwapContext& c, std::vector<SwapFloat>& x) {
             return swap_series::nbf_E_Taylor1_BSR_S(kExp, nullptr, c, x[0], x[1], 1, 200000);
         },
         2},
        {"exp(-1) [1, 199999)",
         [](ComputeSession& s, std::vector<SwapFloat>& x) { S_BSR(kExpMinus, s, x[0], x[1], 0, 1, 199999); },
         [](const SwapContext& c, std::vector<SwapFloat>& x) {
             return swap_series::nbf_E_Taylor1_BSR_S(kExpMinus, nullptr, c, x[0], x[1], 1, 199999);
         },
         2},
        {"A/B k=16 [1, 60001)",
         [](ComputeSession& s, std::vector<SwapFloat>& x) {
             S_BSR(kAB, s, x[0], x[1], x[2], x[3], 0, 1, 60001, &s.status);
         },
         [](const SwapContext& c, std::vector<SwapFloat>& x) {
             return swap_series::S_BSR_End(kAB, nullptr, c, x[0], x[1], x[2], x[3], 1, 60001);
         },
         4},
    };
}

}  // namespace

TEST_F(SeriesEngines, RangesCutOutOfCoreEqualTheWholeRangeInMemory) {
    for (const RangeCase& c : range_cases()) {
        SCOPED_TRACE(c.name);
        SwapSpace whole(kLargeBuffer, 2, &tables().tables);
        std::vector<SwapFloat> want(c.numbers);
        ASSERT_TRUE(c.in_memory(whole.ctx, want));

        SwapSpace small(kSmallBuffer, 2, &tables().tables);
        std::vector<SwapFloat> probe(c.numbers);
        EXPECT_FALSE(c.in_memory(small.ctx, probe)) << "the range must be cut";

        SwapRun run(small, 40, false);
        const uint64_t writes = checkpoint_writes_so_far();
        std::vector<SwapFloat> got(c.numbers);
        c.out_of_core(*run.session, got);
        for (size_t i = 0; i < c.numbers; i++) EXPECT_TRUE(same_value(got[i], value_of(want[i]))) << i;
        // Two writes per cut, so at least one cut and an even count.
        const uint64_t w = checkpoint_writes_so_far() - writes;
        EXPECT_GE(w, 2u);
        EXPECT_EQ(w % 2, 0u);
        EXPECT_TRUE(run.frames_closed());
        run.finish();
        EXPECT_EQ(small.d.store.size(), c.numbers) << "only the outputs stay";
    }
}

namespace {

// ArcCoth(2) = ln(3) / 2 through S_Evaluate at p words: (P + Q) / (2 Q) with P, Q of the series.
SwapFloat arccoth2(ComputeSession& session) {
    const Series_ArcCoth series(2);
    return swap_series::S_Evaluate(series, session, 1, 2, 1, &session.status);
}

MemNumber in_memory(const SwapFloat& x) { return MemNumber(words_of(x), x.exp, x.sign); }

}  // namespace

TEST_F(SeriesEngines, PartitionedSeriesOutOfCoreDividesToKnownDigits) {
    const uint64_t p = 6000;  // about 115,000 digits
    SwapSpace small(kSeriesBuffer, 1, &tables().tables);
    SwapRun run(small, p, false);
    const uint64_t writes = checkpoint_writes_so_far();
    SwapFloat x = arccoth2(*run.session);
    EXPECT_GT(checkpoint_writes_so_far() - writes, 4u) << "partitions must go out of core";
    EXPECT_TRUE(run.frames_closed());
    const MemNumber m = in_memory(x);
    EXPECT_EQ(constant_digits::text_of(m.f, 5000), constant_digits::known_text("arccoth2", 5000));

    // All but the last words equal the in-memory evaluation of the same series.
    DriverContext ctx;
    ctx.tables = &tables().tables;
    ctx.p = p;
    ctx.threads = 2;
    BigFloat ref;
    compute_arccoth_B(ref, ctx, 2);
    const ref::Words a = m.words(), b(ref.T, ref.T + ref.L);
    ASSERT_EQ(m.f.exp + int64_t(a.size()), ref.exp + int64_t(b.size()));
    EXPECT_EQ(ref::slice(a, a.size() - (p - 2), a.size()), ref::slice(b, b.size() - (p - 2), b.size()));
    free_words(ref);
    run.finish();
    x = SwapFloat();
    EXPECT_TRUE(small.d.store.empty());
}

// The interruption points are spread over the whole run; each run is interrupted once, resumed and
// interrupted again at a later point when that comes before its end, then resumed to the end.
TEST_F(SeriesEngines, RunsInterruptedAnywhereResumeToTheSameWords) {
    const uint64_t p = 6000;
    ref::Words want;
    int64_t want_exp = 0;
    uint64_t requests = 0;
    {
        SwapSpace space(kSeriesBuffer, 1, &tables().tables);
        SwapRun run(space, p, false);
        const uint64_t before = space.d.requests;
        SwapFloat x = arccoth2(*run.session);
        requests = space.d.requests - before;
        want = words_of(x);
        want_exp = x.exp;
        run.finish();
    }
    // Enough requests for a dozen interruption points (products that fit the buffer make few).
    ASSERT_GT(requests, 50u);
    uint64_t resumed = 0;
    for (uint64_t at = 1; at < requests; at += requests / 11 + 1) {
        SCOPED_TRACE("interrupted at request " + std::to_string(at));
        SwapSpace space(kSeriesBuffer, 1, &tables().tables);
        int interruptions = 0;
        for (uint64_t fail_at = at;; fail_at = 2 * fail_at + 50) {
            bool finished = false;
            {
                // Interrupted before its first checkpoint, a run starts afresh.
                const bool resume = file_exists(kCheckpointFileName);
                resumed += resume;
                SwapRun run(space, p, resume);
                space.d.fail_at = fail_at;
                try {
                    SwapFloat x = arccoth2(*run.session);
                    space.d.fail_at = 0;
                    EXPECT_EQ(words_of(x), want);
                    EXPECT_EQ(x.exp, want_exp);
                    EXPECT_TRUE(run.frames_closed());
                    run.finish();
                    finished = true;
                } catch (const std::exception&) {
                    space.d.fail_at = 0;
                    EXPECT_TRUE(run.frames_closed());
                }
            }
            end_process(space.d);
            if (finished) break;
            ASSERT_LT(++interruptions, 4);
        }
        EXPECT_TRUE(space.d.store.empty()) << "files left behind";
    }
    EXPECT_GE(resumed, 8u);
}
