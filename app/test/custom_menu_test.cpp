/*
 * Drives the interactive custom-compute screens with scripted answers, then checks the printed
 * text and the settings left in a ComputeParameters. The menu tests pass a newline-separated
 * answer string to run(), which captures the console while the action reads from it, and look for
 * fragments of the result with has(). Settings live in the fixture's params, so a later run within
 * one test starts from what the earlier one left. Two tests go on to a real computation and open
 * its output file by relative name, so they depend on the current directory.
 */
#include "app/custom_menu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/compute_parameters.h"
#include "app/setting_prompts.h"
#include "runtime/test_support/console_text.h"
#include "runtime/test_support/work_dir.h"
#include "constants/constant_registry.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/text_format.h"

namespace {

class MenuTest : public WorkDirTest {
protected:
    // Overriding SetUp hides the base version, so it is called explicitly, before the settings are
    // filled in. GoogleTest builds a new fixture for each test, so changes to params do not leak
    // from one test into the next.
    void SetUp() override {
        WorkDirTest::SetUp();
        params.init_defaults();
    }
    // Runs an action on scripted answers and returns its console text without colour escapes.
    template <class Action>
    std::string run(const std::string& answers, Action action) {
        // Both scopes must exist before the action runs, since it prints and reads through them.
        // The returned string is built before these locals are destroyed, so the captured text is
        // still there to be stripped.
        Console::ScopedCapture capture;
        Console::ScopedInput input(answers);
        action();
        return nb::test::without_escapes(capture.out.text);
    }
    ComputeParameters params;
};

// Case-sensitive substring search; line breaks and column spacing inside the part must match
// exactly.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(MenuTest, SettingsScreenOfTheDefaults) {
    // Starts at 9 so that the 0 expected below can only have come from the screen's return value.
    uint64_t lowest = 9;
    const std::string out = run("", [&] { lowest = custom_settings_screen(params); });
    EXPECT_EQ(lowest, 0u);
    EXPECT_TRUE(has(out, "Custom Compute a Constant\n\nCurrent Settings: (select option # to change setting)\n\n"
                         "  1     Constant:    Pi\n  2     Algorithm:   Chudnovsky"))
        << out;
    EXPECT_TRUE(has(out, "  3     Decimal Digits:         50,000,000\n"
                         "  4     Hexadecimal Digits:     41,524,102\n\n"))
        << out;
    EXPECT_TRUE(has(out, "  7     Compress Output:    No - Write digits to a text file.\n\n"
                         "  8     Computation Mode:   Ram Only\n\n"))
        << out;
    EXPECT_TRUE(has(out, "        Memory Needed       " + format_u64_bytes(params.Osize + params.ML) + "\n"));
    // Text output is counted as one byte per digit: 50,000,000 decimal plus 41,524,102 hexadecimal
    // digits give 91,524,102 bytes.
    EXPECT_TRUE(has(out, "        Disk Needed         0 bytes  +  " + format_u64_bytes(91524102) + " for output\n"))
        << out;
    EXPECT_TRUE(has(out, "  0     Start Computation!\n"));
    // Swap rows must be absent in Ram Only mode, where the last settings row is number 8.
    EXPECT_FALSE(has(out, "Swap Configuration"));
    EXPECT_FALSE(has(out, " 13     Memory Needed"));
}

TEST_F(MenuTest, ThreadRowAndCompressedOutputRows) {
    params.option_T("1");
    // The setters return null when they accept a value, so a non-null result stops the test before
    // it checks a screen built on wrong settings.
    ASSERT_EQ(params.set_dec(5000000), nullptr);
    ASSERT_EQ(params.set_digits_per_file(2000000), nullptr);
    const std::string out = run("", [&] { custom_settings_screen(params); });
    EXPECT_TRUE(has(out, "  5     Multi-Threading:    1 thread\n")) << out;
    EXPECT_TRUE(has(out, "  7     Compress Output:    Yes - Compress digits and split them into multiple\n"
                         "                            files with  2,000,000  digits per file.\n"))
        << out;
    // Compressed output: 8 bytes per 19 decimal digits and half a byte per hexadecimal digit.
    EXPECT_TRUE(has(out, "0 bytes  +  " + format_u64_bytes(8 * (5000000 / 19) + params.hex / 2) + " for output"));
    // A digits-per-file value of -1 means compressed output in a single file, so the row no longer
    // shows a count.
    ASSERT_EQ(params.set_digits_per_file(-1), nullptr);
    EXPECT_TRUE(has(run("", [&] { custom_settings_screen(params); }),
                    "  7     Compress Output:    Yes - Compress digits into one .nbd file.\n"));
}

TEST_F(MenuTest, MemoryCapIsClippedToTheAvailableMemoryCap) {
    // All bits set is the largest possible request and comes out as the ceiling; 1 << 30 lies
    // below that ceiling and is kept unchanged.
    apply_memory_cap(params, ~uint64_t(0));
    EXPECT_EQ(params.memory_cap, 8646911284551352305u);
    apply_memory_cap(params, 1 << 30);
    EXPECT_EQ(params.memory_cap, uint64_t(1) << 30);
}

TEST_F(MenuTest, OptionsUntilTheComputationStarts) {
    // 9 is beyond the memory-mode range; 0 and 257 threads are asked again.
    const std::string out = run("9\n3\n1000\n5\n0\n257\n3\n0\n", [&] { custom_compute_menu(params); });
    EXPECT_EQ(params.dec, 1000u);
    EXPECT_EQ(params.tds, 3u);
    const std::string again = "Please choose a number between 1 and 256.\nThreads: ";
    const std::size_t first = out.find(again);
    // Must stop the test on npos: first + 1 would wrap to 0 and the second search would start
    // again from the beginning. Finding the prompt twice shows that both bad counts were refused.
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(again, first + 1), std::string::npos) << out;
    EXPECT_TRUE(has(out, "Last Digits:  Pi\n"));
    EXPECT_TRUE(std::ifstream("Validation - Pi - 1,000.txt").good());
}

TEST_F(MenuTest, SwapConfigurationOptions) {
    // After the options, 0 starts the run: a small swap-mode Sqrt(2) on the configuration made here.
    ASSERT_EQ(params.set_constant(0, 2), nullptr);
    ASSERT_EQ(params.set_dec(1000000), nullptr);
    params.option_T("2");
    ASSERT_EQ(params.set_mode(1), nullptr);
    // Swap mode works within the memory cap, which defaults to all there is: keep it small.
    apply_memory_cap(params, 64u << 20);
    auto menu = [&] { custom_compute_menu(params); };
    // Option 9 shows the still empty configuration and the blank line answers its ENTER prompt.
    // Option 10 is answered with 1, option 12 with 1M, and 0 starts the run.
    std::string out = run("9\n\n10\n1\n12\n1M\n0\n", menu);
    EXPECT_TRUE(has(out, "\n\nNo swap configuration set. Will use default path.\n\nPress ENTER to continue . . .")) << out;
    EXPECT_TRUE(has(out, "Current Ziru-Dara Settings\n\nTotal Groups: 0\n"));
    EXPECT_TRUE(has(out, "\nAdvanced Swap I/O Blocksize:\n"));
    // Guards the indexing of groups[0] on the next line.
    ASSERT_EQ(params.swap_config.config.groups.size(), 1u);
    EXPECT_EQ(params.swap_config.config.groups[0].paths[0].Path, L"nbs-00-0");
    // memIO has to agree with the sum of the configuration's buffers, here 64 MiB, or 67,108,864
    // bytes.
    EXPECT_EQ(params.memIO, params.swap_config.buffer_total());
    EXPECT_EQ(params.memIO, 64u << 20);
    EXPECT_EQ(params.minIO, 1u << 20);
    EXPECT_EQ(params.swap_config.minIO_physical, 1u << 20);
    // Option 10 left the configuration without buffers; the run allocated them and computed on it.
    EXPECT_TRUE(params.swap_config.ready);
    EXPECT_TRUE(has(out, "Min I/O:    1.00 MiB  ( 1.00 MiB global )")) << out;
    EXPECT_TRUE(std::ifstream("Sqrt(2) - Dec - Newton.txt").good());
    EXPECT_TRUE(has(out, "  9     View Swap Configuration"));

    // Runs on the same params, so the group made above is still present and the count goes from 0
    // to 1.
    out = run("9\n\n0\n", menu);
    EXPECT_TRUE(has(out, "Current Ziru-Dara Settings\n\nTotal Groups: 1\n")) << out;
    EXPECT_TRUE(has(out, "        Path 0:  nbs-00-0   ( Status: ok )\n"));
}

TEST_F(MenuTest, ConstantMenu) {
    // Constant 0 asks for a number: 16 is 4 squared and is refused, 17 is taken.
    std::string out = run("0\n16\n17\n", [&] { select_constant_menu(params); });
    EXPECT_TRUE(has(out, "\nThis number is a perfect square.Please choose something more interesting :)\n")) << out;
    EXPECT_EQ(params.constant_id, 0);
    EXPECT_EQ(params.param, 17u);

    // Constant 10 asks for an exponent and is then rejected; the blank line answers the pause. The
    // previous choice, constant 0, must survive the failure.
    out = run("10\n5\n\n", [&] { select_constant_menu(params); });
    EXPECT_TRUE(has(out, "\nn = 2^")) << out;
    EXPECT_TRUE(has(out, "Error: Invalid constant, or not yet implemented.\n")) << out;
    EXPECT_EQ(params.constant_id, 0);

    // For constant 4 both 1 and 4294967296, which is 2^32 and one too large for 32 bits, are
    // passed over before 3 is accepted.
    out = run("4\n1\n4294967296\n3\n", [&] { select_constant_menu(params); });
    EXPECT_EQ(params.constant_id, 4);
    EXPECT_EQ(params.param, 3u);

    // Constant 3 needs no number, so nothing is asked and the 3 left by the previous choice is
    // reset to 0.
    out = run("3\n", [&] { select_constant_menu(params); });
    EXPECT_FALSE(has(out, "\nn = "));
    EXPECT_EQ(params.constant_id, 3);
    EXPECT_EQ(params.param, 0u);
}

TEST_F(MenuTest, PerfectSquares) {
    // The large values probe precision: 4294967296 is 65536 squared and its successor is not a
    // square. The last is 4294967295 squared, the largest square that fits in 64 bits, and a
    // double cannot hold it exactly.
    struct Case {
        unsigned long long n;
        bool square;
    } cases[] = {{0, true},  {1, true},  {2, false}, {16, true}, {17, false},
                 {4294967296ull, true}, {4294967297ull, false}, {18446744065119617025ull, true}};
    for (const Case& k : cases) EXPECT_EQ(is_perfect_square(k.n), k.square) << k.n;
}

TEST_F(MenuTest, DigitPromptsAskAgainAfterARefusal) {
    std::string out = run("99\n1000\n", [&] { prompt_decimal_digits(params); });
    EXPECT_TRUE(has(out, "Error: # of digits is out of range\n")) << out;
    EXPECT_EQ(params.dec, 1000u);
    // Zero is a valid answer here and turns hexadecimal digits off without touching the decimal
    // count.
    out = run("0\n", [&] { prompt_hex_digits(params); });
    EXPECT_EQ(params.hex, 0u);
    EXPECT_EQ(params.dec, 1000u);
}

TEST_F(MenuTest, AlgorithmMenu) {
    // The 5 is not an entry of this menu; the 1 is read only if the prompt asks again.
    const std::string out = run("5\n1\n", [&] { select_algorithm_menu(params); });
    EXPECT_TRUE(has(out, "   0    Chudnovsky")) << out;
    EXPECT_TRUE(has(out, "   1    Ramanujan")) << out;
    EXPECT_EQ(params.algorithm, 1);
}

TEST_F(MenuTest, OutputFormatMenu) {
    ASSERT_EQ(params.set_dec(1000000), nullptr);
    // At 1,000,000 digits the menu only reports that compression is unavailable; the blank line
    // answers it and the setting stays 0.
    std::string out = run("\n", [&] { select_output_format_menu(params); });
    EXPECT_TRUE(has(out, "Computation is too small for compression.\n")) << out;
    EXPECT_EQ(params.digits_per_file, 0);

    ASSERT_EQ(params.set_dec(2000000), nullptr);
    ASSERT_EQ(params.set_hex(0), nullptr);
    // With 2,000,000 decimal and no hexadecimal digits, a split size of 999,999 is refused, and so
    // is 2,000,000, which equals the whole output. One digit less, 1,999,999, is accepted.
    run("2\n999999\n2000000\n1999999\n", [&] { select_output_format_menu(params); });
    EXPECT_EQ(params.digits_per_file, 1999999);
    run("1\n", [&] { select_output_format_menu(params); });
    EXPECT_EQ(params.digits_per_file, -1);
    run("0\n", [&] { select_output_format_menu(params); });
    EXPECT_EQ(params.digits_per_file, 0);
}

TEST_F(MenuTest, OutputPathPromptAsksUntilWritable) {
    // The first directory does not exist, so the prompt reports an error and reads the next
    // answer; the accepted path is stored as typed.
    const std::string out = run("./missing/place\n.\n", [&] { prompt_output_path(params); });
    EXPECT_TRUE(has(out, "Error: Unable to write to path.\n")) << out;
    EXPECT_EQ(params.path, L".");
}
