#include "storage/raid_path_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/file.h"
#include "runtime/test_fault.h"
#include "runtime/test_support/console_text.h"
#include "runtime/test_support/entries_in_the_way.h"
#include "runtime/test_support/work_dir.h"
#include "runtime/utf8.h"
#include "storage/test/support/faulty_path_files.h"

namespace {

constexpr uint64_t kBlock = 4096;

struct AlignedPages {
    explicit AlignedPages(uint64_t bytes) : size(bytes), data(static_cast<char*>(std::aligned_alloc(4096, bytes ? bytes : 4096))) {}
    ~AlignedPages() { std::free(data); }
    uint64_t size;
    char* data;
};

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

uint64_t file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : ~uint64_t(0);
}

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PathFile : public WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        fallocate_failure_count = 0;
    }
    void TearDown() override {
        fallocate_failure_count = 0;
        WorkDirTest::TearDown();
    }
};

// Records the size of every read and write and moves no bytes, so transfers above 1 GiB cost nothing.
class CountingCalls : public RaidFileSystem {
public:
    int open(const std::string&, int, mode_t) override { return 1000; }
    int fallocate(int, uint64_t) override { return 0; }
    int64_t lseek(int, uint64_t offset) override { return int64_t(offset); }
    int64_t read(int, void*, uint64_t bytes) override { return record(bytes); }
    int64_t write(int, const void*, uint64_t bytes) override { return record(bytes); }
    int fsync(int) override { return 0; }
    int close(int) override { return 0; }
    int remove(const std::string&) override { return 0; }
    std::vector<uint64_t> sizes;

private:
    int64_t record(uint64_t bytes) {
        sizes.push_back(bytes);
        return int64_t(bytes);
    }
};

}  // namespace

TEST_F(PathFile, CreatesReservedWritesReadsAndDeletesOnDestruction) {
    AlignedPages out(3 * kBlock), in(3 * kBlock);
    for (uint64_t i = 0; i < out.size; i++) out.data[i] = char(i * 7 + 1);
    {
        L0_RaidFile f(kBlock, 5, L"piece.sf", false, true);  // creation ignores the read-only flag
        EXPECT_EQ(file_size("piece.sf"), 5 * kBlock);       // reserved in full
        f.write(2, 3, out.data);
        f.read(2, 3, in.data);
        EXPECT_EQ(std::memcmp(in.data, out.data, out.size), 0);
        EXPECT_EQ(bytes_of("piece.sf").substr(2 * kBlock), std::string(out.data, out.size));
        f.read(1, 1, in.data);  // reserved, never written: zeros
        EXPECT_EQ(std::string(in.data, kBlock), std::string(kBlock, '\0'));
    }
    EXPECT_FALSE(exists("piece.sf"));
}

TEST_F(PathFile, BlockZeroHoldsNoFile) {
    ScopedPathFaults faults;  // every call would be seen by this layer
    {
        L0_RaidFile f(0, 10, L"none.sf", false, false);
        EXPECT_FALSE(f.open);
        f.write(0, 4, nullptr);
        f.read(0, 4, nullptr);
    }
    EXPECT_FALSE(exists("none.sf"));
    EXPECT_EQ(faults.layer.hits(), 0u);
}

TEST_F(PathFile, AnEmptyFileIsCreatedWithoutReservation) {
    {
        L0_RaidFile f(kBlock, 0, L"empty.sf", false, true);
        EXPECT_TRUE(f.open);
        EXPECT_EQ(file_size("empty.sf"), 0u);
        f.read(0, 0, nullptr);
    }
    EXPECT_FALSE(exists("empty.sf"));
}

TEST_F(PathFile, TransfersAreCutIntoPiecesOfOneGibibyte) {
    CountingCalls calls;
    RaidFileSystem* previous = set_raid_file_system(&calls);
    {
        const uint64_t block = uint64_t(1) << 29;  // half a GiB
        L0_RaidFile f(block, 8, L"big.sf", false, true);
        char* nowhere = reinterpret_cast<char*>(uintptr_t(1) << 40);  // never touched by this layer
        f.read(0, 5, nowhere);
        f.write(3, 2, nowhere);
        f.read(7, 0, nowhere);
    }
    set_raid_file_system(previous);
    const uint64_t GiB = uint64_t(1) << 30;
    EXPECT_EQ(calls.sizes, (std::vector<uint64_t>{GiB, GiB, GiB / 2, GiB}));
}

TEST_F(PathFile, UnsupportedReservationWarnsOnceAndReadsUnwrittenSpaceAsZeros) {
    ScopedPathFaults faults;
    faults.layer.add({PathFault::Call::kFallocate, ".sf", PathFault::Effect::kFail, EOPNOTSUPP});
    Console::ScopedCapture cap;
    L0_RaidFile first(kBlock, 4, L"one.sf", false, true);
    L0_RaidFile second(kBlock, 4, L"two.sf", false, true);
    const std::string out = nb::test::without_escapes(cap.text());
    const std::string warning = "fallocate() is not supported on this volume.\nExpect performance degradation.";
    EXPECT_NE(out.find(warning), std::string::npos) << out;
    EXPECT_EQ(out.find(warning, out.find(warning) + 1), std::string::npos) << "printed twice";
    EXPECT_EQ(fallocate_failure_count.load(), 2u);

    AlignedPages page(2 * kBlock);
    std::memset(page.data, 0x5A, page.size);
    second.write(0, 1, page.data);
    std::memset(page.data, 0x77, page.size);
    second.read(0, 2, page.data);  // the second block lies beyond the end of the file
    EXPECT_EQ(std::string(page.data, kBlock), std::string(kBlock, '\x5A'));
    EXPECT_EQ(std::string(page.data + kBlock, kBlock), std::string(kBlock, '\0'));
}

// Blocks of an unreserved file never written lie beyond its end. Kept, it gets its full length with them
// as zeros, so that its reopening (which takes a shorter kept file for one cut on disk) reads it whole.
TEST_F(PathFile, AnUnreservedFileKeptGetsItsFullLengthAndReopensWhole) {
    ScopedPathFaults faults;
    faults.layer.add({PathFault::Call::kFallocate, ".sf", PathFault::Effect::kFail, EOPNOTSUPP});
    Console::ScopedCapture quiet;
    AlignedPages page(4 * kBlock);
    std::memset(page.data, 0x5A, kBlock);
    L0_RaidFile f(kBlock, 4, L"unreserved.sf", false, false);
    f.write(1, 1, page.data);
    EXPECT_EQ(file_size("unreserved.sf"), 2 * kBlock);
    f.rename(L"kept.nsf", true);
    EXPECT_EQ(file_size("kept.nsf"), 4 * kBlock);

    L0_RaidFile again(kBlock, 4, L"kept.nsf", true, true);
    std::memset(page.data, 0x77, page.size);
    again.read(0, 4, page.data);
    EXPECT_EQ(std::string(page.data, 4 * kBlock),
              std::string(kBlock, '\0') + std::string(kBlock, '\x5A') + std::string(2 * kBlock, '\0'));
    again.close_keep();
}

TEST_F(PathFile, ShortReadOfAReservedFileIsAReadFault) {
    ScopedPathFaults faults;
    faults.layer.add({PathFault::Call::kRead, "short.sf", PathFault::Effect::kShort});
    L0_RaidFile f(kBlock, 4, L"short.sf", false, true);
    AlignedPages page(4 * kBlock);
    Console::ScopedCapture cap;
    EXPECT_THROW(f.read(0, 4, page.data), nm_exception);
    EXPECT_NE(nb::test::without_escapes(cap.text()).find("Read Fault"), std::string::npos);
}

TEST_F(PathFile, FailuresRaiseTheErrnoErrorWithThePath) {
    struct Case {
        const char* what;
        PathFault fault;
        const char* line;  // printed before the error
        int code;
    };
    const Case cases[] = {
        {"create", {PathFault::Call::kCreate, "f.sf", PathFault::Effect::kFail, EACCES}, "Unable to create file.", EACCES},
        {"reservation", {PathFault::Call::kFallocate, "f.sf", PathFault::Effect::kFail, ENOSPC},
         "fallocate() has failed. Expect performance degradation.", ENOSPC},
        {"write", {PathFault::Call::kWrite, "f.sf", PathFault::Effect::kFail, EIO}, "Write Fault", EIO},
        {"short write", {PathFault::Call::kWrite, "f.sf", PathFault::Effect::kShort}, "Write Fault", EIO},
        {"read", {PathFault::Call::kRead, "f.sf", PathFault::Effect::kFail, EIO}, "Read Fault", EIO},
    };
    for (const Case& c : cases) {
        ScopedPathFaults faults;
        faults.layer.add(c.fault);
        Console::ScopedCapture cap;
        AlignedPages page(kBlock);
        try {
            L0_RaidFile f(kBlock, 2, L"f.sf", false, true);
            f.write(0, 1, page.data);
            f.read(0, 1, page.data);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const nm_exception& e) {
            EXPECT_EQ(e.code, c.code) << c.what;
            EXPECT_EQ(e.wtext, L"f.sf") << c.what;
        }
        EXPECT_NE(nb::test::without_escapes(cap.text()).find(c.line), std::string::npos) << c.what;
        EXPECT_FALSE(exists("f.sf")) << c.what << ": a failed or destroyed file stays on disk";
    }
}

// Swap file names repeat from run to run: an earlier run's file at the name is replaced by a fresh one;
// anything else (a link, a named pipe, a socket, a folder) is refused by its kind and left as it was,
// never written through nor waited on.
TEST_F(PathFile, OnlyAnEarlierRunsFileAtTheNameIsReplaced) {
    std::ofstream("f.sf") << std::string(3 * kBlock, 'x');
    AlignedPages page(kBlock);
    std::memset(page.data, 'w', kBlock);
    {
        L0_RaidFile f(kBlock, 2, L"f.sf", false, false);
        struct stat st {};
        ASSERT_EQ(lstat("f.sf", &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(uint64_t(st.st_size), 2 * kBlock);
        f.write(1, 1, page.data);
        EXPECT_EQ(bytes_of("f.sf"), std::string(kBlock, '\0') + std::string(kBlock, 'w'));
    }
    EXPECT_FALSE(exists("f.sf"));

    for (const EntryInTheWayRow& row : kEntriesInTheWay) {
        std::ofstream("outside.txt") << "keep me";
        ASSERT_EQ(row.make("f.sf", "outside.txt"), 0) << row.what;
        const std::string before = entry_state("f.sf");
        Console::ScopedCapture cap;
        try {
            L0_RaidFile f(kBlock, 2, L"f.sf", false, false);
            ADD_FAILURE() << row.what << ": taken";
        } catch (const EntryInTheWay& e) {
            EXPECT_STREQ(e.kind, row.kind) << row.what;
            EXPECT_STREQ(e.title, "Unable to create file.") << row.what;
            EXPECT_EQ(e.text.rfind("The entry " + dir + "/f.sf is " + row.kind, 0), 0u) << e.text;
        }
        EXPECT_EQ(entry_state("f.sf"), before) << row.what;
        EXPECT_EQ(bytes_of("outside.txt"), "keep me") << row.what;
        EXPECT_FALSE(exists("no such file")) << row.what << ": made through the link";
        ASSERT_EQ(std::system("rm -rf f.sf"), 0);
    }
}

// A record of the run's own at the name (a stopped attempt's, which the start's judgement gave the run by
// its name) is replaced by the save, and named as it goes; a file the process made is replaced unnamed.
TEST_F(PathFile, RenameReplacesAnExistingFileOfItsOwnAndReopens) {
    const std::string target = "nbr_checkpoint3_1_P1.nsf";
    for (bool by_name : {false, true}) {
        SCOPED_TRACE(by_name ? "taken by its name" : "made by the process");
        std::ofstream(target) << "old";
        FileIdentity id;
        unsigned mode = 0;
        ASSERT_TRUE(identify(AT_FDCWD, target.c_str(), id, mode));
        if (by_name) note_taken_by_name(id);
        else note_own_file(id);
        AlignedPages page(kBlock);
        std::memset(page.data, 0x31, kBlock);
        std::string said;
        {
            L0_RaidFile f(kBlock, 1, L"source.sf", false, true);
            f.write(0, 1, page.data);
            {
                Console::ScopedCapture cap;
                f.rename(utf8_to_w(target), true);
                said = cap.text();
            }
            EXPECT_FALSE(exists("source.sf"));
            EXPECT_EQ(bytes_of(target), std::string(kBlock, '\x31'));
            std::memset(page.data, 0, kBlock);
            f.read(0, 1, page.data);
            EXPECT_EQ(page.data[kBlock - 1], '\x31');
            Console::ScopedCapture cap;  // reopened read-only: a write is refused
            EXPECT_THROW(f.write(0, 1, page.data), nm_exception);
        }
        EXPECT_EQ(said.find("Replaced a file at the name of a saved record, which this computation took for its own by "
                            "that name: " + dir + "/" + target) != std::string::npos,
                  by_name)
            << said;
        EXPECT_FALSE(exists(target));
    }
}

// A save renames over nothing but an earlier run's file: anything else at the record name is refused by
// its kind and left as it was, and the number's file stays at its old name until its object deletes it.
TEST_F(PathFile, ASaveRefusesWhatItDidNotWriteAndKeepsTheFileAtItsName) {
    AlignedPages page(kBlock);
    std::memset(page.data, 0x31, kBlock);
    for (const EntryInTheWayRow& row : kEntriesInTheWay) {
        std::ofstream("outside.txt") << "keep me";
        ASSERT_EQ(row.make("record.nsf", "outside.txt"), 0) << row.what;
        const std::string before = entry_state("record.nsf");
        {
            L0_RaidFile f(kBlock, 1, L"source.sf", false, true);
            f.write(0, 1, page.data);
            Console::ScopedCapture cap;
            try {
                f.rename(L"record.nsf", true);
                ADD_FAILURE() << row.what << ": renamed over it";
            } catch (const EntryInTheWay& e) {
                EXPECT_STREQ(e.kind, row.kind) << row.what;
                EXPECT_STREQ(e.title, "Unable to rename file.") << row.what;
                EXPECT_EQ(e.code, EEXIST) << row.what;
                EXPECT_EQ(e.text.rfind("The entry " + dir + "/record.nsf is " + row.kind, 0), 0u) << e.text;
            }
            EXPECT_EQ(f.path, L"source.sf") << row.what;
            EXPECT_EQ(bytes_of("source.sf"), std::string(kBlock, '\x31')) << row.what;
        }
        EXPECT_FALSE(exists("source.sf")) << row.what << ": the refused file stays on disk";
        EXPECT_EQ(entry_state("record.nsf"), before) << row.what;
        EXPECT_EQ(bytes_of("outside.txt"), "keep me") << row.what;
        ASSERT_EQ(std::system("rm -rf record.nsf"), 0);
    }
    // A regular file the program cannot prove its own (a user's put at the record name) is refused too, and
    // the user told that a later start would take it for a record.
    const std::string record = "nbr_checkpoint3_1_P1.nsf";
    std::ofstream(record) << "a user's";
    {
        L0_RaidFile f(kBlock, 1, L"source.sf", false, true);
        f.write(0, 1, page.data);
        Console::ScopedCapture cap;
        try {
            f.rename(utf8_to_w(record), true);
            ADD_FAILURE() << "renamed over a user's file";
        } catch (const EntryInTheWay& e) {
            EXPECT_STREQ(e.kind, "a regular file");
            EXPECT_EQ(e.text.rfind("The entry " + dir + "/" + record + " is a regular file, not a file this program "
                                   "wrote, so the run leaves it as it is.\nA later start takes a regular file at a "
                                   "saved record's name in a swap folder for a record of the computation the folder "
                                   "holds, as it cannot tell it from one a cut-short save left.\nMove or delete that "
                                   "entry and start again",
                                   0),
                      0u)
                << e.text;
        }
    }
    EXPECT_EQ(bytes_of(record), "a user's");
}

// The file a path file made is the only one its deletion takes: whatever was put at its name since (a
// link, a named pipe, another regular file) is left standing and named, and the file itself, moved away,
// is not touched either.
TEST_F(PathFile, DeletionTakesOnlyTheFileItMade) {
    const struct {
        const char* what;
        const char* kind;
        std::function<void()> put;
    } rows[] = {
        {"a link", "a symbolic link", [] { ASSERT_EQ(symlink("outside.txt", "piece.sf"), 0); }},
        {"a named pipe", "a named pipe", [] { ASSERT_EQ(mkfifo("piece.sf", 0600), 0); }},
        {"a regular file", "a regular file", [] { std::ofstream("piece.sf") << "a user's"; }},
    };
    for (const auto& row : rows) {
        std::ofstream("outside.txt") << "keep me";
        std::string said, before;
        {
            Console::ScopedCapture cap;
            {
                L0_RaidFile f(kBlock, 1, L"piece.sf", false, false);
                ASSERT_EQ(rename("piece.sf", "moved.sf"), 0);
                row.put();
                before = entry_state("piece.sf");
            }
            said = cap.text();
        }
        EXPECT_NE(said.find("The file " + dir + "/piece.sf was not deleted: it is now " + row.kind +
                            " this computation did not write, so it was left as it is."),
                  std::string::npos)
            << row.what << ": " << said;
        EXPECT_EQ(entry_state("piece.sf"), before) << row.what << ": removed or changed";
        EXPECT_TRUE(exists("moved.sf")) << row.what << ": the file moved away was deleted";
        EXPECT_EQ(bytes_of("outside.txt"), "keep me") << row.what;
        ASSERT_EQ(std::system("rm -rf piece.sf moved.sf"), 0);
    }
    // A look at its name that fails tells nothing of what stands there: nothing is deleted, and it says so.
    std::string said;
    {
        Console::ScopedCapture cap;
        {
            L0_RaidFile f(kBlock, 1, L"piece.sf", false, false);
            set_test_faults("look@piece.sf:1:EACCES");
        }
        set_test_faults("");
        said = cap.text();
    }
    EXPECT_NE(said.find("The file " + dir + "/piece.sf was not deleted: it cannot be examined (Permission denied), so "
                        "it was left as it is."),
              std::string::npos)
        << said;
    EXPECT_TRUE(exists("piece.sf"));
}

// The save's rename is behind the test seam, counted at its record name: a failure there is an error
// naming the file, which stays at its old name.
TEST_F(PathFile, AFailedSaveRenameAtTheSeamNamesTheFile) {
    set_test_faults("rename@record.nsf:1:EROFS");
    {
        L0_RaidFile f(kBlock, 1, L"source.sf", false, true);
        Console::ScopedCapture cap;
        try {
            f.rename(L"record.nsf", true);
            ADD_FAILURE() << "no error";
        } catch (const nm_exception& e) {
            EXPECT_EQ(e.code, EROFS);
            EXPECT_STREQ(e.message, "Unable to rename file.");
            EXPECT_EQ(e.wtext, L"source.sf");
        }
        EXPECT_TRUE(exists("source.sf"));
        EXPECT_FALSE(exists("record.nsf"));
    }
    set_test_faults("");
    EXPECT_FALSE(exists("source.sf"));
}

TEST_F(PathFile, FailedRenameRaisesWithTheOldPath) {
    ScopedPathFaults faults;
    faults.layer.add({PathFault::Call::kRename, "old.sf", PathFault::Effect::kFail, EACCES});
    L0_RaidFile f(kBlock, 1, L"old.sf", false, true);
    Console::ScopedCapture cap;
    try {
        f.rename(L"new.sf", false);
        ADD_FAILURE() << "no error";
    } catch (const nm_exception& e) {
        EXPECT_EQ(e.code, EACCES);
        EXPECT_STREQ(e.message, "Unable to rename file.");
        EXPECT_EQ(e.wtext, L"old.sf");
    }
}

// A file that is deleted is not flushed first (a failing flush would be reported); one that is renamed to be
// kept is flushed before the rename, and a flush that fails stops the save: the data may be lost, so the
// file never gets the name a checkpoint would trust.
TEST_F(PathFile, DestructionDeletesWithoutFlushingAndAFailedFlushStopsTheRename) {
    ScopedPathFaults faults;
    faults.layer.add({PathFault::Call::kFsync, "gone.sf"});
    faults.layer.add({PathFault::Call::kFsync, "kept.sf"});
    {
        Console::ScopedCapture cap;
        { L0_RaidFile f(kBlock, 1, L"gone.sf", false, true); }
        EXPECT_FALSE(exists("gone.sf"));
        EXPECT_EQ(nb::test::without_escapes(cap.text()).find("Unable to flush file."), std::string::npos);
    }
    {
        Console::ScopedCapture cap;
        L0_RaidFile f(kBlock, 1, L"kept.sf", false, true);
        try {
            f.rename(L"renamed.sf", true);
            ADD_FAILURE() << "a failed flush renamed the file";
        } catch (const nm_exception& e) {
            EXPECT_EQ(e.code, EIO);
            EXPECT_STREQ(e.title, "Unable to flush file.");
            EXPECT_EQ(e.wtext, L"kept.sf");
        }
        EXPECT_FALSE(exists("renamed.sf"));
        EXPECT_TRUE(exists("kept.sf"));
        EXPECT_NE(nb::test::without_escapes(cap.text()).find("Unable to flush file."), std::string::npos);
    }
    EXPECT_FALSE(exists("kept.sf"));  // still the run's own temporary file: deleted with its object
    L0_RaidFile f(kBlock, 1, L"fine.sf", false, true);
    f.rename(L"renamed.sf", true);
    EXPECT_TRUE(exists("renamed.sf"));
}

TEST(PathFileModule, ModulesLine) {
    Console::ScopedCapture cap;
    RaidFile_module_info();
    EXPECT_EQ(nb::test::without_escapes(cap.text()), "RaidFile        POSIX\n");
}
