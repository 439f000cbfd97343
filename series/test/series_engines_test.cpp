// The checkpointed swap-mode series on the RAM swap space with a work buffer small enough to cut ranges:
// the values of a range equal the in-memory evaluation of the whole range, word for word, for all four
// series. (The partition loop, resumed anywhere, is tested through S_Evaluate in
// constants/test/series_evaluate_S_test.cpp.)
#include <gtest/gtest.h>

#include <functional>

#include "runtime/test_support/work_dir.h"
#include "series/series_engines.h"
#include "series/series_leaves.h"
#include "series/test/support/series_fixture.h"
#include "series/test/support/swap_session.h"

using namespace series_fixture;
using swap_series::S_BSR;

namespace {

constexpr uint64_t kSmallBuffer = 4 << 20;
constexpr uint64_t kLargeBuffer = 256 << 20;

class SeriesEngines : public WorkDirTest {
protected:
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
