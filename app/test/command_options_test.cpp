/*
 * Feeds hand-built argument lists to the command-line handlers and checks the status they return,
 * the text they print and the settings they leave. In the fixture, apply() builds the argument
 * list, steps onto the option word, looks up its handler by args.command and calls it on the
 * shared params. Status 0 means accepted and 1 refused, while a missing argument throws. params
 * keeps its values from one apply() to the next, so a test that needs a clean start calls SetUp()
 * again. The later tests build their own settings and call the constant, custom and benchmark
 * parsers.
 */
#include "app/command_options.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/bench_pi.h"
#include "app/command_args.h"
#include "app/compute_parameters.h"
#include "app/global_tables.h"
#include "runtime/console.h"
#include "runtime/utf8.h"
#include "runtime/exception.h"

namespace {

std::string esc(char color) { return std::string(Console::color_escape(color)); }

// Fresh default settings and the arguments positioned on one option word.
class CustomOption : public ::testing::Test {
protected:
    // The table-driven tests also call this directly between rows. It resets params alone, as
    // apply() replaces args on each call.
    void SetUp() override { params.init_defaults(); }

    // words[0] is the program name, so one next() lands on the option. The list is kept in the
    // member args so that a test can read args.index afterwards and see how many words the handler
    // took. at() throws for a word that has no handler, which fails the test.
    int32_t apply(const std::vector<std::string>& words) {
        args = CommandArgs(words);
        args.next();
        return custom_option_map.at(args.command)(params, args);
    }

    ComputeParameters params;
    CommandArgs args;
};

TEST_F(CustomOption, RefusedValuesReportTheSettersTextAndKeepTheOldValue) {
    struct Row {
        const char* option;
        const char* error;
    } rows[] = {
        {"-dec:2.5b", "# of digits is out of range"},  // a count has no fraction: reads 2
        {"-dec:99", "# of digits is out of range"},
        {"-dec:x", "# of digits is out of range"},
        {"-algorithm:7", "Invalid Algorithm"},
        {"-algorithm:4294967296", "Invalid Algorithm"},  // must not wrap onto algorithm 0
        {"-C:1", "Too few digits per file."},
        {"-M:16E", "Parameter out of range"},  // beyond 64 bits: would be reserved as a negative size
        {"-M:15E", "Parameter out of range"},
    };
    for (const Row& r : rows) {
        SetUp();
        // Read after the reset and before the call, since the default cap is not a fixed number
        // this test could spell out.
        const uint64_t memory_cap = params.memory_cap;
        Console::ScopedCapture cap;
        EXPECT_EQ(apply({"numbrook", r.option}), 1) << r.option;
        // Compared as a whole, colour changes and closing blank line included, so a second message
        // or a stray warning fails the row too.
        EXPECT_EQ(cap.text(), esc('w') + "Error: " + esc('Y') + r.error + esc('w') + "\n\n" + esc('w')) << r.option;
        // The expected values here are the defaults: a refused option must leave no partial change
        // behind.
        EXPECT_EQ(params.dec, 50000000u) << r.option;
        EXPECT_EQ(params.algorithm, 0) << r.option;
        EXPECT_EQ(params.digits_per_file, 0) << r.option;
        EXPECT_EQ(params.memory_cap, memory_cap) << r.option;
    }
}

// There is no reset between the steps, so each option is applied on top of the ones before it.
TEST_F(CustomOption, AcceptedValuesReachTheSettings) {
    EXPECT_EQ(apply({"numbrook", "-dec:1b"}), 0);
    EXPECT_EQ(params.dec, 1000000000u);
    EXPECT_EQ(apply({"numbrook", "-C:1000000"}), 0);
    EXPECT_EQ(params.digits_per_file, 1000000);
    // 0 is exempt from the lower limit that refuses "-C:1" above.
    EXPECT_EQ(apply({"numbrook", "-C:0"}), 0);
    EXPECT_EQ(params.digits_per_file, 0);
    EXPECT_EQ(apply({"numbrook", "-hex:0"}), 0);
    EXPECT_EQ(params.hex, 0u);
    EXPECT_EQ(apply({"numbrook", "-M:1.5G"}), 0);
    // Byte sizes may have a fraction and use powers of two: 1.5 * 2^30 = 1,610,612,736.
    EXPECT_EQ(params.memory_cap, 1610612736u);
    EXPECT_EQ(apply({"numbrook", "-algorithm:1"}), 0);
    EXPECT_EQ(params.algorithm, 1);
}

// A thread count outside 1 to 256 is moved to the nearer end and still returns 0. The number is
// read up to the first character that is not a digit, so "12abc" gives 12, while "abc" gives 0 and
// is raised to 1.
TEST_F(CustomOption, ThreadCountsAreClippedWithAWarning) {
    struct Row {
        const char* option;
        uint64_t threads;
        const char* warning;
    } rows[] = {
        {"-T:0", 1, "Warning: Clipping threads to 1."},
        {"-T", 1, "Warning: Clipping threads to 1."},
        {"-T:abc", 1, "Warning: Clipping threads to 1."},
        {"-T:1000", 256, "Warning: Clipping threads to 256."},
        {"-T:12abc", 12, nullptr},
        {"-T:256", 256, nullptr},
    };
    for (const Row& r : rows) {
        SetUp();
        Console::ScopedCapture cap;
        EXPECT_EQ(apply({"numbrook", r.option}), 0) << r.option;
        EXPECT_EQ(params.tds, r.threads) << r.option;
        if (r.warning) {
            EXPECT_NE(cap.text().find(r.warning), std::string::npos) << r.option << ": " << cap.text();
        } else {
            EXPECT_EQ(cap.text().find("Warning"), std::string::npos) << r.option;
        }
    }
}

TEST_F(CustomOption, ModeTakesOnlyTheLowerCaseWords) {
    Console::ScopedCapture cap;
    EXPECT_EQ(apply({"numbrook", "-mode:RAM"}), 1);
    // The message quotes the value after the colon, not the whole option word.
    EXPECT_NE(cap.text().find("Skipping unrecognized command: RAM\n"), std::string::npos);
    EXPECT_EQ(params.mode, 0);
    EXPECT_EQ(apply({"numbrook", "-mode:ram"}), 0);
    // Mode 0 is both the default and what "ram" selects, so it is the status and the message that
    // tell the two calls apart.
    EXPECT_EQ(params.mode, 0);
}

TEST_F(CustomOption, SwapTakesEveryRemainingArgumentAsAPath) {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/nb_swap_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    auto folder = [&](const std::string& name) {
        mkdir((root + "/" + name).c_str(), 0775);
        return root + "/" + name;
    };
    const std::string d1 = folder("d1"), d2 = folder("d2"), d3 = folder("d3");
    // A hex escape runs on for as long as hex digits follow. Each one here ends at another escape
    // or at a character outside 0-9 and a-f, which must stay so if the name is changed.
    const std::string other_language = folder("\xc3\xbcn\xc3\xaf \xe6\x95\xb0");  // "ünï 数": taken as typed, like "-o"
    struct Case {
        const char* what;
        std::vector<std::string> words;
        std::string error;  // empty: accepted
        std::size_t groups, paths_in_group0;
    };
    // One more than the limits of 8 and 64. Repeating one good folder is enough, as these rows are
    // about the count.
    const std::vector<std::string> nine(9, d1), sixty_five(65, d1);
    auto line = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // A relative path is reported with the working folder in front, so the expected text has to be
    // built at run time.
    const std::string here = std::filesystem::current_path().string();
    // With raid0 every path becomes a group of its own, so d1 and d2 give 2 groups of 1 path. With
    // raid3 all paths share one group, so three give 1 group of 3.
    const Case cases[] = {
        {"two RAID 0 paths", {"numbrook", "-swap:raid0", d1, d2}, "", 2, 1},
        {"RAID 3 of three", {"numbrook", "-swap:raid3", d1, d2, d3}, "", 1, 3},
        {"a folder named in another language", {"numbrook", "-swap:raid3", other_language, d2}, "", 1, 2},
        {"one RAID 3 path", {"numbrook", "-swap:raid3", d1},
         "RAID 3 needs at least two paths: one of them holds the parity.", 0, 0},
        {"mode in upper case", {"numbrook", "-swap:RAID0", d1, d2}, "Unrecognized mode", 0, 0},
        {"no mode", {"numbrook", "-swap", d1}, "Unrecognized mode", 0, 0},
        {"nine RAID 3 paths", line({"numbrook", "-swap:raid3"}, nine), "There is a limit of 8 paths for RAID3.", 0, 0},
        {"65 RAID 0 paths", line({"numbrook", "-swap:raid0"}, sixty_five), "There is a limit of 64 paths for RAID0.", 0, 0},
        {"an option after the paths is a path", {"numbrook", "-swap:raid0", d1, "-T:2"},
         "This path is not writable.\n" + here + "/-T:2: No such file or directory", 0, 0},
        {"a missing folder after a good one", {"numbrook", "-swap:raid3", d1, d2, root + "/missing"},
         "This path is not writable.\n" + root + "/missing: No such file or directory", 0, 0},
        {"a path the checkpoint cannot carry", {"numbrook", "-swap:raid0", d1 + "/a=b"},
         "A swap path may not contain '=', '*' or a line break.", 0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(params.set_mode(1), nullptr);  // the I/O buffers count in swap mode only
        Console::ScopedCapture cap;
        EXPECT_EQ(apply(c.words), c.error.empty() ? 0 : 1) << c.what;
        // The index must stand on the last word even after a refusal; otherwise a leftover path
        // would be read as the next option.
        EXPECT_EQ(args.index, c.words.size() - 1) << c.what << ": every argument is taken";
        if (!c.error.empty()) {
            EXPECT_EQ(cap.text(), esc('w') + "Error: " + esc('Y') + c.error + esc('w') + "\n\n" + esc('w')) << c.what;
            // Good paths that came before the bad one must not stay behind as half a
            // configuration.
            EXPECT_TRUE(params.swap_config.config.groups.empty()) << c.what;
            continue;
        }
        // An assertion that stops the test, because the lines below index groups[0].
        ASSERT_EQ(params.swap_config.config.groups.size(), c.groups) << c.what;
        EXPECT_EQ(params.swap_config.config.groups[0].paths.size(), c.paths_in_group0) << c.what;
        // words[2] is the first path typed, after the program name and the option.
        EXPECT_EQ(params.swap_config.config.groups[0].paths[0].Path, utf8_to_w(c.words[2] + "/nbs-00-0")) << c.what;
        EXPECT_EQ(params.swap_config.minIO_physical, params.minIO) << c.what;
        EXPECT_EQ(params.swap_config.minIO_logical, params.swap_config.config.logical_io_size(params.minIO)) << c.what;
        EXPECT_EQ(params.memIO, params.swap_config.buffer_total()) << c.what;
        EXPECT_FALSE(params.swap_config.ready) << c.what;
    }
    SetUp();
    // No path at all is a missing argument, which throws instead of returning 1.
    EXPECT_THROW(apply({"numbrook", "-swap:raid0"}), nmp::CommandLine::CommandLineException);
    std::filesystem::remove_all(root);
}

TEST_F(CustomOption, MinimumIoSizeTakesByteUnits) {
    EXPECT_EQ(apply({"numbrook", "-minIO:1M"}), 0);
    EXPECT_EQ(params.minIO, 1u << 20);
    EXPECT_EQ(params.swap_config.minIO_physical, 1u << 20);
    EXPECT_EQ(apply({"numbrook", "-minIO:1K"}), 0);
    EXPECT_EQ(params.minIO, 4096u);  // at least one page
}

TEST_F(CustomOption, OutputFolderIsTheWholeNextArgumentColonIncluded) {
    char pattern[] = "/tmp/nb_out:XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    EXPECT_EQ(apply({"numbrook", "-o", folder}), 0);
    // Only the start is compared, so whatever the setter adds after the folder is allowed.
    EXPECT_EQ(params.path.substr(0, folder.size()), a_to_w_direct(folder));
    EXPECT_EQ(args.index, 2u);
    rmdir(pattern);

    Console::ScopedCapture cap;
    EXPECT_EQ(apply({"numbrook", "-o", "/nonexistent/nb:dir"}), 1);
    EXPECT_NE(cap.text().find("Error: "), std::string::npos);
    EXPECT_NE(cap.text().find("Unable to write to path."), std::string::npos);

    // Caught by hand rather than with EXPECT_THROW so that the message can be compared as well.
    try {
        apply({"numbrook", "-o"});
        FAIL() << "-o without a folder did not throw";
    } catch (const nmp::CommandLine::CommandLineException& e) {
        EXPECT_STREQ(e.what(), "Expected more parameters.");
    }
}

// In the refused rows constant_id is 3, the default, which shows that the old constant stayed.
struct ConstantRow {
    const char* word;
    int32_t status;
    const char* output;  // a text the run prints; null: prints nothing
    int32_t constant_id;
};

TEST(ConstantArgument, RefusedConstantsEndTheCommand) {
    const ConstantRow rows[] = {
        {"log:1", 1, "Parameter out of range", 3},
        {"log:2147483648", 1, "Parameter out of range", 3},
        {"arccoth:1", 1, "Parameter out of range", 3},
        {"sqrt:4", 1, "This is a perfect square.", 3},
        {"sqrt", 1, "This is a perfect square.", 3},  // no parameter reads 0
        {"brent", 1, "Invalid constant, or not yet implemented.", 3},
        {"tau", 1, "Skipping unrecognized command: tau\n", 3},
        {"Pi:3", 1, "Skipping unrecognized command: Pi:3\n", 3},
        {"e", 0, nullptr, 2},
        {"log:2", 0, nullptr, 5},
        {"sqrt:2", 0, nullptr, 0},
        {"zeta(3)", 0, nullptr, 6},
    };
    for (const ConstantRow& r : rows) {
        ComputeParameters params;
        params.init_defaults();
        // The list still stands on the program name: parse_constant_argument moves to the
        // constant's word itself, unlike the handlers that apply() calls.
        CommandArgs args({"numbrook", r.word});
        Console::ScopedCapture cap;
        EXPECT_EQ(parse_constant_argument(params, args), r.status) << r.word;
        if (r.output) {
            EXPECT_NE(cap.text().find(r.output), std::string::npos) << r.word << ": " << cap.text();
        } else {
            EXPECT_EQ(cap.text().find("Error"), std::string::npos) << r.word << ": " << cap.text();
        }
        EXPECT_EQ(params.constant_id, r.constant_id) << r.word;
    }
}

// The lines put the fault in different places: the constant, an option's value, an unknown option,
// and an option that follows a good one.
TEST(CustomArguments, AnyRefusalStopsBeforeTheComputation) {
    const std::vector<std::vector<std::string>> lines = {
        {"numbrook", "custom", "log:1", "-dec:1M"},
        {"numbrook", "custom", "pi", "-dec:2.5b"},
        {"numbrook", "custom", "pi", "-bogus"},
        {"numbrook", "custom", "pi", "-T:2", "-mode:RAM"},
        {"numbrook", "custom", "pi", "-dec:1M", "-swap:RAID0", "/tmp"},
    };
    for (const auto& line : lines) {
        ComputeParameters params;
        params.init_defaults();
        CommandArgs args(line);
        // Moves onto "custom"; the parser goes on from there to the constant.
        args.next();
        Console::ScopedCapture cap;
        EXPECT_EQ(parse_custom_arguments(params, args), 1) << line.back();
        // The driver prints its header first of all; nothing of it may appear.
        EXPECT_EQ(cap.text().find("Constant:"), std::string::npos) << line.back();
    }
}

// One settings object takes all five words, so the second size has to replace the first. Here 1000
// stays 1000 and 0 stays 0, where the custom "-T" would clip them to 256 and 1.
TEST(BenchOptions, LaterSizeWinsAndThreadsAreTakenUnclipped) {
    BenchSettings settings;
    CommandArgs args({"numbrook", "1M", "25m", "-T:0", "-T:1000", "-T:x"});
    const uint64_t expected_threads[] = {0, 1000, 0};
    const BenchSize* expected_size[] = {&bench_sizes_binary[0], &bench_sizes_decimal[0]};
    for (int i = 0; i < 5; ++i) {
        args.next();
        EXPECT_EQ(bench_option_map.at(args.command)(settings, args), 0) << args.current();
        if (i < 2) {
            // size points into one of the two tables, so the addresses are compared: "1M" picks
            // the first binary entry and "25m" the first decimal one.
            EXPECT_EQ(settings.size, expected_size[i]) << args.current();
        } else {
            EXPECT_EQ(settings.threads, expected_threads[i - 2]) << args.current();
        }
    }
}

}  // namespace

