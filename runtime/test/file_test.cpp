#include "runtime/file.h"
#include "runtime/test_fault.h"

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/exit_signals.h"
#include "runtime/heap.h"
#include "runtime/test_support/entries_in_the_way.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Fails the first `failures` opens / renames with `error`, then passes them to the C library.
class FailingLayer : public FileLayer {
public:
    FailingLayer(int failures, int error) : failures_left(failures), error_(error) {}
    std::FILE* open(const std::string& path, const char* mode) override {
        opens++;
        if (failures_left != 0) {
            failures_left--;
            errno = error_;
            return nullptr;
        }
        return std::fopen(path.c_str(), mode);
    }
    int rename(const std::string& from, const std::string& to) override {
        renames++;
        if (failures_left != 0) {
            failures_left--;
            errno = error_;
            return -1;
        }
        return std::rename(from.c_str(), to.c_str());
    }

    int failures_left;  // -1: fail for ever
    int opens = 0;
    int renames = 0;

private:
    int error_;
};

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/nb_file_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        set_file_layer(nullptr);
        const std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    std::wstring wat(const std::string& name) const { return widen(at(name)); }

    std::string dir;
};

TEST_F(FileTest, SizeProbeFindsTheFirstUnreadablePosition) {
    const uint64_t sizes[] = {0, 1, 2, 3, 4096, 5000, 65537};
    for (uint64_t size : sizes) {
        const std::string name = "size" + std::to_string(size);
        write_all(at(name), std::string(size, 'q'));
        EXPECT_EQ(file_size_probe(wat(name)), size);
    }
}

TEST_F(FileTest, MissingFileThrowsQuietlyWithErrnoAndPath) {
    Console::ScopedCapture capture;
    BasicFile file;
    try {
        file.open_read(wat("missing.txt"), false);
        FAIL() << "no exception";
    } catch (const FileException& e) {
        EXPECT_EQ(e.code, 2);
        EXPECT_EQ(e.wtext, wat("missing.txt"));
        EXPECT_EQ(e.path, wat("missing.txt"));
        EXPECT_STREQ(e.title, "Unable to open file.");
        EXPECT_EQ(e.raise_mode, RAISE_THROW);
    }
    EXPECT_FALSE(file.is_open());
    EXPECT_THROW(file_size_probe(wat("missing.txt")), FileException);
    try {
        file.create(wat("no/such/dir/x"), false);
        FAIL() << "no exception";
    } catch (const FileException& e) {
        EXPECT_EQ(e.code, ENOENT);
        EXPECT_STREQ(e.title, "Unable to create file.");
    }
    EXPECT_EQ(capture.text(), "");
}

TEST_F(FileTest, CreateWriteSeekReadAndCloseTwice) {
    BasicFile file;
    file.create(wat("data.bin"), false);
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(file.write("hello world", 11), 11u);
    EXPECT_EQ(file.tell(), 11u);
    EXPECT_EQ(file.seek(6), 0);
    char buffer[8] = {};
    EXPECT_EQ(file.read(buffer, 8), 5u);
    EXPECT_EQ(std::string(buffer, 5), "world");
    file.seek_checked(0);
    file.flush();
    file.close();
    EXPECT_FALSE(file.is_open());
    file.close();
    EXPECT_EQ(read_all(at("data.bin")), "hello world");
    // Creating truncates.
    file.create(wat("data.bin"), false);
    file.close();
    EXPECT_EQ(read_all(at("data.bin")), "");
}

TEST_F(FileTest, MoveHandsOverTheStream) {
    BasicFile a;
    a.create(wat("a.txt"), false);
    BasicFile b(std::move(a));
    EXPECT_FALSE(a.is_open());
    EXPECT_EQ(b.path, wat("a.txt"));
    b.write("abc", 3);

    // An open target keeps none of its old stream: its buffered data reaches the file first.
    BasicFile target;
    target.create(wat("t.txt"), false);
    target.write("pending", 7);
    target = std::move(b);
    EXPECT_EQ(read_all(at("t.txt")), "pending");
    EXPECT_EQ(target.path, wat("a.txt"));
    target.close();
    EXPECT_EQ(read_all(at("a.txt")), "abc");
}

// A removal by name takes only the file it is told, and a look that fails (EACCES, EIO) accepts nothing.
TEST_F(FileTest, ARemovalByNameTakesOnlyTheFileItIsTold) {
    const std::string path = at("record.nsf");
    write_all(path, "bytes");
    FileIdentity id;
    unsigned mode = 0;
    ASSERT_TRUE(identify(AT_FDCWD, path.c_str(), id, mode));
    auto is = [&](const FileIdentity& other) { return other == id; };
    const char* kind = nullptr;
    EXPECT_EQ(unlink_if_same(path, [](const FileIdentity&) { return false; }, kind), EEXIST);
    EXPECT_STREQ(kind, "a regular file");
    set_test_faults("look@record.nsf:1:EACCES");
    EXPECT_EQ(entry_not_accepted(AT_FDCWD, path.c_str(), is, kind), EACCES);
    EXPECT_EQ(kind, nullptr);
    set_test_faults("look@record.nsf:1:EIO");
    EXPECT_EQ(unlink_if_same(path, is, kind), EIO);
    set_test_faults("");
    EXPECT_TRUE(exists(path)) << "nothing removed on a look that failed";
    EXPECT_EQ(not_deleted_line(path, nullptr, EIO, "this program"),
              "The file " + path +
                  " was not deleted: it cannot be examined (Input/output error), so it was left as it is.");
    EXPECT_EQ(unlink_if_same(path, is, kind), 0);
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(unlink_if_same(path, is, kind), 0) << "nothing there";
}

TEST_F(FileTest, ExistsAndMakeDirectory) {
    EXPECT_FALSE(file_exists(wat("old.txt")));
    write_all(at("old.txt"), "content");
    EXPECT_TRUE(file_exists(wat("old.txt")));

    make_directory(wat("sub"));
    struct stat st {};
    ASSERT_EQ(stat(at("sub").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// Hands every open to the C library's layer and keeps the paths it was given.
class RecordingLayer : public FileLayer {
public:
    std::FILE* open(const std::string& path, const char* mode) override {
        paths.push_back(path);
        return library->open(path, mode);
    }
    int rename(const std::string& from, const std::string& to) override { return library->rename(from, to); }

    FileLayer* library = current_file_layer();
    std::vector<std::string> paths;
};

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The probe's name is its own: in the folder, this process's id and a word drawn each time, so that two
// probes (of two runs started together) never meet; it leaves nothing.
TEST_F(FileTest, WritableProbeUsesANameOfItsOwnInsideTheFolder) {
    mkdir(at("out").c_str(), 0775);
    RecordingLayer layer;
    set_file_layer(&layer);
    EXPECT_EQ(check_path_writable(wat("out").c_str()), 0);
    EXPECT_EQ(check_path_writable((wat("out") + L"/").c_str()), 0);
    EXPECT_EQ(path_write_error(wat("out").c_str()), 0);
    EXPECT_EQ(check_path_writable(wat("absent").c_str()), 1);
    EXPECT_EQ(path_write_error(wat("absent").c_str()), ENOENT);  // the reason a message gives
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(at("out").c_str()), 0);
    const int null_folder = check_path_writable(nullptr);
    const int empty_folder = path_write_error(L"");
    ASSERT_EQ(chdir(cwd), 0);
    set_file_layer(nullptr);
    EXPECT_EQ(null_folder, 0);
    EXPECT_EQ(empty_folder, 0);

    // The absent folder is tried with a fresh word each round; each call's first probe is checked.
    ASSERT_GE(layer.paths.size(), 7u);
    const std::string own = "pathcheck." + std::to_string(getpid()) + ".";
    std::vector<std::string> words;
    for (const std::string& p : layer.paths) {
        const std::size_t name = p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1;
        const std::string folder = p.substr(0, name);
        EXPECT_TRUE(folder == at("out") + "/" || folder == at("absent") + "/" || folder.empty()) << p;
        ASSERT_EQ(p.compare(name, own.size(), own), 0) << p;
        const std::string word = p.substr(name + own.size());
        EXPECT_EQ(word.size(), 16u + 4u) << p;  // 16 hex digits, then ".nsf"
        EXPECT_EQ(word.find_first_not_of("0123456789abcdef"), 16u) << p;
        EXPECT_EQ(word.substr(16), ".nsf") << p;
        EXPECT_EQ(std::count(words.begin(), words.end(), word), 0) << p << ": the same word twice";
        words.push_back(word);
    }
    EXPECT_EQ(layer.paths.back().find('/'), std::string::npos);  // the working folder's probe
    EXPECT_TRUE(names_in(at("out")).empty());
}

// The old fixed name "pathcheck.nsf" is anyone's: whatever stands there (a user's file, a link, a folder,
// a pipe) is left as it was, and the folder is still writable.
TEST_F(FileTest, WritableProbeLeavesEveryEntryAtTheOldNameAlone) {
    write_all(at("victim"), "the user's file");
    struct Row {
        const char* what;
        int (*make)(const std::string& path, const std::string& victim);
        const char* bytes;  // what reading through it gives; null: not read
    };
    const Row rows[] = {
        {"a file of the user's",
         [](const std::string& p, const std::string&) {
             write_all(p, "mine");
             return 0;
         },
         "mine"},
        {"a link to a file of the user's",
         [](const std::string& p, const std::string& v) { return symlink(v.c_str(), p.c_str()); }, "the user's file"},
        {"a folder", [](const std::string& p, const std::string&) { return mkdir(p.c_str(), 0700); }, nullptr},
        {"a named pipe", [](const std::string& p, const std::string&) { return mkfifo(p.c_str(), 0600); }, nullptr},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(row.make(at("pathcheck.nsf"), at("victim")), 0) << row.what;
        const std::string before = entry_state(at("pathcheck.nsf"));
        EXPECT_EQ(path_write_error(widen(dir).c_str()), 0) << row.what;
        EXPECT_EQ(check_path_writable(widen(dir).c_str()), 0) << row.what;
        EXPECT_EQ(entry_state(at("pathcheck.nsf")), before) << row.what;
        if (row.bytes != nullptr) {
            EXPECT_EQ(read_all(at("pathcheck.nsf")), row.bytes) << row.what;
        }
        EXPECT_EQ(read_all(at("victim")), "the user's file") << row.what;
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"pathcheck.nsf", "victim"})) << row.what;
        ASSERT_EQ(std::system(("rm -rf '" + at("pathcheck.nsf") + "'").c_str()), 0);
    }
}

// Creates the probe, then ends the program as a fatal error would while the probe is there.
class EndingLayer : public FileLayer {
public:
    std::FILE* open(const std::string& path, const char* mode) override {
        if (library->open(path, mode) != nullptr) fatal_error("stopped with the probe in place");
        return nullptr;
    }
    int rename(const std::string& from, const std::string& to) override { return library->rename(from, to); }
    FileLayer* library = current_file_layer();
};

using FileProbeDeathTest = FileTest;

// A fatal end (a signal's handler removes the same list) while the probe exists removes it.
TEST_F(FileProbeDeathTest, AFatalEndWhileTheProbeExistsRemovesIt) {
    EXPECT_EXIT(
        {
            static Console::FileOutput err(stderr);
            static Console::ScriptedInput none(std::string{});
            Console::set_output(&err);
            Console::set_input(&none);
            static EndingLayer layer;
            set_file_layer(&layer);
            (void)path_write_error(widen(dir).c_str());
        },
        ::testing::ExitedWithCode(1), "stopped with the probe in place");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{});
}

// A create at a name the program chose replaces only a regular file there (an earlier run's leftover):
// anything else is refused by its kind and left as it was, and nothing is written through a link.
TEST_F(FileTest, CreateReplacesALeftoverAndRefusesAnythingElse) {
    write_all(at("victim"), "the user's file");
    write_all(at("made"), "an earlier run's bytes");
    BasicFile file;
    file.create(wat("made"), false);
    EXPECT_EQ(file.write("new", 3), 3u);
    file.close();
    EXPECT_EQ(read_all(at("made")), "new");
    ASSERT_EQ(unlink(at("made").c_str()), 0);

    Console::ScopedCapture quiet;
    for (const EntryInTheWayRow& row : kEntriesInTheWay) {
        for (const bool kept : {false, true}) {
            ASSERT_EQ(row.make(at("made").c_str(), at("victim").c_str()), 0) << row.what;
            const std::string before = entry_state(at("made"));
            set_checkpoint_kept(kept);
            try {
                file.create(wat("made"), false);
                ADD_FAILURE() << row.what << ": created";
            } catch (const EntryInTheWay& e) {
                EXPECT_STREQ(e.kind, row.kind) << row.what;
                EXPECT_EQ(e.code, EEXIST) << row.what;
                EXPECT_STREQ(e.title, "Unable to create file.") << row.what;
                EXPECT_EQ(e.path, wat("made")) << row.what;
                EXPECT_EQ(e.text, "The entry " + at("made") + " is " + row.kind +
                                      ", not a file this program wrote, so the run leaves it as it is.\n"
                                      "Move or delete that entry and start again" +
                                      (kept ? "; the checkpoint is kept." : "."))
                    << row.what;
            }
            set_checkpoint_kept(false);
            EXPECT_FALSE(file.is_open()) << row.what;
            EXPECT_EQ(entry_state(at("made")), before) << row.what;
            EXPECT_EQ(read_all(at("victim")), "the user's file") << row.what;
            EXPECT_FALSE(exists(at("no such file"))) << row.what << ": made through the link";
            ASSERT_EQ(std::system(("rm -rf '" + at("made") + "'").c_str()), 0);
        }
    }
    EXPECT_EQ(quiet.text(), "");
}

// Moves the entry at the path aside before the second open, as a user would while the prompt waits.
class MovingLayer : public FileLayer {
public:
    std::FILE* open(const std::string& path, const char* mode) override {
        if (++opens == 2) ::rename(path.c_str(), (path + ".moved").c_str());
        return library->open(path, mode);
    }
    int rename(const std::string& from, const std::string& to) override { return library->rename(from, to); }
    FileLayer* library = current_file_layer();
    int opens = 0;
};

TEST_F(FileTest, PromptedCreateNamesTheKindAndGoesOnOnceTheEntryIsMoved) {
    write_all(at("victim"), "the user's file");
    ASSERT_EQ(symlink(at("victim").c_str(), at("made").c_str()), 0);
    MovingLayer layer;
    set_file_layer(&layer);
    Console::ScopedInput input("\n");
    Console::ScopedCapture capture;
    BasicFile file;
    file.create(wat("made"), true);
    set_file_layer(nullptr);
    ASSERT_TRUE(file.is_open());
    file.write("new", 3);
    file.close();
    EXPECT_EQ(layer.opens, 2);
    EXPECT_NE(capture.text().find("Unable to create file.\n\n" + at("made") +
                                  "\nIt is a symbolic link, not a regular file.\n\nRe-attempting..."),
              std::string::npos)
        << capture.text();
    EXPECT_EQ(read_all(at("made")), "new");
    EXPECT_EQ(read_all(at("victim")), "the user's file");
    char target[4096] = {};
    EXPECT_EQ(readlink(at("made.moved").c_str(), target, sizeof target - 1), ssize_t(at("victim").size()));
    EXPECT_EQ(std::string(target), at("victim"));
}

// The bounded reader of saved text files: the whole file up to the bound, anything else refused by what
// it is, without opening what is no regular file (a pipe without a writer would hold the open).
TEST_F(FileTest, BoundedReadTakesOnlyARegularFileWithinTheBound) {
    write_all(at("eight"), "12345678");
    write_all(at("nine"), "123456789");
    write_all(at("empty"), "");
    mkdir(at("folder").c_str(), 0775);
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", at("zero").c_str()), 0);
    ASSERT_EQ(symlink(at("eight").c_str(), at("link").c_str()), 0);
    ASSERT_EQ(symlink(at("absent").c_str(), at("dangling").c_str()), 0);
    struct Row {
        const char* name;
        RegularRead result;
        const char* bytes_or_why;
    };
    const Row rows[] = {
        {"eight", RegularRead::done, "12345678"},
        {"link", RegularRead::done, "12345678"},  // a link to a file is the file
        {"empty", RegularRead::done, ""},
        {"nine", RegularRead::refused, "it is longer than 8 bytes"},
        {"absent", RegularRead::absent, ""},
        {"folder", RegularRead::refused, "it is a folder, not a regular file"},
        {"pipe", RegularRead::refused, "it is a named pipe, not a regular file"},
        {"zero", RegularRead::refused, "it is a character device, not a regular file"},
        {"dangling", RegularRead::refused, "it is a link to nothing"},
    };
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    for (const Row& row : rows) {
        std::string bytes = "left from before", why;
        EXPECT_EQ(read_regular_file_at(folder, row.name, 8, bytes, why), row.result) << row.name;
        EXPECT_EQ(row.result == RegularRead::refused ? why : bytes, row.bytes_or_why) << row.name;
        if (row.result != RegularRead::done) {
            EXPECT_EQ(bytes, "") << row.name;
        }
    }
    // A read that fails is no refusal of what stands there: nothing is known of it.
    std::string bytes, why;
    set_test_faults("read@eight:1:EACCES");
    EXPECT_EQ(read_regular_file_at(folder, "eight", 8, bytes, why), RegularRead::failed);
    set_test_faults("");
    EXPECT_EQ(why, "Permission denied");
    EXPECT_EQ(bytes, "");
    ::close(folder);
}

TEST_F(FileTest, KindsOtherThanARegularFileAreNamedWithoutOpeningThem) {
    std::ofstream(at("plain")) << "x";
    mkdir(at("folder").c_str(), 0775);
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", at("device").c_str()), 0);
    ASSERT_EQ(symlink(at("plain").c_str(), at("link").c_str()), 0);
    EXPECT_EQ(not_a_regular_file(at("plain")), nullptr);
    EXPECT_EQ(not_a_regular_file(at("link")), nullptr);  // a link to a file is the file
    EXPECT_EQ(not_a_regular_file(at("absent")), nullptr);  // the open says why
    EXPECT_STREQ(not_a_regular_file(at("folder")), "a folder");
    EXPECT_STREQ(not_a_regular_file(at("pipe")), "a named pipe");
    EXPECT_STREQ(not_a_regular_file(at("device")), "a character device");
    // A pipe exists without being opened: the open would wait for a writer.
    EXPECT_TRUE(file_exists(wat("pipe")));
    EXPECT_TRUE(file_exists(wat("folder")));
    EXPECT_FALSE(file_exists(wat("absent")));
}

// What a user names at a prompt may be anything: each kind but a regular file is refused by name once
// opened, and the open itself does not wait for a named pipe's writer.
TEST_F(FileTest, OpenReadTakesOnlyARegularFileAndNeverWaits) {
    write_all(at("plain"), "content");
    mkdir(at("folder").c_str(), 0775);
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", at("zero").c_str()), 0);
    ASSERT_EQ(symlink(at("plain").c_str(), at("link").c_str()), 0);
    struct Row {
        const char* name;
        const char* why;  // null: opened
    };
    const Row rows[] = {
        {"plain", nullptr},
        {"link", nullptr},  // a link to a file is the file
        {"folder", "it is a folder, not a regular file"},
        {"pipe", "it is a named pipe, not a regular file"},
        {"zero", "it is a character device, not a regular file"},
    };
    // A blocking open of the pipe would hold the test for ever: it ends (fails) instead.
    alarm(60);
    Console::ScopedCapture capture;
    for (const Row& row : rows) {
        BasicFile file;
        try {
            file.open_read(wat(row.name), false);
            EXPECT_EQ(row.why, nullptr) << row.name << " opened";
            char buffer[7] = {};
            EXPECT_EQ(file.read(buffer, 7), 7u) << row.name;
            EXPECT_EQ(std::string(buffer, 7), "content") << row.name;
        } catch (const FileException& e) {
            ASSERT_NE(row.why, nullptr) << row.name << ": " << e.text;
            EXPECT_EQ(e.text, row.why) << row.name;
            EXPECT_EQ(e.code, 0) << row.name;
            EXPECT_EQ(e.path, wat(row.name)) << row.name;
            EXPECT_STREQ(e.title, "Unable to open file.") << row.name;
            EXPECT_FALSE(file.is_open()) << row.name;
        }
    }
    alarm(0);
    EXPECT_EQ(capture.text(), "");
}

// Hands every open to the C library's layer; before the second, the entry at the path is replaced by a
// regular file, as a user would while the prompt waits.
class ReplacingLayer : public FileLayer {
public:
    explicit ReplacingLayer(std::string replacement) : replacement_(std::move(replacement)) {}
    std::FILE* open(const std::string& path, const char* mode) override {
        if (++opens == 2) {
            if (::unlink(path.c_str()) != 0) ::rmdir(path.c_str());
            write_all(path, replacement_);
        }
        return library->open(path, mode);
    }
    int rename(const std::string& from, const std::string& to) override { return library->rename(from, to); }

    FileLayer* library = current_file_layer();
    int opens = 0;

private:
    std::string replacement_;
};

TEST_F(FileTest, PromptedOpenNamesTheKindAndRetriesUntilARegularFileStandsThere) {
    mkdir(at("folder").c_str(), 0775);
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", at("zero").c_str()), 0);
    const std::pair<const char*, const char*> rows[] = {
        {"folder", "It is a folder, not a regular file."},
        {"pipe", "It is a named pipe, not a regular file."},
        {"zero", "It is a character device, not a regular file."},
    };
    alarm(60);
    for (const auto& [name, why] : rows) {
        ReplacingLayer layer("fixed");
        set_file_layer(&layer);
        Console::ScopedInput input("\n");
        Console::ScopedCapture capture;
        BasicFile file;
        file.open_read(wat(name), true);
        set_file_layer(nullptr);
        EXPECT_EQ(layer.opens, 2) << name;
        ASSERT_TRUE(file.is_open()) << name;
        char buffer[5] = {};
        EXPECT_EQ(file.read(buffer, 5), 5u) << name;
        EXPECT_EQ(std::string(buffer, 5), "fixed") << name;
        const std::string& t = capture.text();
        EXPECT_NE(t.find("Unable to open file.\n\n" + at(name) + "\n" + why + "\n\nRe-attempting..."),
                  std::string::npos)
            << t;
        EXPECT_EQ(t.find("errno"), std::string::npos) << t;  // no errno stands behind a refusal by kind
    }
    alarm(0);
}

// A test's layer may hand out a stream without a descriptor: it is taken as it is, its length unknown.
TEST_F(FileTest, StreamWithoutADescriptorIsTakenAsItIs) {
    class MemoryLayer : public FileLayer {
    public:
        std::FILE* open(const std::string&, const char*) override { return fmemopen(bytes, 4, "rb"); }
        int rename(const std::string&, const std::string&) override { return -1; }
        char bytes[4] = {'m', 'e', 'm', 'o'};
    } layer;
    set_file_layer(&layer);
    BasicFile file;
    file.open_read(wat("anything"), false);
    ASSERT_TRUE(file.is_open());
    char buffer[4] = {};
    EXPECT_EQ(file.read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "memo");
    uint64_t bytes = 7;
    EXPECT_FALSE(file.length(bytes));
    EXPECT_EQ(bytes, 7u);
    file.close();
}

// The length is the system's, so a sparse file of gigabytes costs nothing to measure and nothing is read.
TEST_F(FileTest, LengthComesFromTheSystemWithoutReading) {
    const uint64_t sizes[] = {0, 5, uint64_t(5) << 30};
    for (uint64_t size : sizes) {
        const int fd = ::open(at("sparse").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
        ::close(fd);
        BasicFile file;
        file.open_read(wat("sparse"), false);
        uint64_t bytes = 0;
        EXPECT_TRUE(file.length(bytes));
        EXPECT_EQ(bytes, size);
        EXPECT_EQ(file.tell(), 0u);
        file.close();
    }
}

TEST_F(FileTest, Utf16TextRoundTripsAsLittleEndianUnits) {
    AllocationHeap heap{};
    AllocationHeap::create(&heap, nullptr, 1 << 16);
    const std::wstring text = {L'A', L'z', wchar_t(0xE9), wchar_t(0x20AC), wchar_t(0xFFFF), L'\r', L'\n'};
    BasicFile file;
    file.create(wat("u16.txt"), false);
    EXPECT_EQ(write_text_u16(&heap, file, text.c_str()), text.size());
    EXPECT_EQ(write_text_u16(&heap, file, L""), 0u);
    file.close();
    const std::string bytes = read_all(at("u16.txt"));
    ASSERT_EQ(bytes.size(), 2 * text.size());
    EXPECT_EQ(bytes.substr(0, 4), std::string("A\0z\0", 4));
    EXPECT_EQ(bytes.substr(6, 2), "\xAC\x20");

    file.open_read(wat("u16.txt"), false);
    wchar_t buffer[10];
    for (wchar_t& c : buffer) c = L'#';
    EXPECT_EQ(read_text_u16(&heap, file, buffer, 10), text.size());
    EXPECT_EQ(std::wstring(buffer, text.size()), text);
    EXPECT_EQ(buffer[7], 0);
    EXPECT_EQ(buffer[9], 0);
    // At the end of the file: nothing read, buffer zero.
    EXPECT_EQ(read_text_u16(&heap, file, buffer, 3), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[2], 0);
    file.close();
    EXPECT_EQ(heap.live_count, 0u);  // scratch blocks were returned
    AllocationHeap::destroy(&heap);
}

TEST_F(FileTest, CharactersAboveSixteenBitsKeepTheirLowUnit) {
    BasicFile file;
    file.create(wat("wide.txt"), false);
    const wchar_t text[] = {wchar_t(0x1F600), 0};
    EXPECT_EQ(write_text_u16(nullptr, file, text), 1u);
    file.close();
    EXPECT_EQ(read_all(at("wide.txt")), std::string("\x00\xF6", 2));
}

struct PromptCase {
    const char* what;
    bool create;
    const char* title;
};

TEST_F(FileTest, PromptedOpenRetriesUntilItSucceeds) {
    const PromptCase cases[] = {{"open", false, "Unable to open file."}, {"create", true, "Unable to create file."}};
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The file to open, and a free name to create (a leftover there would take one open more).
        if (c.create) {
            ::unlink(at("target.txt").c_str());
        } else {
            write_all(at("target.txt"), "x");
        }
        FailingLayer layer(2, EACCES);
        set_file_layer(&layer);
        Console::ScopedInput input("\n\n");
        Console::ScopedCapture capture;
        BasicFile file;
        if (c.create) {
            file.create(wat("target.txt"), true);
        } else {
            file.open_read(wat("target.txt"), true);
        }
        set_file_layer(nullptr);
        EXPECT_TRUE(file.is_open());
        EXPECT_EQ(layer.opens, 3);
        const std::string& t = capture.text();
        size_t count = 0;
        for (size_t p = t.find(c.title); p != std::string::npos; p = t.find(c.title, p + 1)) count++;
        EXPECT_EQ(count, 2u) << t;
        EXPECT_NE(t.find(at("target.txt")), std::string::npos) << t;
        EXPECT_NE(t.find("errno: 13"), std::string::npos) << t;
        EXPECT_NE(t.find("Re-attempting..."), std::string::npos) << t;
        EXPECT_NE(t.find("Press ENTER to continue . . ."), std::string::npos) << t;
    }
}

template <class F>
void with_console_on_stderr(const std::string& input, F f) {
    Console::FileOutput err(stderr);
    Console::ScriptedInput in(input);
    Console::set_output(&err);
    Console::set_input(&in);
    f();
}

using FileDeathTest = FileTest;

TEST_F(FileDeathTest, RetryAtTheEndOfInputEndsWithTheFailure) {
    FailingLayer layer(-1, EACCES);
    set_file_layer(&layer);
    BasicFile file;
    // Two ENTERs are answered with retries; then the input ends and the program ends.
    EXPECT_EXIT(with_console_on_stderr("\n\n", [&] { file.open_read(wat("x"), true); }),
                ::testing::ExitedWithCode(1), "Re-attempting.*Re-attempting.*Re-attempting.*Unable to open file.");
    EXPECT_EXIT(with_console_on_stderr("", [&] { file.create(wat("x"), true); }), ::testing::ExitedWithCode(1),
                "errno: 13.*Unable to create file.");
}

// A named pipe at the path at the end of input: the refusal, then the end, never a wait for a writer
// (the alarm ends a child that waits, which fails the test).
TEST_F(FileDeathTest, PromptedOpenOfANamedPipeAtTheEndOfInputEnds) {
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
    BasicFile file;
    EXPECT_EXIT(with_console_on_stderr("",
                                       [&] {
                                           alarm(60);
                                           file.open_read(wat("pipe"), true);
                                       }),
                ::testing::ExitedWithCode(1),
                "It is a named pipe, not a regular file.\n\nRe-attempting.*Unable to open file.");
}

TEST_F(FileDeathTest, FailedSeekIsFatalWithErrno) {
    BasicFile file;
    file.create(wat("s.bin"), false);
    EXPECT_EXIT(with_console_on_stderr("", [&] { file.seek_checked(~uint64_t(0)); }), ::testing::ExitedWithCode(1),
                "errno: 22.*Unable to move file pointer.");
}

TEST(FileModuleLine, NamesTheDefaultLayer) {
    Console::ScopedCapture capture;
    Console::colors_enabled = false;
    FileIO_module_info();
    Console::colors_enabled = true;
    EXPECT_EQ(capture.text(), "File IO         Default\n");
}

}  // namespace
