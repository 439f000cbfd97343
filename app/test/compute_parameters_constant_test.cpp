// The constant setter and factory of the compute parameters: what a new constant resets, and that a
// constant run with an algorithm index no setter passes ends the run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/compute_parameters.h"
#include "constants/constant_registry.h"
#include "runtime/console.h"
#include "session/compute_session.h"
#include "storage/checkpoint.h"

namespace {

TEST(ConstantRegistry, FactoryResetsAnAlgorithmTheNewConstantLacks) {
    ComputeParameters params;
    params.make_constant(3, 0);
    params.algorithm = 1;
    params.make_constant(0, 2);
    EXPECT_EQ(params.algorithm, 0);
    EXPECT_EQ(params.constant_id, 0);
    EXPECT_EQ(params.param, 2u);
    params.algorithm = 1;
    params.make_constant(2, 0);
    EXPECT_EQ(params.algorithm, 1);
}

void run_with_index(int32_t id, uint64_t n, uint32_t index) {
    static Console::FileOutput err(stderr);
    Console::set_output(&err);
    ComputeParameters params;
    params.init_defaults();
    if (params.set_constant(id, n) != nullptr) std::exit(3);
    Checkpoint checkpoint{false};
    ComputeSession session(params.session_settings(), params.planned_resources(), &checkpoint);
    params.constant->run_B(index, session);
    std::exit(0);  // computing nothing and returning is the fault
}

// An algorithm index no setter passes ends the run instead of returning with nothing computed.
TEST(ConstantRegistryDeathTest, UnknownAlgorithmIndexEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        int32_t id;
        uint32_t index;
    } rows[] = {{2, 2}, {3, 4}, {5, 2}, {6, 2}, {7, 3}, {8, 2}, {9, 2}};
    for (const auto& r : rows)
        EXPECT_EXIT(run_with_index(r.id, r.id == 5 ? 2 : 0, r.index), ::testing::ExitedWithCode(1),
                    "Invalid Function Parameters")
            << r.id;
}

}  // namespace
