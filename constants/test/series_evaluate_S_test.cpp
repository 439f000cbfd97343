// S_Evaluate on the RAM swap space with a work buffer small enough to send partitions out of core: a
// partitioned series divides to known digits and to the words of the in-memory driver; a run interrupted
// at any request (the swap space fails there, as a disk would) and resumed from its checkpoint ends with
// the very words of an uninterrupted run, with no file left behind.
#include <gtest/gtest.h>

#include "constants/driver_context.h"
#include "constants/drivers_series.h"
#include "constants/drivers_series_S.h"
#include "constants/test/support/constant_digits.h"
#include "runtime/file.h"
#include "runtime/test_support/work_dir.h"
#include "series/test/support/series_fixture.h"
#include "series/test/support/swap_session.h"

using namespace series_fixture;

namespace {

// One thread needs the least fixed scratch, so partitions go out of core at small sizes.
constexpr uint64_t kSeriesBuffer = 1 << 20;

class SeriesEvaluate : public WorkDirTest {
protected:
    // The known digits are read from the source tree, before the tests move into their working folder.
    static void SetUpTestSuite() { constant_digits::known(); }
    static Tables& tables() {
        static Tables t(uint64_t(1) << 24);
        return t;
    }
};

}  // namespace

namespace {

// ArcCoth(2) = ln(3) / 2 through S_Evaluate at p words: (P + Q) / (2 Q) with P, Q of the series.
SwapFloat arccoth2(ComputeSession& session) {
    const Series_ArcCoth series(2);
    return swap_series::S_Evaluate(series, session, 1, 2, 1, &session.status);
}

MemNumber in_memory(const SwapFloat& x) { return MemNumber(words_of(x), x.exp, x.sign); }

}  // namespace

TEST_F(SeriesEvaluate, PartitionedSeriesOutOfCoreDividesToKnownDigits) {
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
TEST_F(SeriesEvaluate, RunsInterruptedAnywhereResumeToTheSameWords) {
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
