// The constant setter and factory of the compute parameters: what a new constant resets, and that a
// constant run with an algorithm index no setter passes ends the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/compute_parameters.h"
#include "app/global_tables.h"
#include "app/setting_prompts.h"
#include "constants/constant_registry.h"
#include "fft/fft_transform.h"
#include "runtime/console.h"
#include "runtime/test_support/test_build.h"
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

// A parameter each constant accepts (the exponent k of the hand-chosen one).
uint64_t accepted_parameter(int32_t id) { return id == 0 || id == 4 || id == 5 ? 2 : id == 10 ? 12 : 0; }

// Walks the table: every id makes its constant, has its words, its menu row (or, without one, the
// menu's choice range still takes it) and both estimates of every algorithm; set_constant takes exactly
// the selectable ids, and the first id past the table is refused everywhere.
TEST(ConstantTable, EveryIdReachesAConstantAWordAMenuRowAndBothEstimates) {
    register_fft_engines();
    nb::test::ScopedBuild build{nb::BuildId::AVX2};
    std::string menu;
    {
        Console::ScopedCapture cap;
        Console::ScopedInput choice(std::to_string(constant_id_count()) + "\n3\n");
        ComputeParameters params;
        params.init_defaults();
        select_constant_menu(params);
        menu = cap.text();
        EXPECT_EQ(params.constant_id, 3);  // the id past the table was asked again
    }
    std::size_t words = 0;
    const uint64_t p = 200, dec = 3000;
    ASSERT_EQ(constant_table_end() - constant_table_begin(), constant_id_count());
    for (const ConstantRow* row = constant_table_begin(); row != constant_table_end(); row++) {
        const int32_t id = row->id;
        SCOPED_TRACE(id);
        EXPECT_EQ(row, constant_table_begin() + id);
        const uint64_t n = accepted_parameter(id);
        std::unique_ptr<nbr_Constant> c(new_constant(id, n, p));
        ASSERT_NE(c, nullptr);
        ComputeParameters params;
        params.init_defaults();
        const char* refusal = params.set_constant(id, n);
        if (row->selectable) {
            EXPECT_EQ(refusal, nullptr);
            EXPECT_EQ(params.constant_id, id);
        } else {
            EXPECT_STREQ(refusal, "Invalid constant, or not yet implemented.");
        }
        bool has_word = false;
        for (const char* word : row->words) {
            if (word == nullptr) continue;
            has_word = true;
            words++;
            ASSERT_EQ(constant_word_map.count(word), 1u) << word;
            EXPECT_EQ(constant_word_map.at(word), id) << word;
        }
        EXPECT_TRUE(has_word);
        if (row->menu_group != kNoMenuRow) {
            ASSERT_NE(row->menu_row, nullptr);
            EXPECT_NE(menu.find(std::string(row->menu_row) + "\n"), std::string::npos) << row->menu_row;
            const std::string number = "  " + std::to_string(id) + " ";
            EXPECT_EQ(std::string(row->menu_row).rfind(number, 0), 0u) << row->menu_row;
        }
        ASSERT_GE(c->algorithm_count, 1);
        for (int32_t a = 0; a < c->algorithm_count; a++) {
            Console::ScopedCapture quiet;
            uint64_t memory = 0, disk = 0, swap_memory = 0;
            EXPECT_TRUE(c->get_memory_B(uint32_t(a), p, dec, 1, &memory)) << a;
            EXPECT_GT(memory, 0u) << a;
            if (c->get_memory_S(uint32_t(a), 0, 0, 0, 0, 0, &swap_memory, &disk)) {
                EXPECT_TRUE(c->get_memory_S(uint32_t(a), p, dec, 1 << 20, 4096, 1, &swap_memory, &disk)) << a;
                EXPECT_GT(swap_memory, 0u) << a;
                EXPECT_GT(disk, 0u) << a;
            }
        }
    }
    EXPECT_EQ(constant_word_map.size(), words);  // no word outside the table
    EXPECT_EQ(new_constant(constant_id_count(), 0, p), nullptr);
    EXPECT_EQ(constant_row(constant_id_count()), nullptr);
    EXPECT_EQ(constant_row(-1), nullptr);
    EXPECT_STREQ(constant_refusal(constant_id_count(), 0), "Invalid constant, or not yet implemented.");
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
