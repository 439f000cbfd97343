#include "app/command_options.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/bench_pi.h"
#include "app/command_args.h"
#include "app/compute_parameters.h"
#include "app/global_tables.h"
#include "runtime/console.h"
#include "runtime/exception.h"

namespace {

std::string esc(char color) { return std::string(Console::color_escape(color)); }

// Fresh default settings and the arguments positioned on one option word.
class CustomOption : public ::testing::Test {
protected:
    void SetUp() override { params.init_defaults(); }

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
    };
    for (const Row& r : rows) {
        SetUp();
        Console::ScopedCapture cap;
        EXPECT_EQ(apply({"numbrook", r.option}), 1) << r.option;
        EXPECT_EQ(cap.text(), esc('w') + "Error: " + esc('Y') + r.error + esc('w') + "\n\n" + esc('w')) << r.option;
        EXPECT_EQ(params.dec, 50000000u) << r.option;
        EXPECT_EQ(params.algorithm, 0) << r.option;
        EXPECT_EQ(params.digits_per_file, 0) << r.option;
    }
}

TEST_F(CustomOption, AcceptedValuesReachTheSettings) {
    EXPECT_EQ(apply({"numbrook", "-dec:1b"}), 0);
    EXPECT_EQ(params.dec, 1000000000u);
    EXPECT_EQ(apply({"numbrook", "-C:1000000"}), 0);
    EXPECT_EQ(params.digits_per_file, 1000000);
    EXPECT_EQ(apply({"numbrook", "-C:0"}), 0);
    EXPECT_EQ(params.digits_per_file, 0);
    EXPECT_EQ(apply({"numbrook", "-hex:0"}), 0);
    EXPECT_EQ(params.hex, 0u);
    EXPECT_EQ(apply({"numbrook", "-M:1.5G"}), 0);
    EXPECT_EQ(params.memory_cap, 1610612736u);
    EXPECT_EQ(apply({"numbrook", "-algorithm:1"}), 0);
    EXPECT_EQ(params.algorithm, 1);
}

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
    EXPECT_NE(cap.text().find("Skipping unrecognized command: RAM\n"), std::string::npos);
    EXPECT_EQ(params.mode, 0);
    EXPECT_EQ(apply({"numbrook", "-mode:ram"}), 0);
    EXPECT_EQ(params.mode, 0);
}

TEST_F(CustomOption, SwapOptionsSayTheyAreNotAvailable) {
    for (const char* option : {"-swap:raid0", "-minIO:1M"}) {
        Console::ScopedCapture cap;
        EXPECT_EQ(apply({"numbrook", option, "/tmp"}), 1) << option;
        EXPECT_NE(cap.text().find("is not available in this build."), std::string::npos) << option;
    }
}

TEST_F(CustomOption, OutputFolderIsTheWholeNextArgumentColonIncluded) {
    char pattern[] = "/tmp/nb_out:XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    EXPECT_EQ(apply({"numbrook", "-o", folder}), 0);
    EXPECT_EQ(params.path.substr(0, folder.size()), a_to_w_direct(folder));
    EXPECT_EQ(args.index, 2u);
    rmdir(pattern);

    Console::ScopedCapture cap;
    EXPECT_EQ(apply({"numbrook", "-o", "/nonexistent/nb:dir"}), 1);
    EXPECT_NE(cap.text().find("Error: "), std::string::npos);
    EXPECT_NE(cap.text().find("Unable to write to path."), std::string::npos);

    try {
        apply({"numbrook", "-o"});
        FAIL() << "-o without a folder did not throw";
    } catch (const nmp::CommandLine::CommandLineException& e) {
        EXPECT_STREQ(e.what(), "Expected more parameters.");
    }
}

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

TEST(CustomArguments, AnyRefusalStopsBeforeTheComputation) {
    const std::vector<std::vector<std::string>> lines = {
        {"numbrook", "custom", "log:1", "-dec:1M"},
        {"numbrook", "custom", "pi", "-dec:2.5b"},
        {"numbrook", "custom", "pi", "-bogus"},
        {"numbrook", "custom", "pi", "-T:2", "-mode:RAM"},
        {"numbrook", "custom", "pi", "-dec:1M", "-swap:raid0", "/tmp"},
    };
    for (const auto& line : lines) {
        ComputeParameters params;
        params.init_defaults();
        CommandArgs args(line);
        args.next();
        Console::ScopedCapture cap;
        EXPECT_EQ(parse_custom_arguments(params, args), 1) << line.back();
        // The driver prints its header first of all; nothing of it may appear.
        EXPECT_EQ(cap.text().find("Constant:"), std::string::npos) << line.back();
    }
}

TEST(BenchOptions, LaterSizeWinsAndThreadsAreTakenUnclipped) {
    BenchSettings settings;
    CommandArgs args({"numbrook", "1M", "25m", "-T:0", "-T:1000", "-T:x"});
    const uint64_t expected_threads[] = {0, 1000, 0};
    const BenchSize* expected_size[] = {&bench_sizes_binary[0], &bench_sizes_decimal[0]};
    for (int i = 0; i < 5; ++i) {
        args.next();
        EXPECT_EQ(bench_option_map.at(args.command)(settings, args), 0) << args.current();
        if (i < 2) {
            EXPECT_EQ(settings.size, expected_size[i]) << args.current();
        } else {
            EXPECT_EQ(settings.threads, expected_threads[i - 2]) << args.current();
        }
    }
}

}  // namespace

