// A resume that fails after it has loaded saved numbers: a record of a stopped swap-mode run removed, emptied, or
// replaced by a folder, a named pipe or a link to a device. The start-up resume ends with status 1, names the record's file,
// its folder and the reason, keeps every file, and once the record is back resumes to the end. The error
// unwinds through the resume to the program's top: under the sanitizer build, a checkpoint outliving the
// swap space its numbers were reopened through touches freed memory here and the child does not end with 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "app/resume.h"
#include "app/test/support/swap_runs.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/text_format.h"
#include "storage/test/support/checkpoint_units.h"
#include "storage/test/support/path_kinds.h"

namespace {

using swap_runs::Case;
using swap_runs::InFolder;

const Case kPi{"pi", 3, 0, 0, 40000, 0};
const char* kFile = "numbrook Checkpoint File.txt";

// The record files a checkpoint names, in the order a resume loads them.
std::vector<std::string> records_named(const std::string& bytes) {
    const std::wstring text = checkpoint_units::from_bytes(bytes);
    std::vector<std::string> names;
    for (std::size_t at = text.find(L"\r\nnbr_checkpoint"); at != std::wstring::npos;
         at = text.find(L"\r\nnbr_checkpoint", at + 2)) {
        const std::size_t end = text.find(L"\r\n", at + 2);
        std::string name;
        for (wchar_t c : text.substr(at + 2, end - at - 2)) name += char(c);
        names.push_back(name);
    }
    return names;
}

std::string regex_escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// The start-up resume in a child, ended as the program's top ends an error that reaches it.
void resume_at_top() {
    console_on_stderr();
    static Console::ScriptedInput enter(std::string("\n"));
    Console::set_input(&enter);
    try {
        resume_from_checkpoint();
    } catch (const nm_exception& e) {
        if (!e.reported) e.print();
        std::exit(1);
    }
    std::exit(0);
}

struct Row {
    std::string what;
    int (*make)(const char* path);  // 0 when made; null: nothing in the record's place
    std::string refusal;
};

// The record removed, then replaced by an empty file and by each thing that is no regular file.
std::vector<Row> rows(uint64_t saved_bytes) {
    std::vector<Row> all = {
        {"nothing", nullptr, "No such file or directory"},
        {"an empty file", [](const char* p) { const int fd = creat(p, 0600); return fd < 0 ? -1 : close(fd); },
         "it is 0 bytes long, not the " + format_u64_grouped(saved_bytes) + " bytes it was saved with"},
    };
    for (const PathKind& kind : kNotRegularFiles) all.push_back({kind.what, kind.make, kind.refusal});
    return all;
}

}  // namespace

using ResumeFailureDeathTest = WorkDirTest;

TEST_F(ResumeFailureDeathTest, RecordMissingAfterOthersLoadedEndsWithStatusOneNamingItAndKeepsEveryFile) {
    InFolder in("stopped");
    // The first write that keeps two records or more: the last one named fails after another was loaded.
    std::vector<std::string> names;
    for (uint64_t n = 1; n <= 12 && names.size() < 2; n++) {
        swap_runs::run_stopped_at(kPi, n);
        names = records_named(swap_runs::file_bytes(kFile));
    }
    ASSERT_GE(names.size(), 2u) << "no checkpoint of the first writes keeps two records";
    const std::string folder = in.path + "/d1/nbs-01-0";
    const std::string path = folder + "/" + names.back();
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    const std::vector<std::string> d0 = swap_runs::files_below(in.path + "/d0");
    const std::string checkpoint = swap_runs::file_bytes(kFile);

    for (const Row& row : rows(uint64_t(st.st_size))) {
        ASSERT_EQ(std::rename(path.c_str(), "aside.nsf"), 0);
        if (row.make != nullptr) {
            ASSERT_EQ(row.make(path.c_str()), 0) << row.what;
        }
        const std::vector<std::string> d1 = swap_runs::files_below(in.path + "/d1");
        EXPECT_EXIT(resume_at_top(), testing::ExitedWithCode(1),
                    "cannot be opened: the file " + regex_escaped(names.back()) + " in the folder " +
                        regex_escaped(folder) + ": " + row.refusal + "\\.")
            << row.what;
        EXPECT_EQ(swap_runs::file_bytes(kFile), checkpoint) << row.what;
        EXPECT_EQ(swap_runs::files_below(in.path + "/d0"), d0) << row.what;
        EXPECT_EQ(swap_runs::files_below(in.path + "/d1"), d1) << row.what;
        std::remove(path.c_str());
        ASSERT_EQ(std::rename("aside.nsf", path.c_str()), 0);
    }

    // Put back, the same checkpoint resumes to its end and leaves nothing.
    swap_runs::resume_in_child("the record put back");
    EXPECT_FALSE(swap_runs::exists(kFile));
    EXPECT_TRUE(swap_runs::files_below(in.path + "/d0").empty());
    EXPECT_TRUE(swap_runs::files_below(in.path + "/d1").empty());
}
