// The formats around saved records: which names are records and swap files, the run token, the owner
// record in each of its forms, the record names a checkpoint text names, the run token a checkpoint
// carries.
#include "storage/swap_owner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "runtime/test_support/work_dir.h"
#include "runtime/utf8.h"
#include "storage/checkpoint.h"

namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef";

// Two bytes a character, low byte first, so U+FEFF becomes FF FE, the byte order mark. A character
// above 0xFFFF would lose its upper bits; the texts here have none.
std::string utf16(const std::wstring& text) {
    std::string bytes;
    for (wchar_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char((c >> 8) & 0xFF);
    }
    return bytes;
}

}  // namespace

using SwapOwnerFormats = WorkDirTest;

TEST_F(SwapOwnerFormats, OnlyRecordFilesCount) {
    ASSERT_EQ(mkdir("S", 0775), 0);
    for (const char* name : {"nbr_checkpoint11_0_InvSqrt.nsf", "nbr_checkpoint11_0_InvSqrt.sf", "nbr_Ta.sf",
                             "nbr_checkpoint.nsf", "pathcheck.nsf", "xnbr_checkpoint1_0_Pi.nsf",
                             "nbr_checkpoint1_0_Pi.nsf.bak"})
        std::ofstream(std::string("S/") + name) << "x";
    // Just one of the files counts: another ending, anything before or after the name, or missing
    // numbers are each enough to shut a file out.
    EXPECT_EQ(record_files_in(L"S"), std::vector<std::wstring>{L"nbr_checkpoint11_0_InvSqrt.nsf"});
    EXPECT_TRUE(record_files_in(L"no such folder").empty());
    // Swap files: the live numbers and the series' start numbers, never a saved record.
    struct Case {
        const wchar_t* name;
        bool swap;
    } cases[] = {{L"nbr_Ta.sf", true},           {L"nbr_.sf", true},           {L"nbf_Pstart.sf", true},
                 {L"nbr_0000000000001000.sf", true}, {L"nbr_checkpoint.sf", true}, {L"nbr_checkpoint5_0_Pi.sf", false},
                 {L"nbr_Ta.sfx", false},         {L"xnbr_Ta.sf", false},       {L"nbf_Pstart.nsf", false}};
    // nbr_checkpoint.sf is a swap file since it lacks a record's numbers, while
    // nbr_checkpoint5_0_Pi.sf has them and is refused despite its .sf ending.
    for (const Case& c : cases) EXPECT_EQ(is_swap_file_name(c.name), c.swap) << w_to_utf8(c.name);
}

TEST(RunToken, DrawnAnewAndRecognised) {
    std::set<std::string> drawn;
    for (int i = 0; i < 100; i++) {
        const std::string t = new_run_token();
        EXPECT_TRUE(is_run_token(t)) << t;
        drawn.insert(t);
    }
    // The set drops repeats, so 100 entries mean that no token was drawn twice.
    EXPECT_EQ(drawn.size(), 100u);
    // In turn: empty, 31 digits, 33 digits, capitals, and a blank within the right length.
    for (const char* bad : {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                            "0123456789ABCDEF0123456789abcdef", "0123456789abcdef 123456789abcdef"})
        EXPECT_FALSE(is_run_token(bad)) << bad;
}

// Every form an owner record is found in: this version's three lines, an earlier version's path alone
// (with any line end, blanks after it), and what is none of them.
TEST_F(SwapOwnerFormats, OwnerRecordForms) {
    ASSERT_EQ(mkdir("S", 0775), 0);
    FolderId id;
    {
        FolderHandle here(".");
        ASSERT_TRUE(folder_id(here.fd, id));
    }
    // The reader must give back both path and id as written, though the id is that of the test's
    // own folder and not of /w/a b.
    const std::string current = owner_record_text("/w/a b", id, kToken);
    struct Case {
        const char* what;
        std::string bytes;
        OwnerForm form;
        std::string path;
    };
    // An earlier record needs an absolute path and a line end; blanks before the line end are
    // dropped, the one inside the path is kept. A current record with any part altered is
    // malformed and not read as an earlier one: cutting its last 2 characters and adding the
    // newline again leaves a token of 31 digits. The NUL case passes its length, 7, since the
    // string would otherwise end at the NUL.
    const Case cases[] = {
        {"this version's", current, OwnerForm::current, "/w/a b"},
        {"earlier, LF", "/w/a b\n", OwnerForm::earlier, "/w/a b"},
        {"earlier, CRLF", "/w/a b\r\n", OwnerForm::earlier, "/w/a b"},
        {"earlier, blanks before LF", "/w/a b  \t\n", OwnerForm::earlier, "/w/a b"},
        {"earlier, blanks before CRLF", "/w/a b \r\n", OwnerForm::earlier, "/w/a b"},
        {"earlier, no line end", "/w/a b", OwnerForm::malformed, ""},
        {"relative path", "w/a\n", OwnerForm::malformed, ""},
        {"empty", "", OwnerForm::malformed, ""},
        {"two lines", "/w\nrun " + kToken + "\n", OwnerForm::malformed, ""},
        {"this version's with CRLF", "/w/a b\r\n" + current.substr(current.find('\n') + 1), OwnerForm::malformed, ""},
        {"a word changed", current.substr(0, current.find("inode")) + "index" +
                               current.substr(current.find("inode") + 5),
         OwnerForm::malformed, ""},
        {"a short token", current.substr(0, current.size() - 2) + "\n", OwnerForm::malformed, ""},
        {"a NUL in the path", std::string("/w/a\0b\n", 7), OwnerForm::malformed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream("S/numbrook Swap Owner.txt", std::ios::binary | std::ios::trunc) << c.bytes;
        FolderHandle dir("S");
        const OwnerRecord record = read_owner_record(dir.fd);
        EXPECT_EQ(int(record.form), int(c.form));
        EXPECT_EQ(record.path, c.path);
        if (c.form == OwnerForm::current) {
            EXPECT_EQ(record.token, kToken);
            // Without a creation time, equal numbers do not prove the same folder, as an inode
            // number can be used again after a folder is deleted; so even the same id then
            // compares as unknown.
            EXPECT_EQ(int(compare_folder_ids(record.id, id)), int(id.born ? Sameness::same : Sameness::unknown));
        }
    }
    // The regular file has to go first: its absence is a case of its own, and mkfifo fails on a
    // name that exists.
    ASSERT_EQ(unlink("S/numbrook Swap Owner.txt"), 0);
    FolderHandle dir("S");
    EXPECT_EQ(int(read_owner_record(dir.fd).form), int(OwnerForm::absent));
    ASSERT_EQ(mkfifo("S/numbrook Swap Owner.txt", 0600), 0);
    const OwnerRecord pipe = read_owner_record(dir.fd);  // never waits for a writer
    EXPECT_EQ(int(pipe.form), int(OwnerForm::unusable));
    EXPECT_NE(pipe.why.find("it is a named pipe, not a regular file"), std::string::npos) << pipe.why;
}

// The names a checkpoint text names (look-alikes are not names), and the run token a checkpoint file
// carries, read without trusting the file.
TEST_F(SwapOwnerFormats, WhatACheckpointNames) {
    const std::wstring text = L"nbr_checkpoint11_0_Pi.nsf\r\n    file:\tnbr_checkpoint3_1_Q1.nsf\r\n"
                              L"nbr_checkpoint4_0_Pi.nsf.bak x nbr_checkpoint5_0_Pi-x.nsf nbr_checkpoint6_0_Pi";
    // The name before .bak counts in a text, though a file with that whole name is no record in a
    // folder. The -x before the ending and the missing ending rule out the last two.
    EXPECT_EQ(record_names_in_text(text),
              (std::set<std::wstring>{L"nbr_checkpoint11_0_Pi.nsf", L"nbr_checkpoint3_1_Q1.nsf",
                                      L"nbr_checkpoint4_0_Pi.nsf"}));
    auto write = [](const wchar_t* name, const std::wstring& body) {
        std::ofstream(w_to_utf8(name), std::ios::binary | std::ios::trunc) << utf16(body);
    };
    FolderHandle here(".");
    EXPECT_EQ(int(look_at_checkpoint(here.fd, kCheckpointFileName).kind), int(CheckpointLook::absent));
    write(kCheckpointFileName, L"\xFEFF==> x\r\n" + std::wstring(kRunTokenLabel) + L"\t" + utf8_to_w(kToken) + L"\r\n");
    CheckpointLook look = look_at_checkpoint(here.fd, kCheckpointFileName);
    EXPECT_EQ(int(look.kind), int(CheckpointLook::regular));
    EXPECT_EQ(look.token, kToken);
    // A token cut short comes back as empty, not as its first four digits, and the file still
    // counts as regular.
    write(kCheckpointFileName, L"cut short " + std::wstring(kRunTokenLabel) + L"\t0123");
    look = look_at_checkpoint(here.fd, kCheckpointFileName);
    EXPECT_EQ(int(look.kind), int(CheckpointLook::regular));
    EXPECT_EQ(look.token, "");
    write(kCheckpointNewFileName, L"nbr_checkpoint7_0_Pi.nsf");
    bool readable = false;
    // Names are gathered from both checkpoint files; the first holds none here, so this one comes
    // from the new file.
    EXPECT_EQ(record_names_in_checkpoints(here.fd, readable), (std::set<std::wstring>{L"nbr_checkpoint7_0_Pi.nsf"}));
    EXPECT_TRUE(readable);
    ASSERT_EQ(unlink(w_to_utf8(kCheckpointFileName).c_str()), 0);
    ASSERT_EQ(mkfifo(w_to_utf8(kCheckpointFileName).c_str(), 0600), 0);
    EXPECT_EQ(int(look_at_checkpoint(here.fd, kCheckpointFileName).kind), int(CheckpointLook::unusable));
    record_names_in_checkpoints(here.fd, readable);
    // One file that cannot be read is enough for false, even with the other still readable, since
    // the names found may then be incomplete.
    EXPECT_FALSE(readable);
}
