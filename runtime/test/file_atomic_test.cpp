// Checked, atomic output files: nothing under the final name before the commit, every failure an
// error with the path and the system's reason, nothing left behind by an error or a signal.
#include "runtime/file_atomic.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/exit_signals.h"
#include "runtime/file.h"
#include "runtime/test_fault.h"
#include "runtime/test_support/entries_in_the_way.h"
#include "runtime/test_support/work_dir.h"
#include "runtime/utf8.h"

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/nb_atomic_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        set_file_layer(nullptr);
        fs::remove_all(dir);
    }
    std::wstring wat(const std::string& name) const { return utf8_to_w((dir / name).string()); }
    // Everything in the folder, to show that an error leaves no temporary file either.
    std::size_t entries() const { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); }
    fs::path dir;
};

// Files may grow to `limit` bytes only: writes beyond it fail with EFBIG, as a full disk fails them
// with ENOSPC, whatever the file system and without privileges.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = saved_;
        r.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(AtomicFileTest, AppearsUnderItsFinalNameOnlyAtTheCommit) {
    AtomicFile f;
    f.create(wat("digits.txt"));
    f.write("3.14159", 7);
    f.complete();
    EXPECT_FALSE(fs::exists(dir / "digits.txt"));
    const fs::path temp = w_to_utf8(f.temp_path());
    EXPECT_EQ(temp.parent_path(), dir);  // same folder: the rename stays on one file system
    EXPECT_EQ(read_all(temp), "3.14159");
    f.commit();
    EXPECT_EQ(read_all(dir / "digits.txt"), "3.14159");
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(f.pending());
}

TEST_F(AtomicFileTest, AnUncommittedFileIsDroppedAndAnEarlierFileKept) {
    std::ofstream(dir / "digits.txt") << "complete digits of an earlier run";
    {
        AtomicFile f;
        f.create(wat("digits.txt"));
        f.write("3.1", 3);
    }
    EXPECT_EQ(read_all(dir / "digits.txt"), "complete digits of an earlier run");
    EXPECT_EQ(entries(), 1u);
}

// Seeking back patches what is already written, before the commit.
TEST_F(AtomicFileTest, SeekPatchesEarlierBytes) {
    AtomicFile f;
    f.create(wat("n.nbd"));
    f.write("Total: 00\r\n", 11);
    f.seek(7);
    f.write("42", 2);
    f.commit();
    EXPECT_EQ(read_all(dir / "n.nbd"), "Total: 42\r\n");
}

struct WriteFailure {
    const char* name;
    uint64_t bytes;      // written in one call
    bool fails_in_write; // false: the write is buffered and the failure shows when completing
};

// A full disk is one of these: every step is checked, whichever one meets it.
TEST_F(AtomicFileTest, AFailedWriteOrFlushIsAnErrorWithThePathAndTheReason) {
    const WriteFailure cases[] = {
        {"one large write past the limit", 1 << 20, true},
        {"a small buffered tail, lost at the flush", 100, false},
    };
    for (const WriteFailure& c : cases) {
        const std::string data(c.bytes, '7');
        AtomicFile f;
        bool failed = false;
        {
            FileSizeLimit limit(64);
            f.create(wat("digits.txt"));
            try {
                f.write(data.data(), data.size());
                EXPECT_FALSE(c.fails_in_write) << c.name;
                f.commit();
            } catch (const nm_exception& e) {
                failed = true;
                EXPECT_EQ(e.code, EFBIG) << c.name;
                EXPECT_STREQ(e.message, "Error writing to file.") << c.name;
                EXPECT_EQ(e.text, std::strerror(EFBIG)) << c.name;
                EXPECT_EQ(e.wtext, wat("digits.txt")) << c.name;
            }
        }
        EXPECT_TRUE(failed) << c.name;
        EXPECT_FALSE(f.pending()) << c.name;
        EXPECT_EQ(entries(), 0u) << c.name;
    }
}

// The seam's failures of a write, of the file's sync and of its folder's sync: each is the error of that
// step, named by the final path, and the temporary file goes with the error (a folder sync fails after the
// rename: the new file is then in place).
TEST_F(AtomicFileTest, InjectedFailuresOfEachStepAreItsErrorWithTheReason) {
    struct Step {
        const char* spec;
        const char* message;
        int err;
        bool in_place;
    };
    const Step steps[] = {
        {"write@.tmp:1:ENOSPC", "Error writing to file.", ENOSPC, false},
        {"fdatasync@.tmp:1", "Error writing to file.", EIO, false},
        {"rename@digits.txt:1:EROFS", "Unable to rename file.", EROFS, false},
        {"fsync:1", "Unable to sync folder.", EIO, true},
    };
    for (const Step& step : steps) {
        set_test_faults(step.spec);
        AtomicFile f;
        f.create(wat("digits.txt"));
        try {
            f.write("3.14", 4);
            f.commit_durable();
            ADD_FAILURE() << step.spec << ": no error";
        } catch (const nm_exception& e) {
            EXPECT_EQ(e.code, step.err) << step.spec;
            EXPECT_STREQ(e.message, step.message) << step.spec;
            EXPECT_EQ(e.text, std::strerror(step.err)) << step.spec;
            EXPECT_EQ(e.wtext, wat("digits.txt")) << step.spec;
        }
        set_test_faults("");
        EXPECT_FALSE(f.pending()) << step.spec;
        EXPECT_EQ(entries(), step.in_place ? 1u : 0u) << step.spec;
        EXPECT_EQ(read_all(dir / "digits.txt"), step.in_place ? "3.14" : "") << step.spec;
        fs::remove(dir / "digits.txt");
    }
}

// A result folder's sync (sync_result_folder): the folder as given, the working folder by its path (a
// rule on that path reaches it); a failure is "Unable to sync folder." naming the folder absolutely with
// the reason, and the second line on the checkpoint only while one is kept.
class ResultFolderSync : public WorkDirTest {};

TEST_F(ResultFolderSync, AFailureNamesTheFolderAndTheReasonAndAKeptCheckpoint) {
    ASSERT_TRUE(fs::create_directory("out"));
    const std::string here = working_folder_path();
    const std::string kept_line =
        "\nThe checkpoint is kept: start the program again in this folder to resume and write the result again.";
    struct Case {
        std::string folder;
        std::string rule;  // "": the system's own failure
        bool kept;
        int err;  // 0: synced
        std::string text;
    };
    const Case cases[] = {
        {"", "fsync@" + here + ":1", false, EIO, here + ": Input/output error"},
        {".", "fsync@" + here + ":1", true, EIO, here + ": Input/output error" + kept_line},
        {"out/", "fsync@out:1:EROFS", true, EROFS, here + "/out: Read-only file system" + kept_line},
        {here + "/out", "fsync@out:1", false, EIO, here + "/out: Input/output error"},
        {"missing", "", true, ENOENT, here + "/missing: No such file or directory" + kept_line},
        {"out", "fsync@other:1", true, 0, ""},
    };
    for (const Case& c : cases) {
        const std::string label = "'" + c.folder + "' " + c.rule;
        set_test_faults(c.rule);
        set_checkpoint_kept(c.kept);
        try {
            sync_result_folder(utf8_to_w(c.folder));
            EXPECT_EQ(c.err, 0) << label << ": no error";
        } catch (const nm_exception& e) {
            EXPECT_EQ(e.code, c.err) << label;
            EXPECT_STREQ(e.message, "Unable to sync folder.") << label;
            EXPECT_EQ(e.text, c.text) << label;
            EXPECT_TRUE(e.wtext.empty()) << label << ": the text names the folder";
        }
        set_checkpoint_kept(false);
        set_test_faults("");
    }
}

class FailingRename : public FileLayer {
public:
    std::FILE* open(const std::string& path, const char* mode) override { return std::fopen(path.c_str(), mode); }
    int rename(const std::string&, const std::string&) override {
        errno = EXDEV;
        return -1;
    }
};

TEST_F(AtomicFileTest, FailedCreateAndRenameLeaveNothing) {
    AtomicFile missing;
    try {
        missing.create(wat("no such folder/digits.txt"));
        FAIL() << "created in a missing folder";
    } catch (const FileException& e) {
        EXPECT_EQ(e.code, ENOENT);
        EXPECT_EQ(e.text, std::strerror(ENOENT));
        EXPECT_EQ(e.path, wat("no such folder/digits.txt"));
    }
    EXPECT_FALSE(missing.pending());

    FailingRename layer;
    set_file_layer(&layer);
    AtomicFile f;
    f.create(wat("digits.txt"));
    f.write("3.1", 3);
    try {
        f.commit();
        FAIL() << "the rename cannot succeed";
    } catch (const nm_exception& e) {
        EXPECT_EQ(e.code, EXDEV);
        EXPECT_STREQ(e.message, "Unable to rename file.");
    }
    EXPECT_EQ(entries(), 0u);
}

// Paths are the user's bytes: a folder named in another script, or with bytes that are no UTF-8 at all.
TEST_F(AtomicFileTest, NonAsciiNamesArriveUnchanged) {
    for (const std::string name : {"d\xc3\xadgitos \xe5\x86\x86.txt", "raw\xff\xfe.txt"}) {
        AtomicFile f;
        f.create(utf8_to_w((dir / name).string()));
        f.write("1", 1);
        f.commit();
        EXPECT_EQ(read_all(dir / name), "1") << name;
    }
}

TEST_F(AtomicFileTest, MovedFilesStayPendingOnce) {
    AtomicFile a;
    a.create(wat("a.txt"));
    a.write("a", 1);
    AtomicFile b = std::move(a);
    EXPECT_FALSE(a.pending());
    EXPECT_TRUE(b.pending());
    b.commit();
    EXPECT_EQ(read_all(dir / "a.txt"), "a");
}

// The temporary names are predictable, and anything may stand there. A file an earlier run left is
// replaced; anything else (a link, a named pipe, a socket, a folder) is refused by its kind and left as it
// was: nothing is written through a link, no pipe is waited on or written into. A reader holds a pipe open,
// so that a create that opens it fails the row instead of hanging the test. The checkpoint's "(new)" file
// and the owner record's "<name>.<pid>.tmp" are both such names.
TEST_F(AtomicFileTest, OnlyAnEarlierRunsFileAtTheTemporaryNameIsReplaced) {
    const std::wstring final_path = wat("Checkpoint.txt");
    for (const std::wstring& temp_path : {wat("Checkpoint (new).txt"), AtomicFile::temporary_name(final_path)}) {
        const std::string temp = w_to_utf8(temp_path);
        std::ofstream(temp) << "stale bytes of a killed run";
        {
            AtomicFile f;
            f.create(final_path, temp_path);
            f.write("the new text", 12);
            f.commit();
        }
        EXPECT_EQ(read_all(dir / "Checkpoint.txt"), "the new text") << temp;
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp))) << temp;

        const std::string victim = (dir / "victim.txt").string();
        for (const EntryInTheWayRow& row : kEntriesInTheWay) {
            std::ofstream(victim) << "not the program's";
            ASSERT_EQ(row.make(temp.c_str(), victim.c_str()), 0) << row.what;
            const std::string before = entry_state(temp);
            const int reader = fs::is_fifo(fs::symlink_status(temp)) ? ::open(temp.c_str(), O_RDONLY | O_NONBLOCK) : -1;
            AtomicFile f;
            try {
                f.create(final_path, temp_path);
                f.write("other text", 10);
                f.commit();
                ADD_FAILURE() << row.what << ": created over it";
            } catch (const EntryInTheWay& e) {
                EXPECT_STREQ(e.kind, row.kind) << row.what;
                EXPECT_EQ(e.code, EEXIST) << row.what;
                EXPECT_EQ(e.path, temp_path) << row.what;
                EXPECT_NE(e.text.find("The entry " + temp + " is " + row.kind), std::string::npos) << e.text;
            }
            EXPECT_FALSE(f.pending()) << row.what;
            if (reader >= 0) {
                char byte = 0;
                EXPECT_EQ(::read(reader, &byte, 1), 0) << row.what << ": the text went into the pipe";
                ::close(reader);
            }
            EXPECT_EQ(entry_state(temp), before) << row.what;
            EXPECT_EQ(read_all(victim), "not the program's") << row.what;
            EXPECT_FALSE(fs::exists(dir / "no such file")) << row.what << ": made through the link";
            EXPECT_EQ(read_all(dir / "Checkpoint.txt"), "the new text") << row.what;
            fs::remove_all(temp);
        }
    }
}

// Dropping deletes the temporary file it made and nothing else: an entry put at the temporary name since
// (the file moved away) is left standing and named, and so is the file moved away.
TEST_F(AtomicFileTest, ADropTakesOnlyTheFileItMade) {
    const std::wstring final_path = wat("Checkpoint.txt"), temp_path = wat("Checkpoint (new).txt");
    const std::string temp = w_to_utf8(temp_path), victim = (dir / "victim.txt").string();
    for (const EntryInTheWayRow& row : kEntriesInTheWay) {
        std::ofstream(victim) << "not the program's";
        std::string before;
        Console::ScopedCapture capture;
        {
            AtomicFile f;
            f.create(final_path, temp_path);
            f.write("half", 4);
            fs::rename(temp, dir / "moved.txt");
            ASSERT_EQ(row.make(temp.c_str(), victim.c_str()), 0) << row.what;
            before = entry_state(temp);
        }
        EXPECT_NE(capture.text().find("The file " + temp + " was not deleted: it is now " + row.kind +
                                      " this program did not write, so it was left as it is."),
                  std::string::npos)
            << capture.text();
        EXPECT_EQ(entry_state(temp), before) << row.what;
        EXPECT_TRUE(fs::exists(dir / "moved.txt")) << row.what;
        EXPECT_EQ(read_all(victim), "not the program's") << row.what;
        EXPECT_FALSE(fs::exists(final_path)) << row.what;
        fs::remove_all(temp);
        fs::remove(dir / "moved.txt");
    }
}

// A commit renames only the file it made: an entry put at the temporary name since (the file moved away, a
// user's file or anything else put there) is refused by its kind and left standing, and the final name keeps
// the earlier file.
TEST_F(AtomicFileTest, ACommitTakesOnlyTheFileItMade) {
    const std::wstring final_path = wat("Pi.txt");
    const std::string temp = w_to_utf8(AtomicFile::temporary_name(final_path)), victim = (dir / "victim.txt").string();
    std::vector<EntryInTheWayRow> rows(std::begin(kEntriesInTheWay), std::end(kEntriesInTheWay));
    rows.push_back({"a file of the user's",
                    [](const char* p, const char*) {
                        std::ofstream(p) << "the user's";
                        return 0;
                    },
                    "a regular file"});
    for (const EntryInTheWayRow& row : rows) {
        for (bool completed : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (completed ? ", completed first" : ""));
            std::ofstream(victim) << "not the program's";
            std::ofstream(w_to_utf8(final_path)) << "earlier";
            std::string before;
            AtomicFile f;
            f.create(final_path);
            f.write("digits", 6);
            if (completed) f.complete();
            fs::rename(temp, dir / "moved.txt");
            ASSERT_EQ(row.make(temp.c_str(), victim.c_str()), 0);
            before = entry_state(temp);
            try {
                f.commit();
                ADD_FAILURE() << "committed";
            } catch (const EntryInTheWay& e) {
                EXPECT_STREQ(e.kind, row.kind);
                EXPECT_NE(e.text.find("The entry " + temp + " is " + row.kind + ", not a file this program wrote"),
                          std::string::npos)
                    << e.text;
            }
            EXPECT_FALSE(f.pending()) << "not this file's to delete at a signal";
            f.drop();
            EXPECT_EQ(entry_state(temp), before);
            EXPECT_EQ(read_all(w_to_utf8(final_path)), "earlier");
            EXPECT_EQ(read_all((dir / "moved.txt").string()), "digits");
            EXPECT_EQ(read_all(victim), "not the program's");
            fs::remove_all(temp);
            fs::remove(dir / "moved.txt");
        }
    }
}

// A look at the temporary name that fails (EACCES, EIO) tells nothing of what stands there: the commit
// renames nothing and says why, and a drop whose look fails deletes nothing and says so. A commit that
// holds a refused file holds it then too, complete and pending, for the caller to keep.
TEST_F(AtomicFileTest, ALookThatFailsTakesNothing) {
    const std::wstring final_path = wat("Pi.txt");
    const std::string temp = w_to_utf8(AtomicFile::temporary_name(final_path));
    const std::string leaf = fs::path(temp).filename().string();
    const struct {
        const char* faults;
        bool left;  // the drop's look failed too: the temporary stays
        bool hold = false;
    } cases[] = {{":1:EACCES", false}, {":1:EIO,look@{leaf}:1:EIO", true}, {":1:EIO", false, true}};
    for (const auto& c : cases) {
        std::string faults = "look@" + leaf + c.faults;
        if (const std::size_t at = faults.find("{leaf}"); at != std::string::npos) faults.replace(at, 6, leaf);
        SCOPED_TRACE(faults);
        std::ofstream(w_to_utf8(final_path)) << "earlier";
        Console::ScopedCapture capture;
        {
            AtomicFile f;
            f.create(final_path);
            f.write("digits", 6);
            set_test_faults(faults);
            try {
                f.commit(c.hold);
                ADD_FAILURE() << "committed";
            } catch (const EntryInTheWay&) {
                ADD_FAILURE() << "refused by a kind it never saw";
            } catch (const FileException& e) {
                EXPECT_STREQ(e.title, "Unable to rename file.");
                EXPECT_EQ(e.code, faults.find("EACCES") != std::string::npos ? EACCES : EIO);
                EXPECT_EQ(e.path, utf8_to_w(temp));
            }
            set_test_faults("");
            EXPECT_EQ(f.pending(), c.hold);
            if (c.hold) {
                EXPECT_EQ(read_all(temp), "digits");
                f.keep();
            }
        }
        EXPECT_EQ(read_all(w_to_utf8(final_path)), "earlier");
        EXPECT_EQ(fs::exists(temp), c.left || c.hold);
        EXPECT_EQ(capture.text().find("The file " + temp + " was not deleted: it cannot be examined (Input/output "
                                      "error), so it was left as it is.") != std::string::npos,
                  c.left)
            << capture.text();
        fs::remove(temp);
    }
}

// SIGTERM, SIGINT and SIGHUP: the temporary file goes, the terminal gets its colours back and the
// process still dies by the signal.
TEST_F(AtomicFileTest, ASignalDeletesUncommittedFilesAndResetsTheColours) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_EXIT(
            {
                install_exit_signal_handlers();
                dup2(STDERR_FILENO, STDOUT_FILENO);  // the handler writes to standard output
                static AtomicFile f;
                f.create(wat("digits.txt"));
                f.write("3.1", 3);
                raise(sig);
            },
            ::testing::KilledBySignal(sig), "\033\\[39;49m")
            << sig;
        EXPECT_EQ(entries(), 0u) << sig;
    }
}

// A fatal end (any thread, any error) deletes them too.
TEST_F(AtomicFileTest, AFatalEndDeletesUncommittedFiles) {
    EXPECT_EXIT(
        {
            static Console::FileOutput err(stderr);
            static Console::ScriptedInput none(std::string{});
            Console::set_output(&err);
            Console::set_input(&none);
            static AtomicFile f;
            f.create(wat("digits.txt"));
            f.write("3.1", 3);
            fatal_error("stop");
        },
        ::testing::ExitedWithCode(1), "stop");
    EXPECT_EQ(entries(), 0u);
}

}  // namespace
