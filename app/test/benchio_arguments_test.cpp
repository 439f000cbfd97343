// The "benchio" command's words: what each option leaves in the settings, and arguments that end the
// command with status 1 before anything is measured (no pass printed, no test file made). Every row
// starts with "-M:64M", so a parser that ran the analysis by mistake would not take most of the memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/command_args.h"
#include "app/command_dispatch.h"
#include "app/command_options.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/test_support/console_text.h"
#include "runtime/test_support/work_dir.h"
#include "testers/io_bench.h"

namespace {

using nb::test::without_escapes;

constexpr uint64_t kMiB = 1048576;

struct Parsed {
    int32_t status = 0;
    std::unique_ptr<IOBenchSettings> settings = std::make_unique<IOBenchSettings>();
    std::string text;
};

// Parses the words after "benchio"; the words end with one it does not know, so nothing runs.
Parsed parse(std::vector<std::string> words) {
    words.insert(words.begin(), {"numbrook", "benchio", "-M:64M"});
    words.push_back("-stop");
    CommandArgs args(words);
    args.next();
    Parsed p;
    p.settings->init_defaults();
    Console::ScopedCapture cap;
    p.status = parse_benchio_arguments(*p.settings, args);
    p.text = without_escapes(cap.text());
    return p;
}

TEST(BenchioArguments, OptionsApplyInOrderBeforeAnUnknownWordStopsTheCommand) {
    const struct Row {
        std::vector<std::string> words;
        uint64_t memory, file_size, threads, min_io;
    } rows[] = {
        {{}, 64 * kMiB, 512 * kMiB, 0, 262144},
        {{"-M:1.5G"}, 1610612736, 8 * uint64_t(1610612736), 0, 262144},
        {{"-M:7E"}, uint64_t(7) << 60, ~uint64_t(0), 0, 262144},  // the largest size "custom" accepts too
        {{"-M:100", "-M:2G"}, 2048 * kMiB, 16384 * kMiB, 0, 262144},
        {{"-T:0"}, 64 * kMiB, 512 * kMiB, 1, 262144},
        {{"-T:x"}, 64 * kMiB, 512 * kMiB, 1, 262144},
        {{"-T"}, 64 * kMiB, 512 * kMiB, 1, 262144},
        {{"-T:1000"}, 64 * kMiB, 512 * kMiB, 256, 262144},
        {{"-T:7x", "-T:3"}, 64 * kMiB, 512 * kMiB, 3, 262144},
        {{"-minIO:0"}, 64 * kMiB, 512 * kMiB, 0, 4096},
        {{"-minIO:100"}, 64 * kMiB, 512 * kMiB, 0, 4096},
        {{"-minIO:1M"}, 64 * kMiB, 512 * kMiB, 0, kMiB},
    };
    for (const Row& r : rows) {
        const std::string name = r.words.empty() ? "-M:64M" : r.words[0];
        Parsed p = parse(r.words);
        EXPECT_EQ(p.status, 1) << name;
        EXPECT_EQ(p.text, "Skipping unrecognized command: -stop\n") << name;
        EXPECT_EQ(p.settings->memory, r.memory) << name;
        EXPECT_EQ(p.settings->file_size, r.file_size) << name;
        if (r.threads) {
            EXPECT_EQ(p.settings->threads, r.threads) << name;
        }
        EXPECT_EQ(p.settings->minIO, r.min_io) << name;
    }
}

class BenchioCommand : public WorkDirTest {};

// Through the command handler, in an empty working folder (the default swap path).
TEST_F(BenchioCommand, BadArgumentsEndWithStatusOneBeforeAnythingIsMeasured) {
    std::filesystem::create_directory(dir + "/d0");
    const std::string here = std::filesystem::current_path().string();
    const struct Row {
        std::vector<std::string> words;
        std::string message;  // empty: any
    } rows[] = {
        {{"-x"}, "Skipping unrecognized command: -x\n"},
        {{"-T:2", "-m:1G"}, "Skipping unrecognized command: -m:1G\n"},
        {{"M:1G"}, "Skipping unrecognized command: M:1G\n"},
        {{"-minIO:4K", "-M"}, ""},  // "-M" is known: the next word is not
        {{"-swap:raid5", "d0"}, "Unrecognized mode\n"},
        {{"-swap:RAID0", "d0"}, "Unrecognized mode\n"},
        {{"-swap:raid0", "d0", "/proc/no-such-folder"},
         "\nThis path is not writable.\n/proc/no-such-folder: No such file or directory\n"},
        {{"-swap:raid0", "d0", "missing"}, "\nThis path is not writable.\n" + here + "/missing: No such file or directory\n"},
        {{"-swap:raid0"}, "Expected more parameters."},
        // Beyond the memory any run counts with: refused as "custom" refuses it, before the default path.
        {{"-M:8E"}, "Error: Parameter out of range\n"},
        {{"-M:16E"}, "Error: Parameter out of range\n"},
    };
    for (const Row& r : rows) {
        std::vector<std::string> words = {"numbrook", "benchio", "-M:64M"};
        words.insert(words.end(), r.words.begin(), r.words.end());
        if (r.words.back() == "-M") words.push_back("-y");
        CommandArgs args(words);
        args.next();
        Console::ScopedCapture cap;
        int32_t status = 0;
        try {
            status = command_benchio(args);
        } catch (const nmp::CommandLine::CommandLineException& e) {
            status = 1;  // reported at the top
            Console::print(e.what());
        }
        const std::string out = without_escapes(cap.text());
        EXPECT_EQ(status, 1) << r.words[0];
        if (!r.message.empty()) {
            EXPECT_NE(out.find(r.message), std::string::npos) << r.words[0] << "\n" << out;
        }
        EXPECT_EQ(out.find("Sequential"), std::string::npos) << r.words[0];
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            EXPECT_TRUE(e.is_directory()) << r.words[0] << ": " << e.path();
        EXPECT_FALSE(std::filesystem::exists(dir + "/nbs-00-0")) << r.words[0];
    }
}

}  // namespace
