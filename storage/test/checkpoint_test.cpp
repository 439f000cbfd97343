#include "storage/checkpoint.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "runtime/console.h"
#include "runtime/file.h"
#include "runtime/sha256.h"
#include "runtime/strings.h"
#include "runtime/test_fault.h"
#include "runtime/test_support/work_dir.h"
#include "runtime/utf8.h"
#include "storage/test/support/checkpoint_units.h"
#include "storage/test/support/path_kinds.h"

namespace {

using checkpoint_units::file_bytes;

void put_file_bytes(const char* name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The file's 16-bit units widened, as an independent reader of the layout.
std::wstring file_units(const char* name) { return checkpoint_units::from_bytes(file_bytes(name)); }

std::string units_to_bytes(const std::wstring& w) { return checkpoint_units::to_bytes(w); }

std::wstring sample_section() {
    std::wstring text;
    append_checkpoint_section_header(text, L"Sample Section");
    append_field_i64_w(text, L"value             :", -1234567);
    append_field_w(text, L"name              :", L"/tmp/out dir");
    return text;
}

const char* kFile = "numbrook Checkpoint File.txt";

}  // namespace

using CheckpointFileTest = WorkDirTest;

TEST_F(CheckpointFileTest, NewCheckpointFileStartsWithBomRuleAndHeader) {
    Checkpoint cp(false);
    cp.write();
    std::string bytes = file_bytes(kFile);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(uint8_t(bytes[0]), 0xFF);
    EXPECT_EQ(uint8_t(bytes[1]), 0xFE);
    std::wstring units = file_units(kFile);
    std::wstring expected_start = std::wstring(1, wchar_t(0xFEFF)) + L"\r\n" + std::wstring(64, L'=') +
                                  L"\r\n==> numbrook Checkpoint File - DO NOT EDIT!!!\r\n\r\nProgram Version: \t" +
                                  a_to_w_direct(program_version_text()) + L"\r\n\r\n";
    EXPECT_EQ(units.substr(0, expected_start.size()), expected_start);
    EXPECT_FALSE(std::ifstream("numbrook Checkpoint File (new).txt").good());
}

TEST_F(CheckpointFileTest, HashLineIsSha256OfThirtyTwoBitUnitsIncludingTheBom) {
    Checkpoint cp(false);
    cp.push_text_frame(sample_section());
    cp.write();
    std::wstring units = file_units(kFile);
    std::wstring marker = L"\r\n** End Stack Frames **\r\n\r\n";
    std::size_t end = units.find(marker);
    ASSERT_NE(end, std::wstring::npos);
    end += marker.size();
    // Independent form of the hash: every unit as 4 little-endian bytes.
    std::string bytes;
    for (std::size_t i = 0; i < end; i++) {
        uint32_t u = uint32_t(units[i]);
        for (int k = 0; k < 4; k++) bytes += char((u >> (8 * k)) & 0xff);
    }
    char hex[64];
    sha256_hex_bytes(bytes.data(), bytes.size(), hex);
    EXPECT_EQ(units.substr(end), L"Hash:\t" + a_to_w_direct(std::string(hex, 64)) + L"\r\n");
}

TEST_F(CheckpointFileTest, LoadedCheckpointGivesBackFramesAndFields) {
    {
        Checkpoint cp(false);
        cp.push_text_frame(sample_section());
        cp.write();
    }
    Checkpoint loaded(true);
    ASSERT_EQ(loaded.frame_count(), 2u);
    EXPECT_EQ(loaded.next_frame, 1u);
    const wchar_t* pos = loaded.frame_body(1);
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(ckpt_read_int(pos), -1234567);
    std::wstring name;
    checkpoint_read_field(pos, name);
    EXPECT_EQ(name, L"/tmp/out dir");
    // Written again, a loaded checkpoint starts at its header rule (no byte-order mark) and loads again.
    loaded.write();
    std::wstring units = file_units(kFile);
    EXPECT_EQ(units.substr(0, 3), L"===");
    Checkpoint again(true);
    EXPECT_EQ(again.frame_count(), 2u);
}

TEST_F(CheckpointFileTest, ClearDeletesTheFile) {
    Checkpoint cp(false);
    cp.write();
    ASSERT_TRUE(std::ifstream(kFile).good());
    cp.clear();
    EXPECT_FALSE(std::ifstream(kFile).good());
}

// Only the file this process wrote or resumed from is deleted: anything put at the name since (the file
// moved away) is left standing, named by its kind.
TEST_F(CheckpointFileTest, ClearDeletesOnlyTheFileItWroteOrResumedFrom) {
    for (bool resumed : {false, true}) {
        for (const char* kind : {"a regular file", "a symbolic link"}) {
            SCOPED_TRACE(std::string(kind) + (resumed ? ", resumed" : ""));
            { Checkpoint(false).write(); }
            std::unique_ptr<Checkpoint> cp = std::make_unique<Checkpoint>(resumed);
            if (!resumed) cp->write();
            ASSERT_EQ(std::rename(kFile, "moved.txt"), 0);
            if (kind == std::string("a regular file")) put_file_bytes(kFile, "the user's");
            else ASSERT_EQ(symlink("moved.txt", kFile), 0);
            const char* in_the_way = nullptr;
            EXPECT_EQ(cp->clear(false, &in_the_way), EEXIST);
            EXPECT_STREQ(in_the_way, kind);
            struct stat st {};
            ASSERT_EQ(lstat(kFile, &st), 0) << "left standing";
            if (S_ISREG(st.st_mode)) {
                EXPECT_EQ(file_bytes(kFile), "the user's");
            }
            EXPECT_TRUE(std::filesystem::exists("moved.txt"));
            std::remove(kFile);
            ASSERT_EQ(std::rename("moved.txt", kFile), 0);
            EXPECT_EQ(cp->clear(false, &in_the_way), 0) << "its own file, back";
            EXPECT_EQ(in_the_way, nullptr);
            EXPECT_FALSE(std::filesystem::exists(kFile));
        }
    }
    // One that never wrote or loaded a checkpoint knows no file of its own there: it deletes none.
    Checkpoint never(false);
    put_file_bytes(kFile, "the user's");
    const char* in_the_way = nullptr;
    EXPECT_EQ(never.clear(false, &in_the_way), EEXIST);
    EXPECT_STREQ(in_the_way, "a regular file");
    EXPECT_EQ(file_bytes(kFile), "the user's");
    std::remove(kFile);
    EXPECT_EQ(never.clear(false, &in_the_way), 0) << "nothing there";
}

// A "(new)" file replaced before its rename (moved away, a user's file put at its name) is never put in
// place: refused by its kind and left standing, the checkpoint in place the last write's, if any.
TEST_F(CheckpointFileTest, AReplacedNewFileIsNeverPutInPlace) {
    // The open of "(new)" made, then the file moved away and another put at its name.
    struct ReplacedAfterOpen : FileLayer {
        std::FILE* open(const std::string& path, const char* mode) override {
            std::FILE* f = std::fopen(path.c_str(), mode);
            if (f != nullptr && path.find("(new)") != std::string::npos) {
                std::rename(path.c_str(), "moved.txt");
                put_file_bytes(path.c_str(), "the user's");
            }
            return f;
        }
        int rename(const std::string& from, const std::string& to) override {
            return std::rename(from.c_str(), to.c_str());
        }
    } layer;
    const char* fresh = "numbrook Checkpoint File (new).txt";
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "a checkpoint in place" : "the first write");
        Checkpoint cp(false);
        if (earlier) cp.write();
        const std::string before = earlier ? file_bytes(kFile) : "";
        cp.push_text_frame(sample_section());
        FileLayer* saved = set_file_layer(&layer);
        try {
            cp.write();
            ADD_FAILURE() << "written";
        } catch (const EntryInTheWay& e) {
            EXPECT_STREQ(e.kind, "a regular file");
            EXPECT_NE(e.text.find("The entry " + dir + "/" + fresh + " is a regular file, not a file this program wrote"),
                      std::string::npos)
                << e.text;
            EXPECT_NE(e.text.find(earlier ? "start again; the checkpoint is kept." : "start again."), std::string::npos)
                << e.text;
            if (!earlier) {
                EXPECT_EQ(e.text.find("kept"), std::string::npos) << "no checkpoint yet: " << e.text;
            }
        }
        set_file_layer(saved);
        EXPECT_EQ(file_bytes(fresh), "the user's");
        EXPECT_EQ(std::filesystem::exists(kFile), earlier);
        if (earlier) {
            EXPECT_EQ(file_bytes(kFile), before);
        }
        std::remove(fresh);
        std::remove("moved.txt");
        std::remove(kFile);
    }
}

using CheckpointFileDeathTest = CheckpointFileTest;

TEST_F(CheckpointFileDeathTest, AnyChangedOrMovedCharacterIsRefusedAndTheFileStays) {
    {
        Checkpoint cp(false);
        cp.push_text_frame(sample_section());
        cp.write();
    }
    const std::wstring good = file_units(kFile);
    struct Edit {
        const wchar_t* find;
        const wchar_t* replace;
    };
    const Edit edits[] = {
        {L"-1234567", L"-1234568"},          // a changed digit
        {L"/tmp/out dir\r\n", L"/tmp/out dir\r\n\r\n"},  // an added line end
        {L"Sample Section\r\n\r\n", L"Sample Section\r\n"},  // a removed line end
    };
    for (const Edit& e : edits) {
        std::wstring bad = good;
        std::size_t at = bad.find(e.find);
        ASSERT_NE(at, std::wstring::npos);
        bad.replace(at, std::wcslen(e.find), e.replace);
        put_file_bytes(kFile, units_to_bytes(bad));
        EXPECT_EXIT(
            {
                console_on_stderr();
                Checkpoint cp(true);
            },
            ::testing::ExitedWithCode(1), "Checksum Mismatch. Checkpoint file is corrupted.")
            << w_to_a_direct(e.replace);
        EXPECT_TRUE(std::ifstream(kFile).good());
    }
}

TEST_F(CheckpointFileDeathTest, AnotherBuildsCheckpointIsRefusedBeforeTheHash) {
    Checkpoint cp(false);
    std::wstring& header = cp.frames[0]->text;
    std::wstring version = a_to_w_direct(program_version_text());
    header.replace(header.find(version), version.size(), L"0.6.7 Build 9457 (Linux - x64 Other ~ Build)");
    cp.write();  // a consistent hash over another version text
    EXPECT_EXIT(
        {
            console_on_stderr();
            Checkpoint loaded(true);
        },
        ::testing::ExitedWithCode(1), "Cannot resume computation. The version does not match.");
}

TEST_F(CheckpointFileDeathTest, AFileNoReaderCanStartOnIsNamedAndKept) {
    {
        Checkpoint cp(false);
        cp.push_text_frame(sample_section());
        cp.write();
    }
    const std::string good = file_bytes(kFile);
    const std::size_t hash_line = good.size() - 2 * std::string("Hash:\t\r\n").size() - 2 * 64;
    struct Row {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    const Row rows[] = {
        {"empty", "", "it is empty"},
        {"cut in the middle", good.substr(0, good.size() / 4 * 2), "it ends before its end marker"},
        {"cut inside the hash line", good.substr(0, hash_line + 2 * 20), "it ends before its hash line is whole"},
        {"garbage", std::string("\x13\x9a\x00\x41*=\n\x07", 8) + std::string(500, '\xc3'),
         "it does not begin as a checkpoint file of this program"},
        {"another text", units_to_bytes(L"\xFEFF\r\n== notes ==\r\n** End Stack Frames **\r\n\r\n"),
         "it does not begin as a checkpoint file of this program"},
    };
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    for (const Row& row : rows) {
        put_file_bytes(kFile, row.bytes);
        EXPECT_EXIT(
            {
                console_on_stderr();
                Checkpoint cp(true);
            },
            ::testing::ExitedWithCode(1),
            std::string("The checkpoint file ") + here + "/numbrook Checkpoint File.txt cannot be read: " +
                row.reason + ".*\n.*Deleting it abandons the unfinished computation.")
            << row.what;
        EXPECT_EQ(file_bytes(kFile), row.bytes) << row.what;
    }
    // No file at all where the checkpoint should be: named as what it is, and a pipe must not hold the open.
    for (const PathKind& kind : kNotRegularFiles) {
        std::remove(kFile);
        ASSERT_EQ(kind.make(kFile), 0) << kind.what;
        EXPECT_EXIT(
            {
                console_on_stderr();
                Checkpoint cp(true);
            },
            ::testing::ExitedWithCode(1),
            std::string("The checkpoint file ") + here + "/numbrook Checkpoint File.txt cannot be read: " +
                kind.refusal + "\\.")
            << kind.what;
        rmdir(kFile);
    }
    std::remove(kFile);
    // One stray byte after a whole hash line is no damage: the file loads as before.
    put_file_bytes(kFile, good + "x");
    Checkpoint loaded(true);
    EXPECT_EQ(loaded.frame_count(), 2u);
}

TEST(CheckpointText, IntegerFieldsReadSignedAndEmpty) {
    struct Case {
        const wchar_t* line;
        int64_t value;
    } cases[] = {
        {L"k:\t0\r\n", 0},   {L"k:\t-0\r\n", 0},   {L"k:\t\r\n", 0},
        {L"k:\t-42\r\n", -42}, {L"k:\t9223372036854775807\r\n", INT64_MAX},
        {L"k:\t4609434218613702656\n", 4609434218613702656},
    };
    for (const Case& c : cases) {
        const wchar_t* pos = c.line;
        EXPECT_EQ(ckpt_read_int(pos), c.value) << w_to_a_direct(c.line);
        EXPECT_EQ(*pos, 0) << w_to_a_direct(c.line);
    }
}

TEST(CheckpointText, TextFieldsDropCarriageReturnsAndStopAtTheEndMarker) {
    const wchar_t* text = L"path:\ta\rb c\r\nnext:\tx*rest";
    const wchar_t* pos = text;
    std::wstring out;
    checkpoint_read_field(pos, out);
    EXPECT_EQ(out, L"ab c");
    checkpoint_read_field(pos, out);
    EXPECT_EQ(out, L"x");
    EXPECT_EQ(std::wstring(pos), L"rest");
}

TEST(CheckpointText, SectionsSplitAtRulesAndStopAtTheEndMarker) {
    std::wstring text = L"\xFEFF";
    append_checkpoint_section_header(text, L"One");
    text += L"a:\t1\r\n";
    append_checkpoint_section_header(text, L"Two");
    text += L"b:\t2\r\n\r\n** End Stack Frames **\r\n";
    const wchar_t* pos = text.c_str();
    std::wstring first, second, none;
    pos = split_next_frame(pos, first);
    ASSERT_NE(pos, nullptr);
    pos = split_next_frame(pos, second);
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(split_next_frame(pos, none), nullptr);
    const wchar_t* body = checkpoint_section_body(first.c_str());
    EXPECT_EQ(ckpt_read_int(body), 1);
    body = checkpoint_section_body(second.c_str());
    EXPECT_EQ(ckpt_read_int(body), 2);
    EXPECT_EQ(first.substr(0, 64), std::wstring(64, L'='));
}

TEST(CheckpointTextDeathTest, MissingTabOrEndOfTextIsTheParseError) {
    const wchar_t* cases[] = {L"k: 12\r\n", L"k:\t12", L"k:\t1x\r\n"};
    for (const wchar_t* c : cases) {
        EXPECT_EXIT(
            {
                console_on_stderr();
                const wchar_t* pos = c;
                ckpt_read_int(pos);
            },
            ::testing::ExitedWithCode(1), "Unexpected end of string.")
            << w_to_a_direct(c);
    }
}

// A line out of place hands its value to another field; each reader names the label it expects.
TEST(CheckpointTextDeathTest, LinesOutOfOrderAreRefusedByName) {
    const wchar_t* in_order = L"    a  :\t1\r\nb name:\tx\r\n";
    const wchar_t* pos = in_order;
    EXPECT_EQ(ckpt_read_int(pos, L"    a  :"), 1);
    std::wstring field;
    checkpoint_read_field(pos, L"b name:", field);
    EXPECT_EQ(field, L"x");
    EXPECT_EQ(*pos, 0);

    const wchar_t* swapped = L"b name:\tx\r\n    a  :\t1\r\n";
    EXPECT_EXIT(
        {
            console_on_stderr();
            const wchar_t* p = swapped;
            ckpt_read_int(p, L"    a  :");
        },
        ::testing::ExitedWithCode(1),
        "Cannot resume computation. The checkpoint file is invalid: the line \"b name\" stands where the line \"a\" "
        "belongs.");
    EXPECT_EXIT(
        {
            console_on_stderr();
            const wchar_t* p = swapped + 11;
            checkpoint_read_field(p, L"b name:", field);
        },
        ::testing::ExitedWithCode(1), "the line \"a\" stands where the line \"b name\" belongs.");
}

// ---- An interrupted replacement, finished at start-up ----

namespace {

const char* kNew = "numbrook Checkpoint File (new).txt";
const char* kAside = "numbrook Checkpoint File (set aside).txt";
const char* kAside2 = "numbrook Checkpoint File (set aside 2).txt";

// The bytes of a whole checkpoint whose one section holds `value`.
std::string checkpoint_with(int64_t value) {
    {
        Checkpoint cp(false);
        std::wstring text;
        append_checkpoint_section_header(text, L"Sample Section");
        append_field_i64_w(text, L"value             :", value);
        cp.push_text_frame(text);
        cp.write();
    }
    std::string bytes = file_bytes(kFile);
    std::remove(kFile);
    return bytes;
}

// What stands at a name, as a row compares it: "-" nothing, "pipe", "folder", else the file's bytes.
std::string found_at(const char* name) {
    struct stat st {};
    if (lstat(name, &st) != 0) return "-";
    if (S_ISFIFO(st.st_mode)) return "pipe";
    if (S_ISDIR(st.st_mode)) return "folder";
    if (S_ISLNK(st.st_mode)) return "link";
    return file_bytes(name);
}

void make_at(const char* name, const std::string& what) {
    if (what == "-") return;
    if (what == "pipe") {
        ASSERT_EQ(mkfifo(name, 0600), 0);
    } else if (what == "folder") {
        ASSERT_EQ(mkdir(name, 0700), 0);
    } else if (what == "link") {
        ASSERT_EQ(symlink("nowhere", name), 0);  // dangling
    } else {
        put_file_bytes(name, what);
    }
}

}  // namespace

// Every state the checkpoint's three names can be left in by a stop or a power cut inside a write (and a
// few a user makes): the resume and the judgement of other runs must agree on which file is the
// checkpoint, so the settlement renames a whole "(new)" file with no checkpoint file into place, sets
// aside every other regular "(new)" file, refuses where only the user can choose or an entry the program
// did not write stands at one of the names, and never deletes a file.
TEST_F(CheckpointFileDeathTest, AnInterruptedReplacementIsFinishedAsItsStateAllows) {
    const std::string old_one = checkpoint_with(1), newer = checkpoint_with(2), earlier = checkpoint_with(0);
    const std::string cut = newer.substr(0, newer.size() / 2), damaged = old_one.substr(0, old_one.size() / 2);
    std::string changed = newer;
    changed[changed.find(std::string("2\0\r\0", 4))] = '3';  // the value, its hash left as it was
    char here_text[4096];
    ASSERT_NE(getcwd(here_text, sizeof here_text), nullptr);
    const std::string here = std::string(here_text) + "/";
    enum Outcome { resume, nothing, refused };
    struct Row {
        const char* what;
        std::string main, fresh, aside;                // before
        Outcome outcome;
        std::string main_after, fresh_after, aside_after;  // after (a refusal changes nothing)
        std::string said;                              // the console line, or the refusal
        std::string second_aside_after = "-";          // "(set aside 2)"
        std::string fault = "";                        // the test seam's, in the settling process
    };
    const std::string fits = "the checkpoint file beside it is complete, and the saved records fit it";
    const std::string set_aside = "Set aside the interrupted checkpoint replacement (";
    const std::string renamed = "): " + here + kNew + " renamed to " + here + kAside + ".";
    const Row rows[] = {
        {"only a whole (new) file: the checkpoint", "-", newer, "-", resume, newer, "-", "-",
         "Finished the interrupted checkpoint replacement: " + here + kNew + " renamed to " + here + kFile + "."},
        {"a whole (new) beside the whole old file", old_one, newer, "-", resume, old_one, "-", newer,
         set_aside + fits + renamed},
        {"a (new) file cut short, alone", "-", cut, "-", nothing, "-", "-", cut,
         set_aside + "it ends before its end marker (the file was cut short)" + renamed},
        {"a (new) file cut short beside the old file", old_one, cut, "-", resume, old_one, "-", cut,
         set_aside + "it ends before its end marker (the file was cut short)" + renamed},
        {"a (new) file whose text was changed", "-", changed, "-", nothing, "-", "-", changed,
         set_aside + "its hash does not match its text" + renamed},
        {"a named pipe at (new)", "-", "pipe", "-", refused, "-", "pipe", "-",
         "The entry " + here + ".*new.*is a named pipe, not a file this program wrote, so the run leaves it as it "
         "is..Move or delete that entry and start again[.]"},
        {"a dangling link at (new)", "-", "link", "-", refused, "-", "link", "-",
         "The entry " + here + ".*new.*is a symbolic link, not a file this program wrote, so the run leaves it as "
         "it is..Move or delete that entry and start again[.]"},
        {"a folder at (new) beside the old file", old_one, "folder", "-", refused, old_one, "folder", "-",
         "The entry " + here + ".*new.*is a folder, not a file this program wrote, so the run leaves it as it "
         "is..Move or delete that entry and start again; the checkpoint is kept."},
        // A write whose rename a folder at the final name refused: its "(new)" file is the checkpoint.
        {"a whole (new) beside a folder at the checkpoint's name", "folder", newer, "-", refused, "folder", newer,
         "-",
         "The entry " + here + kFile + " is a folder, not a file this program wrote, so the run leaves it as it "
         "is..Move or delete that entry and start again: the complete checkpoint " + here + ".*is resumed then."},
        {"a (new) file cut short beside a damaged old file", damaged, cut, "-", resume, damaged, "-", cut,
         set_aside + "it ends before its end marker (the file was cut short)" + renamed},
        {"a set-aside file alone is not resumed", "-", "-", earlier, nothing, "-", "-", earlier, ""},
        {"the old file alone", old_one, "-", "-", resume, old_one, "-", "-", ""},
        {"a whole (new) beside a damaged old file", damaged, newer, "-", refused, damaged, newer, "-",
         "The checkpoint file " + here + kFile + " cannot be read: it ends before its end marker .the file was "
         "cut short.; beside it, " + here + ".*is complete, written after it and never put in its place.*To "
         "resume from .*, delete " + here + kFile + " by hand and start again; nothing was changed."},
        // A later stop inside a write beside an earlier one set aside: the next set-aside name.
        {"a whole (new) to set aside, the first name taken", old_one, newer, earlier, resume, old_one, "-", earlier,
         set_aside + fits + "): " + here + kNew + " renamed to " + here + kAside2 + ".", newer},
        {"a (new) file cut short to set aside, the first name taken", "-", cut, earlier, nothing, "-", "-", earlier,
         set_aside + "it ends before its end marker (the file was cut short)): " + here + kNew + " renamed to " +
             here + kAside2 + ".",
         cut},
        // A read that fails tells nothing: the file may be the whole checkpoint, never set aside for it.
        {"a (new) file that cannot be read", "-", newer, "-", refused, "-", newer, "-",
         "The interrupted checkpoint replacement " + here + ".*new.* cannot be read: Input/output error..Start "
         "again once it can be read; nothing was changed[.]",
         "-", "read@(new).txt:1"},
        // Beside a whole checkpoint the records fit that one, whatever "(new)" holds.
        {"a (new) file that cannot be read beside the whole old file", old_one, newer, "-", resume, old_one, "-",
         newer, set_aside + "it cannot be read (Input/output error)" + renamed, "-", "read@(new).txt:1"},
    };
    for (const Row& row : rows) {
        make_at(kFile, row.main);
        make_at(kNew, row.fresh);
        make_at(kAside, row.aside);
        if (row.outcome == refused) {
            EXPECT_EXIT(
                {
                    console_on_stderr();
                    set_test_faults(row.fault);
                    settle_checkpoint_replacement();
                },
                ::testing::ExitedWithCode(1), row.said)
                << row.what;
        } else {
            Console::ScopedCapture capture;
            set_test_faults(row.fault);
            EXPECT_EQ(settle_checkpoint_replacement(), row.outcome == resume) << row.what;
            set_test_faults("");
            const std::string said = capture.text();
            if (row.said.empty()) {
                EXPECT_EQ(said, "") << row.what;
            } else {
                EXPECT_NE(said.find(row.said + "\n"), std::string::npos) << row.what << ": " << said;
            }
        }
        EXPECT_EQ(found_at(kFile), row.main_after) << row.what;
        EXPECT_EQ(found_at(kNew), row.fresh_after) << row.what;
        EXPECT_EQ(found_at(kAside), row.aside_after) << row.what;
        EXPECT_EQ(found_at(kAside2), row.second_aside_after) << row.what;
        // What the settlement put in place is what the load takes.
        if (row.main_after == newer) {
            Checkpoint loaded(true);
            const wchar_t* pos = loaded.frame_body(1);
            EXPECT_EQ(ckpt_read_int(pos), 2) << row.what;
        }
        for (const char* name : {kFile, kNew, kAside, kAside2}) std::filesystem::remove(name);
    }
    // Every set-aside name taken: only the user can choose.
    make_at(kFile, old_one);
    make_at(kNew, newer);
    for (unsigned n = 1; n <= kCheckpointSetAsideNames; n++)
        make_at(w_to_utf8(checkpoint_set_aside_name(n)).c_str(), earlier);
    EXPECT_EXIT(
        {
            console_on_stderr();
            settle_checkpoint_replacement();
        },
        ::testing::ExitedWithCode(1),
        "The interrupted checkpoint replacement .* cannot be used .the checkpoint file beside it is complete, and "
        "the saved records fit it., and " + here + ".* and every other name where it would be set aside are "
        "taken.*Neither is the checkpoint to resume from: delete one of them by hand and start again; nothing "
        "was changed.");
    EXPECT_EQ(found_at(kNew), newer);
}

// The set-aside names: the first, then numbered from 2; nothing else is taken for one.
TEST(CheckpointSetAside, NamesAreTheFirstThenNumbered) {
    EXPECT_EQ(checkpoint_set_aside_name(1), L"numbrook Checkpoint File (set aside).txt");
    EXPECT_EQ(checkpoint_set_aside_name(2), L"numbrook Checkpoint File (set aside 2).txt");
    for (unsigned n = 1; n <= kCheckpointSetAsideNames; n++)
        EXPECT_TRUE(is_checkpoint_set_aside_name(checkpoint_set_aside_name(n))) << n;
    for (const wchar_t* number : {L"1", L"0", L"02", L"100", L"x", L"", L"2 "})
        EXPECT_FALSE(is_checkpoint_set_aside_name(L"numbrook Checkpoint File (set aside " + std::wstring(number) +
                                                  L").txt"))
            << w_to_utf8(number);
    EXPECT_FALSE(is_checkpoint_set_aside_name(kCheckpointFileName));
    EXPECT_FALSE(is_checkpoint_set_aside_name(kCheckpointNewFileName));
}

// A file far longer than any checkpoint is refused by its length before it is read (a 512 MB file took
// 1.5 GB of memory), and kept.
TEST_F(CheckpointFileDeathTest, AFileLongerThanAnyCheckpointIsRefusedUnread) {
    const std::string good = checkpoint_with(1);
    put_file_bytes(kFile, good);
    ASSERT_EQ(truncate(kFile, (off_t(256) << 20) + 1), 0);  // sparse: no disk needed
    EXPECT_EXIT(
        {
            console_on_stderr();
            Checkpoint cp(true);
        },
        ::testing::ExitedWithCode(1),
        "numbrook Checkpoint File.txt cannot be read: it is longer than 268435456 bytes\\.");
    struct stat st {};
    ASSERT_EQ(stat(kFile, &st), 0);
    EXPECT_EQ(st.st_size, (off_t(256) << 20) + 1);
}
