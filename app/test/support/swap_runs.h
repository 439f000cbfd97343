#pragma once
// Small swap-mode computations run in the test process: settings for a constant on a RAID 0 group of
// two folders with a work buffer small enough to send the large products out of core, a fresh run, a
// run stopped right after its N-th checkpoint write (in a forked child, as if killed there), and the
// resume of what such a stop left behind.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/compute_parameters.h"
#include "app/custom_menu.h"
#include "app/resume.h"
#include "constants/constant_registry.h"
#include "runtime/console.h"
#include "runtime/test_support/work_dir.h"
#include "storage/checkpoint.h"

namespace swap_runs {

struct Case {
    const char* name;     // folder of the case and label of failures
    int32_t constant_id;  // factory id
    uint64_t param;
    int32_t algorithm;
    uint64_t dec;
    uint64_t work_bytes;  // ML of the swap-mode run; 0: the least the estimate allows
};

inline std::string file_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

// Regular files anywhere below a folder.
inline std::vector<std::string> files_below(const std::string& folder) {
    std::vector<std::string> found;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return found;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            for (const std::string& f : files_below(path)) found.push_back(f);
        } else {
            found.push_back(path);
        }
    }
    closedir(d);
    return found;
}

// The working directory of a test step; the previous one comes back at the end of the scope.
class InFolder {
public:
    explicit InFolder(const std::string& folder) {
        char buffer[4096];
        saved_ = getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
        mkdir(folder.c_str(), 0775);
        if (chdir(folder.c_str()) != 0) ADD_FAILURE() << "chdir " << folder;
        char here[4096];
        path = getcwd(here, sizeof here) != nullptr ? here : folder;
    }
    ~InFolder() {
        if (chdir(saved_.c_str()) != 0) ADD_FAILURE() << "chdir back";
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    std::string path;  // absolute

private:
    std::string saved_;
};

// Settings of the case in the working directory; swap mode on folders d0 and d1 there unless `ram`.
inline void settings(ComputeParameters& params, const Case& c, bool ram) {
    params.init_defaults();
    ASSERT_EQ(params.set_constant(c.constant_id, c.param), nullptr);
    ASSERT_EQ(params.set_algorithm(c.algorithm), nullptr);
    ASSERT_EQ(params.set_dec(c.dec), nullptr);
    ASSERT_EQ(params.option_T("2"), 0);
    if (ram) return;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    std::vector<std::wstring> paths;
    for (const char* d : {"/d0", "/d1"}) {
        const std::string folder = std::string(here) + d;
        mkdir(folder.c_str(), 0775);
        paths.push_back(a_to_w_direct(folder));
    }
    ASSERT_EQ(configure_swap_mode(params.swap_config.config, "raid0", paths), nullptr);
    apply_swap_configuration(params);
    // Below the digits the settings allow in swap mode: set directly, as a checkpoint could hold them.
    params.mode = 1;
    ASSERT_EQ(params.update_memory(), nullptr);
    uint64_t least = 0, disk = 0;
    ASSERT_TRUE(params.constant->get_memory_S(uint32_t(c.algorithm), params.p, params.dec, 0,
                                              params.swap_config.minIO_logical, params.tds, &least, &disk));
    params.ML = c.work_bytes != 0 ? c.work_bytes : least;
}

// A whole run of the case in the working directory, its console output swallowed. Returns the peak
// of swap bytes in use and the precision in words.
struct Figures {
    uint64_t peak_bytes = 0;
    uint64_t p = 0;
};
inline Figures run(const Case& c, bool ram) {
    ComputeParameters params;
    settings(params, c, ram);
    Console::ScopedCapture quiet;
    params.run(nullptr, nullptr);
    return {params.swap_config.peak_bytes, params.p};
}

// Runs in a forked child (a gtest death test) that must end with `status`. Computations of death tests
// run only in children: the parent never starts the worker threads that a fork would leave behind.
#define SWAP_RUNS_IN_CHILD(status, label, ...)                     \
    EXPECT_EXIT(                                                   \
        {                                                          \
            console_on_stderr();                                   \
            __VA_ARGS__;                                           \
            std::exit(0);                                          \
        },                                                         \
        ::testing::ExitedWithCode(status), "")                     \
        << label

// A fresh run stopped right after its n-th checkpoint write, as if killed there.
inline void run_stopped_at(const Case& c, uint64_t n) {
    SWAP_RUNS_IN_CHILD(kTestStopStatus, c.name << " stopped at write " << n, {
        set_test_stop_after_write(n);
        ComputeParameters params;
        settings(params, c, false);
        params.run(nullptr, nullptr);
    });
}

// A whole fresh run in a child; its number of checkpoint writes comes back through a file.
inline uint64_t run_counting_writes(const Case& c) {
    SWAP_RUNS_IN_CHILD(0, c.name << " whole run", {
        set_test_stop_after_write(0);
        ComputeParameters params;
        settings(params, c, false);
        params.run(nullptr, nullptr);
        std::ofstream("writes.count") << checkpoint_writes_so_far();
    });
    uint64_t writes = 0;
    std::ifstream("writes.count") >> writes;
    std::remove("writes.count");
    return writes;
}

// The start-up resume of the checkpoint in the working directory, ENTER given, in a child; status 0
// when it resumed and finished.
inline void resume_in_child(const std::string& label) {
    SWAP_RUNS_IN_CHILD(0, label, {
        static Console::ScriptedInput enter(std::string("\n"));
        Console::set_input(&enter);
        if (!resume_from_checkpoint()) std::exit(2);
    });
}

// The same resume refused: status 1 and `message` (a regular expression) on the console.
inline void resume_refused(const std::string& label, const std::string& message) {
    EXPECT_EXIT(
        {
            console_on_stderr();
            static Console::ScriptedInput enter(std::string("\n"));
            Console::set_input(&enter);
            resume_from_checkpoint();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), message)
        << label;
}

}  // namespace swap_runs
