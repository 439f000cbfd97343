// The in-memory estimate of every algorithm is an upper bound of what its driver takes from the heap:
// each computation runs inside a heap of exactly the estimated size (plus the heap's own bookkeeping)
// and gives the known digits.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "constants/constant_classes.h"
#include "constants/driver_context.h"
#include "constants/drivers_e.h"
#include "constants/drivers_gamma.h"
#include "constants/drivers_series.h"
#include "constants/drivers_sqrt.h"
#include "constants/recipes.h"
#include "constants/test/support/constant_digits.h"
#include "constants/test/support/pi_fixture.h"
#include "fft/fft_transform.h"
#include "runtime/console.h"
#include "runtime/heap.h"
#include "runtime/test_support/test_build.h"
#include "series/series_classes.h"

namespace {

using constant_digits::words_for;

using Compute = std::function<void(BigFloat&, const DriverContext&, const nbr_Constant&)>;

// One algorithm of one constant. id and n select the constant object and index selects the
// algorithm whose estimate is taken, so compute has to run that same algorithm; otherwise the heap
// would be sized for a different computation.
struct Case {
    const char* name;
    int32_t id;
    uint64_t n;
    uint32_t index;
    const char* known;
    Compute compute;
};

// GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The computations read the recipe tables that run_B, run_S and the estimates read, so a wrong row
// fails on the digits.
Compute series_recipe(const SeriesRecipe* r) {
    // Captures the row pointer by value, so the recipe row has to outlive the stored function.
    return [r](BigFloat& x, const DriverContext& c, const nbr_Constant&) {
        // A row without a pqr belongs to a driver of its own and would be dereferenced just below.
        // The assertion leaves only this lambda, not the test that called it.
        ASSERT_NE(r->pqr, nullptr);
        compute_series_constant_B(x, c, *r->pqr, r->a, r->b);
    };
}
Compute lemniscate(const LemniscateRecipe* r) {
    return [r](BigFloat& x, const DriverContext& c, const nbr_Constant&) {
        compute_lemniscate_B(x, c, r->first, r->second, r->subtract);
    };
}
Compute euler_gamma(const EulerGammaRecipe* r) {
    return [r](BigFloat& x, const DriverContext& c, const nbr_Constant& k) {
        // The exponent comes from the same constant object that supplied the memory estimate, so
        // both describe the same run.
        if (r->refined)
            compute_euler_gamma_BMR_B(x, c, r->exponent(k.k));
        else
            compute_euler_gamma_BM_B(x, c, r->exponent(k.k));
    };
}

const Case kCases[] = {
    {"Sqrt(2)", 0, 2, 0, "sqrt2", [](BigFloat& x, const DriverContext& c, const nbr_Constant&) { compute_sqrt_B(x, c, 2); }},
    {"golden ratio", 1, 0, 0, "phi",
     [](BigFloat& x, const DriverContext& c, const nbr_Constant&) { compute_golden_ratio_B(x, c); }},
    {"e exp(1)", 2, 0, 0, "e",
     [](BigFloat& x, const DriverContext& c, const nbr_Constant&) { compute_e_B(x, c, e_recipe(0)->negative); }},
    {"e exp(-1)", 2, 0, 1, "e",
     [](BigFloat& x, const DriverContext& c, const nbr_Constant&) { compute_e_B(x, c, e_recipe(1)->negative); }},
    {"ArcCoth(2)", 4, 2, 0, "arccoth2",
     [](BigFloat& x, const DriverContext& c, const nbr_Constant&) { compute_arccoth_B(x, c, 2); }},
    {"Log(10) primary", 5, 10, 0, "log10",
     [](BigFloat& x, const DriverContext& c, const nbr_Constant& k) {
         // The cast is valid only because id 5 makes new_constant return an nbr_Log. The recipe
         // number has to equal the index of the row.
         compute_log_B(x, c, *static_cast<const nbr_Log&>(k).recipe(0));
     }},
    {"Log(10) secondary", 5, 10, 1, "log10",
     [](BigFloat& x, const DriverContext& c, const nbr_Constant& k) {
         compute_log_B(x, c, *static_cast<const nbr_Log&>(k).recipe(1));
     }},
    {"Zeta(3) AZ2", 6, 0, 0, "zeta3", series_recipe(zeta3_recipe(0))},
    {"Zeta(3) AZ1", 6, 0, 1, "zeta3", series_recipe(zeta3_recipe(1))},
    {"Lemniscate Gauss", 7, 0, 0, "lemniscate", lemniscate(lemniscate_recipe(0))},
    {"Lemniscate Sebah", 7, 0, 1, "lemniscate", lemniscate(lemniscate_recipe(1))},
    {"Catalan Lupas", 8, 0, 0, "catalan", series_recipe(catalan_recipe(0))},
    {"Catalan Huvent", 8, 0, 1, "catalan",
     [](BigFloat& x, const DriverContext& c, const nbr_Constant&) {
         ASSERT_EQ(catalan_recipe(1)->pqr, nullptr);  // the BBP series: a driver of its own
         compute_catalan_huvent_B(x, c, *catalan_recipe(1));
     }},
    {"gamma refined", 9, 0, 0, "gamma", euler_gamma(euler_gamma_recipe(0))},
    {"gamma plain", 9, 0, 1, "gamma", euler_gamma(euler_gamma_recipe(1))},
};

// The members are constructed before the test body runs, so the build is chosen and the console
// captured before any engine is registered.
class EstimateBoundsTheDriver : public ::testing::TestWithParam<Case> {
protected:
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    Console::ScopedCapture quiet;
};

TEST_P(EstimateBoundsTheDriver, InAHeapOfTheEstimatedSize) {
    register_fft_engines();
    const Case& c = GetParam();
    // The estimate depends on the thread count, so each count gets its own estimate and a fresh
    // heap.
    for (uint64_t threads : {1, 2}) {
        const uint64_t digits = 5000, p = words_for(digits);
        std::unique_ptr<nbr_Constant> constant(new_constant(c.id, c.n, p));
        uint64_t estimate = 0;
        ASSERT_TRUE(constant->get_memory_B(c.index, p, digits, threads, &estimate)) << c.name;
        // Each block costs its guard words, alignment and a 16-byte record.
        const uint64_t bookkeeping = 64 * (32 + 40 + 16);
        AllocationHeap heap;
        // The slack is 64 * 88 = 5632 bytes, room for the bookkeeping of 64 blocks. Raising it
        // would let an estimate that is too small pass unnoticed.
        AllocationHeap::create(&heap, nullptr, estimate + bookkeeping);
        // The tables are not given the heap, so they do not count against the estimate.
        pi_fixture::Tables tables((p + 100) * 128);
        const DriverContext ctx{&tables.tables, p, threads, nullptr, &heap, nullptr};
        BigFloat x;
        c.compute(x, ctx, *constant);
        // The last five digits are left out because truncated arithmetic can disturb the tail of
        // the result.
        EXPECT_EQ(constant_digits::text_of(x, digits - 5), constant_digits::known_text(c.known, digits - 5))
            << c.name << " threads " << threads;
        // Has to come before the heap is destroyed, since the driver was told to take its storage
        // from there.
        free_words(x);
        AllocationHeap::destroy(&heap);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryAlgorithm, EstimateBoundsTheDriver, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string s = info.param.name;
                             // Test names may hold only letters, digits and underscores, so
                             // "Sqrt(2)" becomes "Sqrt_2_". Case names must still differ after
                             // this: "e exp(1)" and "e exp(-1)" become "e_exp_1_" and "e_exp__1_".
                             for (char& ch : s)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return s;
                         });

}  // namespace
