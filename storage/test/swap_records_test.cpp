// The lifecycle of saved records in swap folders: the judgement of every combination of owner record,
// owner's folder and owner's checkpoint; the claim, the mark and the end of a finished run; the one table
// of states that storage/README.md shows.
#include "storage/swap_records.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/folder_lock.h"
#include "runtime/strings.h"
#include "runtime/test_fault.h"
#include "runtime/test_hold.h"
#include "runtime/test_support/console_text.h"
#include "runtime/test_support/entries_in_the_way.h"
#include "runtime/test_support/folder_holder.h"
#include "runtime/test_support/work_dir.h"
#include "runtime/utf8.h"
#include "storage/checkpoint.h"
#include "storage/raid_descriptor.h"
#include "storage/raid_path_file.h"
#include "storage/swap_owner.h"

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string real(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    std::string s = r != nullptr ? r : "";
    std::free(r);
    return s;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A checkpoint file whose one frame records the given numbers, as the frames write their entries; with a
// token, the run-time line that carries it.
void write_checkpoint(const std::string& folder, const wchar_t* file_name, const std::vector<std::wstring>& names,
                      const std::string& token = "") {
    std::wstring text = L"\xFEFF\r\n==> nbf_Pi_S()\r\n\r\nDepth:\t0\r\nStep:\t3\r\n";
    for (const std::wstring& n : names) text += n + L"\r\n    file:\t" + n + L"\r\n    T   :\t1\r\n";
    if (!token.empty()) text += std::wstring(kRunTokenLabel) + L"\t" + utf8_to_w(token) + L"\r\n";
    text += L"\r\n** End Stack Frames **\r\n\r\nHash:\t0\r\n";
    std::string bytes;
    for (wchar_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char((c >> 8) & 0xFF);
    }
    std::ofstream(folder + "/" + w_to_utf8(file_name), std::ios::binary) << bytes;
}

// A whole checkpoint file (layout and hash) at `path`, as a write of the program leaves it, naming the
// records `names`; with a token, the run-time line that carries it (an earlier version's carries none).
void write_whole_checkpoint(const std::string& path, const std::string& token = "",
                            const std::vector<std::wstring>& names = {}) {
    Checkpoint checkpoint(false);
    std::wstring frame = L"\r\n==> nbf_Pi_S()\r\n\r\nDepth:\t0\r\nStep:\t3\r\n";
    for (const std::wstring& n : names) frame += n + L"\r\n    file:\t" + n + L"\r\n";
    checkpoint.push_text_frame(frame);
    if (!token.empty()) checkpoint.push_text_frame(std::wstring(kRunTokenLabel) + L"\t" + utf8_to_w(token) + L"\r\n");
    std::string bytes;
    for (wchar_t c : checkpoint.file_text()) bytes += {char(c & 0xFF), char((c >> 8) & 0xFF)};
    std::ofstream(path, std::ios::binary) << bytes;
}

// The checkpoint file in the working folder as the one `checkpoint` resumed from: written again through it
// with the text it holds, so that it knows which file it is (its end deletes that file only).
void resume_from_file(Checkpoint& checkpoint) {
    checkpoint.push_text_frame(checkpoint_text_of_units(slurp(w_to_utf8(kCheckpointFileName))));
    checkpoint.write();
}

// A record or swap file as the run's path files write it: known as the run's own (note_own_file), as a
// file they made is.
void write_own(const std::string& path, const std::string& bytes = "x") {
    std::ofstream(path) << bytes;
    FileIdentity id;
    unsigned mode = 0;
    if (identify(AT_FDCWD, path.c_str(), id, mode)) note_own_file(id);
}

// A configuration of one RAID 0 path at `folder` itself (no "nbs-GG-P" made).
void one_path(RaidConfig& config, const std::wstring& folder) {
    config.groups.clear();
    config.groups.emplace_back();
    config.groups[0].type = kRaid0;
    RaidPath path;
    path.Path = folder;
    config.groups[0].paths.push_back(std::move(path));
}

// The owner record a run of `token` in the current working folder writes into `folder`.
void claim_swap_folder(const std::wstring& folder, const std::string& token) {
    RaidConfig config;
    one_path(config, folder);
    SwapRecordBook book(config, token, false);
    book.claim();
}

const std::wstring kA = L"nbr_checkpoint11_0_InvSqrt.nsf";
const std::wstring kB = L"nbr_checkpoint10_0_Series.nsf";
const std::string kThisRun = "0123456789abcdef0123456789abcdef";
const std::string kOtherRun = "fedcba9876543210fedcba9876543210";
const std::string kThirdRun = "00112233445566778899aabbccddeeff";
const std::string kCheckpoint = "numbrook Checkpoint File.txt";

class SwapRecordsTest : public WorkDirTest {
protected:
    // The swap folder "S/nbs-00-0" holding records kA and kB, and another working folder "w2".
    void SetUp() override {
        WorkDirTest::SetUp();
        ASSERT_EQ(mkdir("S", 0775), 0);
        ASSERT_EQ(mkdir(swap.c_str(), 0775), 0);
        ASSERT_EQ(mkdir("w2", 0775), 0);
        here = real(".");
        other = real("w2");
    }
    void put_records(const std::vector<std::wstring>& names) {
        for (const std::wstring& n : names) std::ofstream(swap + "/" + w_to_utf8(n)) << "words";
    }
    void write_owner(const std::string& bytes) {
        std::ofstream(swap + "/numbrook Swap Owner.txt", std::ios::binary) << bytes;
    }
    // The owner record a run of `token` in `folder` writes; the mark line its claim writes with it is taken
    // away, for the case to set up the mark it needs.
    void claim_from(const std::string& folder, const std::string& token) {
        ASSERT_EQ(chdir(folder.c_str()), 0);
        claim_swap_folder(utf8_to_w(here + "/" + swap), token);
        std::remove("numbrook Run Mark.txt");
        ASSERT_EQ(chdir(here.c_str()), 0);
    }
    SwapFolderJudgement judge(const std::string& token = kThisRun) { return judge_swap_folder(utf8_to_w(swap), token); }

    const std::string swap = "S/nbs-00-0";
    std::string here, other;
};

// The owner record's second line with another birth time: a folder made again with the numbers of the old.
std::string reborn(std::string record) {
    const std::size_t at = record.find(" born ");
    const std::size_t end = record.find('\n', at);
    return record.replace(at, end - at, " born 1000000000.000000001");
}

}  // namespace

TEST_F(SwapRecordsTest, JudgementOfEveryOwnerAndCheckpoint) {
    ASSERT_EQ(mkdir("w3", 0775), 0);                      // a folder with no checkpoint
    ASSERT_EQ(mkdir("w\xc3\xbc \xe6\x95\xb0", 0775), 0);  // "wü 数"
    ASSERT_EQ(symlink(other.c_str(), "link-w2"), 0);
    ASSERT_EQ(symlink(here.c_str(), "link-here"), 0);
    std::ofstream("a-file") << "not a folder";
    const std::string uni = real("w\xc3\xbc \xe6\x95\xb0");
    // Opening a named pipe for reading, or reading a device, would hold the judgement for ever: the test
    // ends (fails) instead.
    alarm(120);
    using V = SwapOwnership;
    const std::string record = "S/nbs-00-0/numbrook Swap Owner.txt";
    struct Case {
        const char* what;
        std::vector<std::wstring> records;
        // Old form: "*" + folder: that folder's real path alone; "@" + link: the path through the link;
        // else the bytes as they are. Null: none.
        const char* owner_record;
        std::string claimed_by;     // new form: the record a run in this folder writes ...
        std::string claim_token;    // ... for this token
        std::string owner_folder;   // the folder whose checkpoint files are written
        std::vector<std::wstring> checkpoint, new_checkpoint;
        std::function<void()> then;  // what happens after the records and checkpoints are written
        V verdict;
        const char* reason;  // a piece of the reason, or null for none
        std::string token = kThisRun;
        std::vector<std::wstring> set_aside = {};  // owned: the names set aside it holds, no checkpoint
    };
    auto move_away = [](const char* folder) {
        return [folder] {
            ASSERT_EQ(rename(folder, (std::string(folder) + ".away").c_str()), 0);
            ASSERT_EQ(mkdir(folder, 0775), 0);
        };
    };
    auto replace_entry = [](std::string path, const char* kind) {
        return [path, kind] {
            std::remove(path.c_str());
            const std::string k = kind;
            int made = -1;
            if (k == "folder") made = mkdir(path.c_str(), 0775);
            if (k == "pipe") made = mkfifo(path.c_str(), 0664);
            if (k == "zero") made = symlink("/dev/zero", path.c_str());
            if (k == "nothing") made = symlink("/no/such/file", path.c_str());
            ASSERT_EQ(made, 0) << path;
        };
    };
    const std::string w2_checkpoint = "w2/" + kCheckpoint;
    // The mark a run of `token` leaves in the folder it wrote a checkpoint in.
    auto mark = [](const std::string& folder, const std::string& token) {
        return [folder, token] { std::ofstream(folder + "/numbrook Run Mark.txt") << "run " + token + "\n"; };
    };
    // A whole checkpoint (its layout and hash) set aside, naming `names`: one the user could put back and
    // resume; of the run of `token`, or of an earlier version (none).
    auto set_aside = [](const std::string& folder, const std::wstring& name = kCheckpointSetAsideFileName,
                        const std::string& token = "", std::vector<std::wstring> names = {kA}) {
        return [folder, name, token, names] { write_whole_checkpoint(folder + "/" + w_to_utf8(name), token, names); };
    };
    const std::string set_aside_name = w_to_utf8(kCheckpointSetAsideFileName);
    auto crlf = [&] {
        std::string r = slurp(record), out;
        for (char ch : r) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        write_owner(out);
    };
    const Case cases[] = {
        {"no records at all", {}, "*w2", "", "", "w2", {kA}, {}, nullptr, V::free, nullptr},
        // Owner records of this version.
        {"another folder's checkpoint", {kA, kB}, nullptr, "w2", kOtherRun, "w2", {kA}, {}, nullptr, V::owned, nullptr},
        {"named only by its (new) file", {kA, kB}, nullptr, "w2", kOtherRun, "w2", {}, {kB}, nullptr, V::owned, nullptr},
        // Changed, or stopped between a write and the release of what it superseded: it still keeps them.
        {"its checkpoint names none of them", {kA}, nullptr, "w2", kOtherRun, "w2", {kB}, {}, nullptr, V::owned, nullptr},
        {"in a folder named in another language", {kA}, nullptr, uni, kOtherRun, uni, {kA}, {}, nullptr, V::owned, nullptr},
        // Removed only when that very folder shows that the run wrote its checkpoint there and it is gone.
        {"its very folder holds no checkpoint, but the run's mark", {kA, kB}, nullptr, "w3", kOtherRun, "", {}, {},
         mark("w3", kOtherRun), V::stale, nullptr},
        {"its very folder holds no checkpoint and no mark: an older copy of it", {kA, kB}, nullptr, "w3", kOtherRun, "",
         {}, {}, nullptr, V::unverified, "no mark that this computation wrote one there"},
        {"its very folder holds the mark of another run", {kA}, nullptr, "w3", kOtherRun, "", {}, {},
         mark("w3", kThisRun), V::unverified, "no mark"},
        {"its very folder's mark names a later run too", {kA}, nullptr, "w3", kOtherRun, "", {}, {},
         [] { std::ofstream("w3/numbrook Run Mark.txt") << "run " + kOtherRun + "\nrun " + kThisRun + "\n"; },
         V::stale, nullptr},
        {"its very folder's mark a named pipe", {kA}, nullptr, "w3", kOtherRun, "", {}, {},
         replace_entry("w3/numbrook Run Mark.txt", "pipe"), V::unverified, "no mark"},
        // A whole checkpoint set aside is kept for the user to repair: nobody resumes it, nobody takes its
        // records.
        {"another folder's checkpoint set aside", {kA}, nullptr, "w2", kOtherRun, "", {}, {}, set_aside("w2"),
         V::owned, nullptr, kThisRun, {kCheckpointSetAsideFileName}},
        {"this folder's checkpoint set aside", {kA}, nullptr, ".", kOtherRun, "", {}, {},
         [&] {
             mark(".", kOtherRun)();
             set_aside(".")();
         },
         V::owned, nullptr, kThisRun, {kCheckpointSetAsideFileName}},
        {"this folder's checkpoint beside one set aside", {kA}, nullptr, ".", kOtherRun, ".", {kA}, {}, set_aside("."),
         V::ours, nullptr},
        {"only its second checkpoint set aside", {kA}, nullptr, "w2", kOtherRun, "", {}, {},
         set_aside("w2", L"numbrook Checkpoint File (set aside 2).txt"), V::owned, nullptr, kThisRun,
         {L"numbrook Checkpoint File (set aside 2).txt"}},
        {"its third and first checkpoints set aside", {kA}, nullptr, "w2", kOtherRun, "", {}, {},
         [&] {
             set_aside("w2", L"numbrook Checkpoint File (set aside 3).txt")();
             set_aside("w2")();
         },
         V::owned, nullptr, kThisRun,
         {kCheckpointSetAsideFileName, L"numbrook Checkpoint File (set aside 3).txt"}},
        // Never read, but one that is not whole could never be resumed (a first write cut short, a named
        // pipe): it keeps nothing, and the records are judged as if it were not there.
        {"its set-aside checkpoint a named pipe", {kA}, nullptr, "w2", kOtherRun, "", {}, {},
         replace_entry("w2/numbrook Checkpoint File (set aside).txt", "pipe"), V::unverified, "no mark"},
        {"its set-aside checkpoint cut short, the run's mark", {kA}, nullptr, "w2", kOtherRun, "", {}, {},
         [&] {
             mark("w2", kOtherRun)();
             write_checkpoint("w2", kCheckpointSetAsideFileName, {kA});
             set_aside("w2", L"numbrook Checkpoint File (set aside 2).txt")();
             const std::string whole = slurp("w2/numbrook Checkpoint File (set aside 2).txt");
             std::ofstream("w2/numbrook Checkpoint File (set aside 2).txt", std::ios::binary)
                 << whole.substr(0, whole.size() - 40);
         },
         V::stale, nullptr},
        // Only a set-aside file of that very computation could resume its records: one of a later computation
        // in the folder (its token another's) keeps none of them, so two kills never leave them by hand.
        {"its set-aside checkpoint another computation's, the run's mark", {kA}, nullptr, "w2", kOtherRun, "", {}, {},
         [&] {
             mark("w2", kOtherRun)();
             set_aside("w2", kCheckpointSetAsideFileName, kThirdRun)();
         },
         V::stale, nullptr},
        {"its set-aside checkpoint of that computation, by its token", {kA}, nullptr, "w2", kOtherRun, "", {}, {},
         [&] {
             mark("w2", kOtherRun)();
             set_aside("w2", kCheckpointSetAsideFileName, kOtherRun)();
         },
         V::owned, nullptr, kThisRun, {kCheckpointSetAsideFileName}},
        // It keeps only the records it could resume, put back: every one it names must be here. One set
        // aside at write 2 of a computation that went on to write 12 and finished, killed before its end
        // removed the last of them, names none of those left, so two kills never leave them by hand.
        {"its set-aside checkpoint of that computation names an earlier write's records, the run's mark", {kA},
         nullptr, "w2", kOtherRun, "", {}, {},
         [&] {
             mark("w2", kOtherRun)();
             set_aside("w2", kCheckpointSetAsideFileName, kOtherRun, {kB})();
         },
         V::stale, nullptr},
        {"its set-aside checkpoint of that computation names a record the folder lacks, the run's mark", {kA},
         nullptr, "w2", kOtherRun, "", {}, {},
         [&] {
             mark("w2", kOtherRun)();
             set_aside("w2", kCheckpointSetAsideFileName, kOtherRun, {kA, kB})();
         },
         V::stale, nullptr},
        {"its set-aside checkpoint of that computation names one of the records, all it names here", {kA, kB},
         nullptr, "w2", kOtherRun, "", {}, {},
         [&] {
             mark("w2", kOtherRun)();
             set_aside("w2", kCheckpointSetAsideFileName, kOtherRun, {kB})();
         },
         V::owned, nullptr, kThisRun, {kCheckpointSetAsideFileName}},
        {"an earlier version's set-aside checkpoint naming no record, the run's mark", {kA}, nullptr, "w2", kOtherRun,
         "", {}, {},
         [&] {
             mark("w2", kOtherRun)();
             set_aside("w2", kCheckpointSetAsideFileName, "", {})();
         },
         V::stale, nullptr},
        // A listing or a mark that cannot be read is not one without set-aside files or lines: the records
        // stay, and the advice is to start again once it can be read, not to delete them.
        {"its very folder cannot be listed for set-aside files, the run's mark", {kA}, nullptr, "w2", kOtherRun, "",
         {}, {},
         [&] {
             mark("w2", kOtherRun)();
             set_test_faults("list:2");  // the swap folder's listing, then the owner's
         },
         V::unreachable, "but its entries cannot be listed (Input/output error) to look for set-aside checkpoint "
                         "files: whether that computation was abandoned cannot be told.\nStart again once it can be "
                         "read; nothing was removed."},
        {"its very folder's mark cannot be read", {kA}, nullptr, "w2", kOtherRun, "", {}, {},
         [&] {
             mark("w2", kOtherRun)();
             set_test_faults("read@numbrook Run Mark.txt:1");
         },
         V::unreachable, "/w2/numbrook Run Mark.txt cannot be read (Input/output error): whether that computation was "
                         "abandoned cannot be told.\nStart again once it can be read; nothing was removed."},
        // A read that fails tells nothing of the file: it may be one the user could put back.
        {"its set-aside checkpoint cannot be read, the run's mark", {kA}, nullptr, "w2", kOtherRun, "", {}, {},
         [&] {
             mark("w2", kOtherRun)();
             set_aside("w2", kCheckpointSetAsideFileName, kOtherRun)();
             set_test_faults("read@" + set_aside_name + ":1");
         },
         V::unreachable, "its set-aside checkpoint file numbrook Checkpoint File (set aside).txt cannot be read: "
                         "Input/output error"},
        {"its checkpoint cannot be read", {kA}, nullptr, "w2", kOtherRun, "w2", {kA}, {},
         [&] { set_test_faults("read@" + kCheckpoint + ":1:EACCES"); }, V::unreachable,
         "its checkpoint file numbrook Checkpoint File.txt cannot be used: Permission denied"},
        {"a name only like a set-aside one", {kA}, nullptr, "w2", kOtherRun, "", {}, {},
         [&] {
             mark("w2", kOtherRun)();
             write_checkpoint("w2", L"numbrook Checkpoint File (set aside 0).txt", {kA});
         },
         V::stale, nullptr},
        {"its folder moved away and made again, empty", {kA}, nullptr, "w3", kOtherRun, "w3", {kA}, {}, move_away("w3"),
         V::replaced, nullptr},
        {"its folder moved away, another with a checkpoint made there", {kA}, nullptr, "w2", kOtherRun, "", {}, {},
         [&] {
             move_away("w2")();
             write_checkpoint("w2", kCheckpointFileName, {kA});
         },
         V::replaced, nullptr},
        {"its folder made again with the same numbers, born later", {kA}, nullptr, "w3", kOtherRun, "", {}, {},
         [&] { write_owner(reborn(slurp(record))); }, V::replaced, nullptr},
        {"its folder gone", {kA}, nullptr, "w3", kOtherRun, "", {}, {}, [] { ASSERT_EQ(rmdir("w3"), 0); },
         V::unreachable, "No such file or directory"},
        {"its checkpoint a folder", {kA}, nullptr, "w2", kOtherRun, "", {}, {}, replace_entry(w2_checkpoint, "folder"),
         V::unreachable, "its checkpoint file numbrook Checkpoint File.txt cannot be used: it is a folder, not a regular file"},
        {"its checkpoint a named pipe", {kA}, nullptr, "w2", kOtherRun, "", {}, {}, replace_entry(w2_checkpoint, "pipe"),
         V::unreachable, "it is a named pipe, not a regular file"},
        {"its checkpoint a link to /dev/zero", {kA}, nullptr, "w2", kOtherRun, "", {}, {},
         replace_entry(w2_checkpoint, "zero"), V::unreachable, "it is a character device, not a regular file"},
        {"its (new) checkpoint a named pipe", {kA}, nullptr, "w2", kOtherRun, "", {}, {},
         replace_entry("w2/numbrook Checkpoint File (new).txt", "pipe"), V::unreachable, "(new).txt cannot be used"},
        {"its checkpoint a link to nothing", {kA}, nullptr, "w2", kOtherRun, "", {}, {},
         replace_entry(w2_checkpoint, "nothing"), V::unreachable, "it is a link to nothing"},
        {"this folder's checkpoint names one", {kA, kB}, nullptr, ".", kOtherRun, ".", {kB}, {}, nullptr, V::ours, nullptr},
        {"this folder holds no checkpoint, but the run's mark", {kA}, nullptr, ".", kOtherRun, "", {}, {},
         mark(".", kOtherRun), V::stale, nullptr},
        // The run that claimed them, its working folder moved since: the token tells.
        {"this run's, its folder moved here", {kA}, nullptr, "w3", kThisRun, ".", {kA}, {},
         [] { ASSERT_EQ(rmdir("w3"), 0); }, V::ours, nullptr},
        {"this run's, another folder made at its old place", {kA}, nullptr, "w3", kThisRun, ".", {kA}, {}, move_away("w3"),
         V::ours, nullptr},
        {"this run's, copied here from a folder that still holds it", {kA}, nullptr, "w2", kThisRun, "w2", {kA}, {},
         nullptr, V::owned, nullptr},
        // The token alone is no proof: a copy of the working folder from an earlier point carries it too, and
        // its checkpoint names older records than the folder holds.
        {"this run's, its folder moved away, a record not named here", {kA, kB}, nullptr, "w3", kThisRun, ".", {kB},
         {}, [] { ASSERT_EQ(rmdir("w3"), 0); }, V::unreachable, "No such file or directory"},
        {"this run's, another folder at its old place, a record not named here", {kA, kB}, nullptr, "w3", kThisRun,
         ".", {kB}, {}, move_away("w3"), V::replaced, nullptr},
        {"this run's, its folder without checkpoint but marked, a record not named here", {kA, kB}, nullptr, "w2",
         kThisRun, ".", {kB}, {}, mark("w2", kThisRun), V::unverified, "a copy from an earlier point"},
        {"this run's, its folder without checkpoint, copied here whole", {kA, kB}, nullptr, "w2", kThisRun, ".",
         {kA, kB}, {}, mark("w2", kThisRun), V::ours, nullptr},
        {"another run's, its folder moved away", {kA}, nullptr, "w3", kOtherRun, ".", {kA}, {},
         [] { ASSERT_EQ(rmdir("w3"), 0); }, V::unreachable, "No such file or directory"},
        // The owner's folder holds a checkpoint of another computation, started there since: that one's
        // checkpoint is gone, so the records are stale when the folder's mark names their run.
        {"its very folder holds another computation's checkpoint, and the run's mark", {kA}, nullptr, "w2", kOtherRun,
         "", {}, {},
         [&] {
             mark("w2", kOtherRun)();
             write_checkpoint("w2", kCheckpointFileName, {kB}, kThirdRun);
         },
         V::stale, nullptr},
        {"its very folder holds another computation's checkpoint, no mark", {kA}, nullptr, "w2", kOtherRun, "", {}, {},
         [&] { write_checkpoint("w2", kCheckpointFileName, {kA}, kThirdRun); }, V::unverified, "no mark"},
        {"its very folder holds that computation's checkpoint, by its token", {kA}, nullptr, "w2", kOtherRun, "", {},
         {}, [&] { write_checkpoint("w2", kCheckpointFileName, {kB}, kOtherRun); }, V::owned, nullptr},
        {"this folder's checkpoint is another computation's, the record's run marked here", {kA}, nullptr, ".",
         kOtherRun, "", {}, {},
         [&] {
             mark(".", kOtherRun)();
             write_checkpoint(".", kCheckpointFileName, {kB}, kThisRun);
         },
         V::stale, nullptr},
        // Only a regular file or nothing is taken at the names the run writes over; a record of another kind
        // is refused where the resume reopens it, and never removed.
        {"a record that is a link to a regular file", {kA, kB}, nullptr, ".", kThisRun, ".", {kA, kB}, {},
         [&] {
             ASSERT_EQ(rename((swap + "/" + w_to_utf8(kA)).c_str(), "elsewhere.nsf"), 0);
             ASSERT_EQ(symlink((here + "/elsewhere.nsf").c_str(), (swap + "/" + w_to_utf8(kA)).c_str()), 0);
         },
         V::ours, nullptr},
        {"a named pipe at a swap file's name, no records", {}, nullptr, "", "", "", {}, {},
         [&] { ASSERT_EQ(mkfifo((swap + "/nbr_0000000000000001.sf").c_str(), 0600), 0); }, V::blocked, nullptr},
        {"the owner record a link to this run's record", {kA}, nullptr, ".", kThisRun, ".", {kA}, {},
         [&] {
             ASSERT_EQ(rename(record.c_str(), "owner-copy.txt"), 0);
             ASSERT_EQ(symlink((here + "/owner-copy.txt").c_str(), record.c_str()), 0);
         },
         V::blocked, nullptr},
        {"a folder at a swap file's name beside another run's records", {kA}, nullptr, "w2", kOtherRun, "w2", {kA}, {},
         [&] { ASSERT_EQ(mkdir((swap + "/nbr_x.sf").c_str(), 0775), 0); }, V::owned, nullptr},
        // A volume without birth times: an empty folder with the old numbers cannot be told from the owner's.
        {"no birth time known, no checkpoint", {kA}, nullptr, "w3", kOtherRun, "", {}, {},
         [&] {
             std::string r = slurp(record);
             const std::size_t at = r.find(" born ") + 6;
             write_owner(r.replace(at, r.find('\n', at) - at, "-"));
         },
         V::unverified, nullptr},
        // Owner records of an earlier version: the path alone, never stale.
        {"old record: another folder's checkpoint", {kA, kB}, "*w2", "", "", "w2", {kA}, {}, nullptr, V::owned, nullptr},
        {"old record: through a symbolic link", {kA}, "@link-w2", "", "", "w2", {kA}, {}, nullptr, V::owned, nullptr},
        {"old record: its folder holds no checkpoint", {kA}, "*w3", "", "", "", {}, {}, nullptr, V::unverified, nullptr},
        {"old record: this folder holds no checkpoint", {kA}, "*.", "", "", "", {}, {}, nullptr, V::unverified, nullptr},
        {"old record: this folder's checkpoint", {kA}, "@link-here", "", "", ".", {kB}, {}, nullptr, V::ours, nullptr},
        {"old record: its folder is gone", {kA}, "/no/such/folder\n", "", "", "", {}, {}, nullptr, V::unreachable,
         "No such file or directory"},
        {"old record: its folder is a file", {kA}, "*a-file", "", "", "", {}, {}, nullptr, V::unreachable,
         "Not a directory"},
        // An old record with CRLF line ends names no folder: the path would be read with its "\r".
        {"old record with CRLF line ends, this checkpoint names all", {kA}, nullptr, "", "", ".", {kA}, {},
         [&] { write_owner(here + "\r\n"); }, V::ours, nullptr},
        // Every earlier form is read one way: the path, its line end and blanks after it dropped.
        {"old record with CRLF line ends, another's checkpoint", {kA}, nullptr, "", "", "w2", {kA}, {},
         [&] { write_owner(other + "\r\n"); }, V::owned, nullptr},
        {"old record with blanks after the path, another's checkpoint", {kA}, nullptr, "", "", "w2", {kA}, {},
         [&] { write_owner(other + "  \n"); }, V::owned, nullptr},
        {"old record with blanks and CRLF, this checkpoint names none", {kA}, nullptr, "", "", ".", {kB}, {},
         [&] { write_owner(here + " \r\n"); }, V::ours, nullptr},
        {"old record with CRLF line ends, its folder holds no checkpoint", {kA}, nullptr, "", "", "", {}, {},
         [&] { write_owner(other + "\r\n"); }, V::unverified, "cannot tell whether it is still the folder"},
        // No owner record: adopted only whole, by this folder's checkpoint.
        {"none, this checkpoint names all", {kA, kB}, nullptr, "", "", ".", {kA, kB}, {}, nullptr, V::ours, nullptr},
        {"none, this checkpoint and its (new) file name all", {kA, kB}, nullptr, "", "", ".", {kA}, {kB}, nullptr, V::ours,
         nullptr},
        {"none, this checkpoint names one", {kA, kB}, nullptr, "", "", ".", {kA}, {}, nullptr, V::unowned, "there is none"},
        {"none, no checkpoint", {kA}, nullptr, "", "", "", {}, {}, nullptr, V::unowned, "there is none"},
        {"none, this checkpoint names a look-alike", {L"nbr_checkpoint11_0_Pi.nsf"}, nullptr, "", "", ".",
         {L"nbr_checkpoint1_0_Pi.nsf"}, {}, nullptr, V::unowned, "there is none"},
        {"none, another's checkpoint names all", {kA}, nullptr, "", "", "w2", {kA}, {}, nullptr, V::unowned, "none"},
        {"none, this checkpoint a named pipe", {kA}, nullptr, "", "", "", {}, {}, replace_entry(kCheckpoint, "pipe"),
         V::unowned, "there is none"},
        // Owner records that are not ones.
        {"a relative owner path", {kA}, "w2\n", "", "", "w2", {kA}, {}, nullptr, V::unreadable, "is not an owner record"},
        {"an empty owner record", {kA}, "", "", "", "w2", {kA}, {}, nullptr, V::unreadable, "is not an owner record"},
        {"an owner record without its line end", {kA}, "/tmp", "", "", "", {}, {}, nullptr, V::unreadable,
         "is not an owner record"},
        {"an owner record of two lines", {kA}, "/tmp\nrun 0123456789abcdef0123456789abcdef\n", "", "", "", {}, {},
         nullptr, V::unreadable, "is not an owner record"},
        {"an owner record with a short token", {kA}, nullptr, "w2", kOtherRun, "w2", {kA}, {},
         [&] { write_owner(slurp(record).substr(0, slurp(record).size() - 2) + "\n"); }, V::unreadable,
         "is not an owner record"},
        {"an owner record with a word changed", {kA}, nullptr, "w2", kOtherRun, "w2", {kA}, {},
         [&] {
             std::string r = slurp(record);
             write_owner(r.replace(r.find("inode"), 5, "index"));
         },
         V::unreadable, "is not an owner record"},
        {"an owner record longer than any", {kA}, nullptr, "", "", "", {}, {},
         [&] { write_owner("/tmp\n" + std::string(100000, 'x') + "\n"); }, V::unreadable, "it is longer than"},
        {"the owner record a folder", {kA}, nullptr, "", "", "", {}, {}, replace_entry(record, "folder"), V::unreadable,
         "numbrook Swap Owner.txt cannot be read: it is a folder, not a regular file"},
        {"the owner record a named pipe", {kA}, nullptr, "", "", "", {}, {}, replace_entry(record, "pipe"),
         V::unreadable, "it is a named pipe, not a regular file"},
        {"the owner record a link to /dev/zero", {kA}, nullptr, "", "", "", {}, {}, replace_entry(record, "zero"),
         V::unreadable, "it is a character device, not a regular file"},
        // The owner's own resume is not blocked by a record it cannot parse when its checkpoint names all.
        {"CRLF line ends, this checkpoint names all", {kA, kB}, nullptr, ".", kThisRun, ".", {kA, kB}, {}, crlf,
         V::ours, nullptr},
        {"CRLF line ends, this checkpoint names one", {kA, kB}, nullptr, ".", kThisRun, ".", {kA}, {}, crlf,
         V::unreadable, "is not an owner record"},
        {"a short token, this checkpoint names all", {kA}, nullptr, ".", kThisRun, ".", {kA}, {},
         [&] { write_owner(slurp(record).substr(0, slurp(record).size() - 2) + "\n"); }, V::ours, nullptr},
        {"an id line with a word changed, this checkpoint names all", {kA}, nullptr, ".", kThisRun, ".", {kA}, {},
         [&] {
             std::string r = slurp(record);
             write_owner(r.replace(r.find("inode"), 5, "index"));
         },
         V::ours, nullptr},
        {"the owner record a named pipe, this checkpoint names all", {kA}, nullptr, "", "", ".", {kA}, {},
         replace_entry(record, "pipe"), V::unreadable, "it is a named pipe"},
        // What the writer writes the reader reads: a folder born before 1970 has negative seconds.
        {"an owner folder born before 1970", {kA}, nullptr, "w2", kOtherRun, "w2", {kA}, {},
         [&] {
             std::string r = slurp(record);
             const std::size_t at = r.find(" born ") + 6;
             write_owner(r.replace(at, r.find('\n', at) - at, "-86400.000000001"));
         },
         V::replaced, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(std::system("rm -rf S/nbs-00-0/* w2 w3 w2.away w3.away 'w\xc3\xbc \xe6\x95\xb0'/numbrook* ./numbrook*"
                              " elsewhere.nsf owner-copy.txt && mkdir w2 w3"),
                  0);
        put_records(c.records);
        std::string owner;
        if (c.owner_record != nullptr) {
            if (c.owner_record[0] == '*') owner = real(c.owner_record + 1) + "\n";
            else if (c.owner_record[0] == '@') owner = here + "/" + (c.owner_record + 1) + "\n";
            else owner = c.owner_record;
            write_owner(owner);
        }
        if (!c.claimed_by.empty()) {
            claim_from(c.claimed_by, c.claim_token);
            owner = slurp(record).substr(0, slurp(record).find('\n') + 1);
        }
        if (!c.checkpoint.empty()) write_checkpoint(c.owner_folder, kCheckpointFileName, c.checkpoint);
        if (!c.new_checkpoint.empty()) write_checkpoint(c.owner_folder, kCheckpointNewFileName, c.new_checkpoint);
        if (c.then) c.then();

        const SwapFolderJudgement j = judge(c.token);
        set_test_faults("");
        EXPECT_EQ(int(j.verdict), int(c.verdict));
        EXPECT_EQ(j.set_aside, c.set_aside);
        EXPECT_EQ(j.records.size(), c.records.size());
        if (!owner.empty() && (c.verdict == V::owned || c.verdict == V::unreachable || c.verdict == V::replaced ||
                               c.verdict == V::unverified || c.verdict == V::stale)) {
            EXPECT_EQ(j.owner + "\n", owner);
        }
        // Every refusal is its row's text; a free or usable folder has none.
        const std::string refusal = swap_folder_refusal(utf8_to_w(swap), j, false);
        EXPECT_EQ(refusal.empty(), c.verdict == V::free || c.verdict == V::ours || c.verdict == V::stale) << refusal;
        if (c.reason != nullptr) {
            EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
        }
        // A judgement never changes the folder.
        for (const std::wstring& r : c.records) EXPECT_TRUE(exists(swap + "/" + w_to_utf8(r)));
    }
    alarm(0);
    EXPECT_EQ(real(uni), uni);
}

// The claim names this working folder by its real path, also when it is reached through a link or named in
// another language, with the folder's numbers and the run's token; it replaces the old record whole and
// removes what a killed claim left. Only a regular file or nothing is replaced.
TEST_F(SwapRecordsTest, ClaimNamesTheRealWorkingFolder) {
    const std::string uni = "w\xc3\xbc \xe6\x95\xb0";
    ASSERT_EQ(mkdir(uni.c_str(), 0775), 0);
    ASSERT_EQ(symlink(uni.c_str(), "link"), 0);
    const std::string swap_abs = here + "/" + swap;
    write_owner(other + "\n");
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    const std::string left = swap_abs + "/numbrook Swap Owner.txt." + std::to_string(child) + ".tmp";
    std::ofstream(left) << "/half";

    ASSERT_EQ(chdir("link"), 0);
    struct stat st {};
    ASSERT_EQ(stat(".", &st), 0);
    claim_swap_folder(utf8_to_w(swap_abs), kThisRun);
    const std::string claimed = slurp(swap_abs + "/numbrook Swap Owner.txt");
    const std::string numbers = "device " + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) +
                                " inode " + std::to_string(st.st_ino) + " born ";
    EXPECT_EQ(claimed.substr(0, claimed.find('\n') + 1 + numbers.size()), here + "/" + uni + "\n" + numbers);
    EXPECT_EQ(claimed.substr(claimed.rfind('\n', claimed.size() - 2) + 1), "run " + kThisRun + "\n");
    EXPECT_FALSE(exists(left));
    // Its records are now this folder's once its checkpoint is there.
    std::ofstream(swap_abs + "/" + w_to_utf8(kA)) << "words";
    write_checkpoint(".", kCheckpointFileName, {kA});
    EXPECT_EQ(int(judge_swap_folder(utf8_to_w(swap_abs), kOtherRun).verdict), int(SwapOwnership::ours));
    // Claimed again by the same run: the record stays the very file it was.
    ASSERT_EQ(stat((swap_abs + "/numbrook Swap Owner.txt").c_str(), &st), 0);
    claim_swap_folder(utf8_to_w(swap_abs), kThisRun);
    struct stat again {};
    ASSERT_EQ(stat((swap_abs + "/numbrook Swap Owner.txt").c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, st.st_ino);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(int(judge(kOtherRun).verdict), int(SwapOwnership::owned));
    EXPECT_EQ(judge(kOtherRun).owner, here + "/" + uni);

    // A folder that cannot take the record: the claim throws and nothing is left under its name.
    EXPECT_ANY_THROW(claim_swap_folder(L"no such folder", kThisRun));
    EXPECT_FALSE(exists("no such folder"));
    // Something the program did not write at the record's name is not replaced.
    ASSERT_EQ(unlink((swap_abs + "/numbrook Swap Owner.txt").c_str()), 0);
    ASSERT_EQ(mkfifo((swap_abs + "/numbrook Swap Owner.txt").c_str(), 0600), 0);
    EXPECT_ANY_THROW(claim_swap_folder(utf8_to_w(swap_abs), kThisRun));
    ASSERT_EQ(lstat((swap_abs + "/numbrook Swap Owner.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A path flagged failed before the first record is out of the run: it gets no owner record.
TEST_F(SwapRecordsTest, TheClaimLeavesOutAPathFlaggedSince) {
    for (const char* d : {"d0", "d1", "d2"}) ASSERT_EQ(mkdir(d, 0775), 0);
    RaidConfig config;
    ASSERT_EQ(config.configure_raid3({L"d0", L"d1", L"d2"}), nullptr);
    SwapRecordBook book(config, kThisRun, false);
    ASSERT_EQ(book.lock_folders(), "");
    ASSERT_EQ(book.judge_folders(), "");
    config.groups[0].paths[1].Status = -1;  // the failure dialogue's answer, while the first step ran
    book.claim();
    EXPECT_TRUE(exists("d0/nbs-00-0/numbrook Swap Owner.txt"));
    EXPECT_FALSE(exists("d1/nbs-00-1/numbrook Swap Owner.txt"));
    EXPECT_TRUE(exists("d2/nbs-00-2/numbrook Swap Owner.txt"));
}

// A working folder whose path an owner record cannot carry back (a line break, longer than the system
// opens; reached with relative steps) is named as such, and its claim writes nothing the reader would
// refuse. Only a regular file or nothing may stand at the run mark's name.
TEST_F(SwapRecordsTest, WorkingFoldersTheRunCannotUseAreRefused) {
    const std::string swap_abs = here + "/" + swap;
    RaidConfig config;
    one_path(config, utf8_to_w(swap_abs));
    struct Case {
        const char* what;
        std::function<void()> enter;  // into the working folder, by relative steps
        const char* refusal;
        bool at_the_mark = false;
        const char* at_mark = nullptr;  // what the mark's write says when it meets it
    };
    const std::string long_name(200, 'd');
    const Case cases[] = {
        {"a line break",
         [] {
             ASSERT_EQ(mkdir("a\nb", 0775), 0);
             ASSERT_EQ(chdir("a\nb"), 0);
         },
         "cannot be named in a swap folder's owner record: its path holds a line break.\nStart the computation in a "
         "folder with a shorter path without line breaks; nothing was claimed."},
        {"longer than PATH_MAX",
         [&] {
             for (int i = 0; i * 201 < PATH_MAX; i++) {
                 ASSERT_EQ(mkdir(long_name.c_str(), 0775), 0);
                 ASSERT_EQ(chdir(long_name.c_str()), 0);
             }
         },
         "its path is longer than the 4095 bytes the system opens."},
        {"a link at the mark's name",
         [] {
             ASSERT_EQ(mkdir("m1", 0775), 0);
             ASSERT_EQ(chdir("m1"), 0);
             ASSERT_EQ(symlink("mine.txt", "numbrook Run Mark.txt"), 0);
         },
         "Run Mark.txt is a symbolic link, so the run cannot write its mark there (a swap-mode run names itself in "
         "that file).\nMove or delete that symbolic link and start again; nothing was computed.", true},
        {"a named pipe at the mark's name",
         [] {
             ASSERT_EQ(mkdir("m2", 0775), 0);
             ASSERT_EQ(chdir("m2"), 0);
             ASSERT_EQ(mkfifo("numbrook Run Mark.txt", 0600), 0);
         },
         "m2/numbrook Run Mark.txt is a named pipe, so", true},
        {"a folder at the mark's name",
         [] {
             ASSERT_EQ(mkdir("m3", 0775), 0);
             ASSERT_EQ(chdir("m3"), 0);
             ASSERT_EQ(mkdir("numbrook Run Mark.txt", 0775), 0);
         },
         "m3/numbrook Run Mark.txt is a folder, so", true},
        // Written anew without what it could not read, it would lose the other runs' lines.
        {"a mark that cannot be read",
         [] {
             ASSERT_EQ(mkdir("m4", 0775), 0);
             ASSERT_EQ(chdir("m4"), 0);
             std::ofstream("numbrook Run Mark.txt") << "run " + kOtherRun + "\n";
             // The second item counts only the reads the first lets through: it fails the next one.
             set_test_faults("read@numbrook Run Mark.txt:1,read@numbrook Run Mark.txt:1:EACCES");
         },
         "m4/numbrook Run Mark.txt cannot be read (Input/output error), so the run cannot add its line to it without "
         "losing the lines of the other runs it names.\nMake it readable again and start again; nothing was computed.",
         true, "m4/numbrook Run Mark.txt cannot be read (Permission denied), so the run cannot add its line to it "
               "without losing the lines of the other runs it names.\nMake it readable again and start again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.enter();
        SwapRecordBook book(config, kThisRun, false);
        const std::string refusal = book.check_working_folder();
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        if (c.at_the_mark) {
            try {
                book.mark();
                ADD_FAILURE() << "marked";
            } catch (const nm_exception& e) {
                // Found at the mark's write, after the first step's work: the row's line, and the way out.
                EXPECT_EQ(e.text.substr(e.text.size() - 17), " and start again.") << e.text;
                if (c.at_mark != nullptr) {
                    EXPECT_NE(e.text.find(c.at_mark), std::string::npos) << e.text;
                }
            }
        } else {
            EXPECT_ANY_THROW(book.claim());
        }
        set_test_faults("");
        ASSERT_EQ(chdir(here.c_str()), 0);
        EXPECT_FALSE(exists(swap_abs + "/numbrook Swap Owner.txt"));
    }
    // What stood at the mark's name is left standing, and so is a mark that could not be read.
    struct stat st {};
    ASSERT_EQ(lstat("m1/numbrook Run Mark.txt", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(slurp("m4/numbrook Run Mark.txt"), "run " + kOtherRun + "\n");
    SwapRecordBook book(config, kThisRun, false);
    EXPECT_EQ(book.check_working_folder(), "");
}

// The mark names every run that wrote a checkpoint in the folder and has not finished: a run's line is
// added once; a finished run takes its line out, and the mark goes with the last line.
TEST_F(SwapRecordsTest, TheMarkNamesTheUnfinishedRuns) {
    const std::string mark = "numbrook Run Mark.txt";
    RaidConfig config;
    ASSERT_EQ(mkdir("d0", 0775), 0);
    ASSERT_EQ(config.configure_raid0({L"d0"}), nullptr);
    SwapRecordBook ours(config, kThisRun, false), theirs(config, kOtherRun, false);
    ours.mark();
    EXPECT_EQ(slurp(mark), "run " + kThisRun + "\n");
    struct stat st {}, again {};
    ASSERT_EQ(stat(mark.c_str(), &st), 0);
    SwapRecordBook resumed(config, kThisRun, true);
    resumed.mark();
    ASSERT_EQ(stat(mark.c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, st.st_ino) << "written again with the same runs";
    theirs.mark();
    const std::string both = "run " + kThisRun + "\nrun " + kOtherRun + "\n";
    EXPECT_EQ(slurp(mark), both);
    // Written again since this run wrote it: not the file it knows, so the line stays, and it says so.
    const std::vector<std::string> said = ours.finish(nullptr);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("run mark " + here + "/" + mark + ": it is now a file this computation did not write"),
              std::string::npos)
        << said[0];
    EXPECT_EQ(slurp(mark), both);
    // Found naming the run at its start, it is the run's to rewrite.
    SwapRecordBook ours_again(config, kThisRun, true);
    ASSERT_EQ(ours_again.judge_folders(), "");
    EXPECT_TRUE(ours_again.finish(nullptr).empty());
    EXPECT_EQ(slurp(mark), "run " + kOtherRun + "\n");
    SwapRecordBook theirs_again(config, kOtherRun, true);
    ASSERT_EQ(theirs_again.judge_folders(), "");
    EXPECT_TRUE(theirs_again.finish(nullptr).empty());
    EXPECT_FALSE(exists(mark));
    // A bounded list: the oldest run goes when a 65th comes.
    std::string first;
    for (int i = 0; i < 65; i++) {
        std::string token = new_run_token();
        if (i == 0) first = token;
        SwapRecordBook book(config, token, false);
        book.mark();
    }
    const std::string text = slurp(mark);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 64);
    EXPECT_EQ(text.find(first), std::string::npos);
}

// Every read of the run mark that fails refuses the run, or at the end is named, and never costs the lines
// it could not read: a run killed after its first record (its record and owner record in S, its line in the
// mark) keeps its line whichever read fails, so the first plain start given S still finds its records
// abandoned. Each read in turn, for a run on another folder and for a run given S, whose judgement reads
// the mark too.
TEST_F(SwapRecordsTest, EveryReadOfTheRunMarkThatFailsKeepsItsLines) {
    ASSERT_EQ(mkdir("d0", 0775), 0);
    const std::string killed = "run " + kOtherRun + "\n", mark = "numbrook Run Mark.txt";
    const std::string unread = mark + " cannot be read (Input/output error)";
    for (const bool on_s : {false, true}) {
        int reads = 0;
        for (int n = 1; n < 10; n++) {
            SCOPED_TRACE(std::string(on_s ? "a run given S" : "a run on another folder") + ", read " +
                         std::to_string(n) + " fails");
            ASSERT_EQ(std::system("rm -rf S/nbs-00-0/* d0/nbs-00-0 'numbrook Run Mark.txt'"), 0);
            put_records({kA});
            claim_from(here, kOtherRun);
            std::ofstream(mark) << killed;
            RaidConfig config;
            if (on_s) one_path(config, utf8_to_w(here + "/" + swap));
            else ASSERT_EQ(config.configure_raid0({L"d0"}), nullptr);
            set_test_faults("read@" + mark + ":" + std::to_string(n));
            std::string refusal, said;
            bool before_removal = false;
            {
                Console::ScopedCapture capture;
                SwapRecordBook book(config, kThisRun, false);
                refusal = book.lock_folders();
                if (refusal.empty()) refusal = book.check_working_folder();
                if (refusal.empty()) refusal = book.judge_folders();
                before_removal = !refusal.empty();
                if (refusal.empty()) refusal = book.remove_abandoned();
                if (refusal.empty()) {
                    try {
                        book.claim();
                    } catch (const nm_exception& e) {
                        refusal = e.text;
                    }
                }
                if (refusal.empty())
                    for (const std::string& line : book.finish(nullptr)) said += line + "\n";
                said += nb::test::without_escapes(capture.text());
            }
            set_test_faults("");
            EXPECT_NE(slurp(mark).find(killed), std::string::npos) << "the killed run's line was lost";
            if (!refusal.empty()) {
                EXPECT_NE(refusal.find(unread), std::string::npos) << refusal;
                EXPECT_EQ(refusal.find("free the swap folder by deleting"), std::string::npos) << refusal;
                // Refused at the start, nothing is removed; at the claim, the abandoned records have gone.
                EXPECT_EQ(exists(swap + "/" + w_to_utf8(kA)), before_removal || !on_s) << refusal;
                continue;
            }
            if (said.find(unread + "), so it was left as it is.") != std::string::npos ||
                said.find("run mark " + here + "/" + mark + ": it cannot be read (Input/output error)") !=
                    std::string::npos) {
                continue;  // the end's read: its line is named as left
            }
            // Past the last read: the plain run, given S, removes the killed run's records as abandoned.
            reads = n - 1;
            EXPECT_EQ(exists(swap + "/" + w_to_utf8(kA)), !on_s) << said;
            EXPECT_EQ(said.find("Removed a saved record of the computation in " + here) != std::string::npos, on_s)
                << said;
            EXPECT_EQ(slurp(mark), killed);
            break;
        }
        // The check of the working folder, the judgement's (of S's owner, here), the adoption, the claim, the end.
        EXPECT_EQ(reads, on_s ? 5 : 4);
    }
}

// A folder that cannot be opened holds nothing the judgement can tell, so it is never free: refused with the
// system's reason until it is back (a drive not mounted, a folder moved away, a file at its path). So is one
// whose entries cannot be listed, records and all.
TEST_F(SwapRecordsTest, AFolderThatCannotBeOpenedIsRefusedWithItsReason) {
    std::ofstream("a-file") << "not a folder";
    put_records({kA});
    ASSERT_EQ(mkdir("S/nbs-00-1", 0775), 0);
    const std::string opened = " cannot be opened: ", reconnect = "\nReconnect it and start again";
    const std::string listed = " cannot be listed: ", relist = "\nStart again once it can be listed";
    const struct {
        std::string folder;
        const char* reason;
        const char* fault = "";
        bool unlisted = false;
    } cases[] = {
        {"S/nbs-00-9", "No such file or directory"},
        {"a-file", "Not a directory"},
        {"a-file/nbs-00-0", "Not a directory"},
        // The listing fails past its first entry, as readdir would: no empty folder, whatever it read.
        {"S/nbs-00-0", "Input/output error", "list:1", true},
        {"S/nbs-00-0", "Permission denied", "list@nbs-00-0:1:EACCES", true},
        // A fault that names another folder leaves this one's listing alone.
        {"S/nbs-00-1", "Input/output error", "list@nbs-00-1:1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.fault);
        set_test_faults(c.fault);
        const SwapFolderJudgement j = judge_swap_folder(utf8_to_w(c.folder), kThisRun, {kB});
        const SwapFolderJudgement beside = judge_swap_folder(L"S/nbs-00-0", kThisRun, {kA});
        set_test_faults("");
        EXPECT_EQ(int(j.state), int(SwapFolderState::swap_cannot_open));
        EXPECT_EQ(int(j.verdict), int(SwapOwnership::refused));
        EXPECT_EQ(j.reason, c.reason);
        EXPECT_EQ(j.unlisted, c.unlisted);
        EXPECT_EQ(swap_folder_refusal(utf8_to_w(c.folder), j, true),
                  "The swap folder " + here + "/" + c.folder + (c.unlisted ? listed : opened) + c.reason +
                      (c.unlisted ? relist : reconnect) + "; the checkpoint is kept.");
        EXPECT_EQ(swap_folder_refusal(utf8_to_w(c.folder), j, false),
                  "The swap folder " + here + "/" + c.folder + (c.unlisted ? listed : opened) + c.reason +
                      (c.unlisted ? relist : reconnect) + ".");
        if (c.folder == "S/nbs-00-1") {
            EXPECT_EQ(int(beside.verdict), int(SwapOwnership::ours)) << "the other folder was listed whole";
            EXPECT_EQ(beside.records, std::vector<std::wstring>{kA});
        }
    }
}

// The end of a finished run: its records go, superseded ones too, then each folder's owner record and the
// mark line; a folder of the run that cannot be opened is named and the mark line kept, so that a later run
// given it back removes its records as stale; a path flagged failed is cleared once its folder is back and its records are the run's (by the
// owner record, or named by the checkpoint when the owner record is an earlier one or gone), and named while
// it cannot be opened or another run holds it. A folder at a flagged path that holds another
// computation's records is named without a word about deleting anything in it.
TEST_F(SwapRecordsTest, FinishedRunClearsWhatIsItsOwn) {
    for (const char* d : {"d0", "d1", "d2"}) ASSERT_EQ(mkdir(d, 0775), 0);
    RaidConfig config;
    ASSERT_EQ(config.configure_raid3({utf8_to_w(dir + "/d0"), utf8_to_w(dir + "/d1"), utf8_to_w(dir + "/d2")}), nullptr);
    const std::vector<RaidPath>& paths = config.groups[0].paths;
    const std::wstring kOld = L"nbr_checkpoint9_0_Series.nsf";  // superseded, never released
    auto fill = [&](const std::string& token, const std::vector<std::wstring>& names) {
        for (const RaidPath& p : paths) {
            claim_swap_folder(p.Path, token);
            for (const std::wstring& n : names) write_own(w_to_utf8(path_append_w(p.Path, n)));
            write_own(w_to_utf8(path_append_w(p.Path, L"nbr_0000000000000007.sf")));
        }
    };
    auto cleared = [&](const RaidPath& p) {
        return record_files_in(p.Path).empty() && !exists(w_to_utf8(path_append_w(p.Path, kSwapOwnerFileName))) &&
               !exists(w_to_utf8(path_append_w(p.Path, L"nbr_0000000000000007.sf")));
    };
    // The run claimed the three folders before any path was flagged; its checkpoint carries which they are.
    std::vector<std::pair<const wchar_t*, std::wstring>> carried;
    {
        SwapRecordBook book(config, kThisRun, false);
        book.claim();
        carried = book.checkpoint_lines();
    }
    auto finish = [&]() {
        write_checkpoint(".", kCheckpointFileName, {kA, kB}, kThisRun);
        SwapRecordBook book(config, kThisRun, true);
        for (const auto& [label, value] : carried) book.restore_checkpoint_line(label, value);
        book.mark();
        return book.finish(nullptr);
    };
    fill(kThisRun, {kA, kB, kOld});
    EXPECT_TRUE(finish().empty());
    for (const RaidPath& p : paths) EXPECT_TRUE(cleared(p));
    EXPECT_FALSE(exists("numbrook Run Mark.txt"));

    // A folder of the run away at the end, not flagged: named with the reason, the mark kept; back, a later
    // run finds its records stale and removes them.
    fill(kThisRun, {kA, kB});
    ASSERT_EQ(rename("d1", "d1.away"), 0);
    std::vector<std::string> left = finish();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0],
              "The swap folder " + w_to_utf8(paths[1].Path) +
                  " may still hold saved records of this finished computation (it cannot be opened: No such file or "
                  "directory).\n" +
                  swap_folder_row(SwapFolderState::finish_away).advice);
    EXPECT_TRUE(cleared(paths[0]) && cleared(paths[2]));
    EXPECT_EQ(slurp("numbrook Run Mark.txt"), "run " + kThisRun + "\n");
    ASSERT_EQ(rename("d1.away", "d1"), 0);
    ASSERT_EQ(unlink(kCheckpoint.c_str()), 0);  // as the end removes it
    EXPECT_EQ(int(judge_swap_folder(paths[1].Path, kOtherRun).state), int(SwapFolderState::stale));
    {
        SwapRecordBook later(config, kOtherRun, false);
        ASSERT_EQ(later.lock_folders(), "");
        ASSERT_EQ(later.judge_folders(), "");
        later.remove_abandoned();
    }
    EXPECT_TRUE(record_files_in(paths[1].Path).empty());
    EXPECT_TRUE(finish().empty());
    EXPECT_FALSE(exists("numbrook Run Mark.txt"));

    // Path 0 flagged failed, its drive away at the end: named, the mark kept; back, it is cleared.
    fill(kThisRun, {kA, kB});
    config.groups[0].paths[0].Status = -1;
    config.groups[0].failed = 1;
    ASSERT_EQ(rename("d0", "d0.away"), 0);
    left = finish();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].substr(0, left[0].find('\n')),
              "The swap folder " + w_to_utf8(paths[0].Path) +
                  " may still hold saved records of this finished computation (it cannot be opened: No such file or "
                  "directory).");
    EXPECT_EQ(left[0].find("may be deleted"), std::string::npos);
    EXPECT_TRUE(cleared(paths[1]) && cleared(paths[2]));
    EXPECT_TRUE(exists("numbrook Run Mark.txt"));
    ASSERT_EQ(rename("d0.away", "d0"), 0);
    EXPECT_EQ(record_files_in(paths[0].Path).size(), 2u);
    EXPECT_TRUE(finish().empty());
    EXPECT_TRUE(cleared(paths[0]));
    EXPECT_FALSE(exists("numbrook Run Mark.txt"));

    // Back with an earlier version's owner record, or none: the checkpoint names its records.
    for (const std::string& record : {here + "\r\n", here + "\n", std::string()}) {
        fill(kThisRun, {kA, kB});
        const std::string owner = w_to_utf8(path_append_w(paths[0].Path, kSwapOwnerFileName));
        if (record.empty()) ASSERT_EQ(unlink(owner.c_str()), 0);
        else std::ofstream(owner, std::ios::trunc) << record;
        EXPECT_TRUE(finish().empty());
        for (const RaidPath& p : paths) EXPECT_TRUE(cleared(p));
    }

    // Held by another process: named and kept.
    fill(kThisRun, {kA, kB});
    nb::test::FolderHolder holder;
    ASSERT_TRUE(holder.hold(w_to_utf8(paths[0].Path)));
    left = finish();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find("(another run is using it)"), std::string::npos) << left[0];
    EXPECT_EQ(record_files_in(paths[0].Path).size(), 2u);
    // Another run's folder at the flagged path, that run holding it: nothing in it is advised for deletion.
    claim_swap_folder(paths[0].Path, kOtherRun);
    left = finish();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find("holds no saved record of this finished computation now (it holds another computation's "
                           "saved records)"),
              std::string::npos)
        << left[0];
    EXPECT_EQ(left[0].find("may be deleted"), std::string::npos);
    holder.release();

    // Not held any more: still another run's, left alone.
    left = finish();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(record_files_in(paths[0].Path).size(), 2u);
    EXPECT_NE(slurp(w_to_utf8(path_append_w(paths[0].Path, kSwapOwnerFileName))).find(kOtherRun), std::string::npos);
    EXPECT_TRUE(exists("numbrook Run Mark.txt"));
}

// Every removal the end makes that fails is named with the system's reason. The checkpoint file goes first:
// one that cannot be deleted (or whose deletion cannot be synced) ends the run with nothing else of it
// removed, so the checkpoint stays resumable; deleted by hand as told, a later run removes its records.
TEST_F(SwapRecordsTest, EveryRemovalTheEndCannotMakeIsNamed) {
    ASSERT_EQ(mkdir("d0", 0775), 0);
    RaidConfig config;
    ASSERT_EQ(config.configure_raid0({L"d0"}), nullptr);
    const std::wstring folder = config.groups[0].paths[0].Path;
    const std::string swap_folder = w_to_utf8(folder), shown = here + "/" + swap_folder;
    const std::string left_swap = "nbr_0000000000000007.sf";
    const std::string owner = swap_folder + "/numbrook Swap Owner.txt", mark = "numbrook Run Mark.txt";
    const std::string io = "Input/output error";
    enum Kept { nothing = 0, checkpoint = 1, swap_file = 2, owner_record = 4, mark_line = 8 };
    const struct {
        const char* fault;
        bool other_run_marked;
        const char* said;  // the line the end prints, or the text it throws; null: nothing said
        bool thrown;       // the run ends with an error
        std::size_t records;  // of the two
        int kept;
    } cases[] = {
        {"", false, nullptr, false, 0, nothing},
        {"unlink@numbrook Checkpoint File.txt:1", false,
         "The checkpoint file {here}/numbrook Checkpoint File.txt of this finished computation could not be deleted: "
         "Input/output error.",
         true, 2, checkpoint | swap_file | owner_record | mark_line},
        {"unlink@numbrook Checkpoint File.txt:1:EROFS", false, "could not be deleted: Read-only file system.", true, 2,
         checkpoint | swap_file | owner_record | mark_line},
        {"fsync:1", false,
         "was deleted, but its folder could not be synced after it (Input/output error), so a power cut may bring it "
         "back.",
         true, 2, swap_file | owner_record | mark_line},
        {"unlink@nbr_checkpoint11_0_InvSqrt.nsf:1", false,
         "The swap folder {swap} still holds files of this finished computation ({swap}/nbr_checkpoint11_0_InvSqrt.nsf "
         "could not be removed: Input/output error).\nIts other files there were removed. These may be deleted: "
         "\"{swap}/nbr_checkpoint11_0_InvSqrt.nsf\" and \"{swap}/numbrook Swap Owner.txt\".",
         false, 1, owner_record | mark_line},
        // The owner record kept beside it, though the look at it fails: named with the run's files.
        {"unlink@nbr_checkpoint11_0_InvSqrt.nsf:1,look@numbrook Swap Owner.txt:2", false,
         "The swap folder {swap} still holds files of this finished computation ({swap}/nbr_checkpoint11_0_InvSqrt.nsf "
         "could not be removed: Input/output error).\nIts other files there were removed. These may be deleted: "
         "\"{swap}/nbr_checkpoint11_0_InvSqrt.nsf\" and \"{swap}/numbrook Swap Owner.txt\".",
         false, 1, owner_record | mark_line},
        {"unlink@nbr_0000000000000007.sf:1", false,
         "The swap folder {swap} still holds files of this finished computation ({swap}/nbr_0000000000000007.sf "
         "could not be removed: Input/output error).",
         false, 0, swap_file | owner_record | mark_line},
        {"unlink@numbrook Swap Owner.txt:1", false,
         "The swap folder {swap} still holds files of this finished computation ({swap}/numbrook Swap Owner.txt could "
         "not be removed: Input/output error).\nIts other files there were removed. These may be deleted: "
         "\"{swap}/numbrook Swap Owner.txt\".",
         false, 0, owner_record | mark_line},
        // A listing that fails is no empty folder: what it could not see stays, with what makes it stale later
        // (the judgement lists it first, then the removal of its records, then of its swap files).
        {"list@nbs-00-0:2", false,
         "The swap folder {swap} may still hold saved records of this finished computation (it cannot be listed: "
         "Input/output error).",
         false, 2, owner_record | mark_line},
        {"list@nbs-00-0:3", false,
         "The swap folder {swap} may still hold saved records of this finished computation (it cannot be listed: "
         "Input/output error).",
         false, 0, swap_file | owner_record | mark_line},
        // Its removals not on the device, the mark's line stays: a power cut that keeps the mark's change
        // must not bring back records whose run it no longer names.
        {"fsync@nbs-00-0:1", false,
         "The swap folder {swap} may still hold saved records of this finished computation (its removals could not "
         "be synced (Input/output error), so a power cut may bring some back).",
         false, 0, mark_line},
        {"unlink@numbrook Run Mark.txt:1", false,
         "This finished computation's line could not be taken out of the run mark {here}/numbrook Run Mark.txt: "
         "Input/output error.",
         false, 0, mark_line},
        {"rename@numbrook Run Mark.txt:1", true, "the run mark {here}/numbrook Run Mark.txt: Input/output error.", false,
         0, mark_line},
    };
    auto fields = [&](std::string text) {
        for (const auto& [field, value] : {std::pair<std::string, std::string>{"{here}", here}, {"{swap}", shown}})
            for (std::size_t at; (at = text.find(field)) != std::string::npos;) text.replace(at, field.size(), value);
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        claim_swap_folder(folder, kThisRun);
        for (const std::wstring& n : {kA, kB}) write_own(swap_folder + "/" + w_to_utf8(n));
        write_own(swap_folder + "/" + left_swap);
        write_checkpoint(".", kCheckpointFileName, {kA, kB}, kThisRun);
        std::vector<std::string> lines;
        std::string thrown;
        {
            if (c.other_run_marked) SwapRecordBook(config, kOtherRun, false).mark();
            SwapRecordBook book(config, kThisRun, true);
            book.mark();
            Checkpoint saved(false);
            resume_from_file(saved);
            set_test_faults(c.fault);
            try {
                lines = book.finish(&saved);
            } catch (const nm_exception& e) {
                thrown = e.text;
                EXPECT_STREQ(e.message, "Unable to delete file.");
            }
            set_test_faults("");
        }
        const std::string said = thrown.empty() ? (lines.empty() ? "" : lines[0]) : thrown;
        if (c.said == nullptr) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find(fields(c.said)), std::string::npos) << said;
            EXPECT_EQ(said.find('{'), std::string::npos) << said;
            EXPECT_LE(lines.size(), 1u);
        }
        EXPECT_EQ(!thrown.empty(), c.thrown);
        EXPECT_EQ(exists(kCheckpoint), (c.kept & checkpoint) != 0);
        EXPECT_EQ(record_files_in(folder).size(), c.records);
        EXPECT_EQ(exists(swap_folder + "/" + left_swap), (c.kept & swap_file) != 0);
        EXPECT_EQ(exists(owner), (c.kept & owner_record) != 0);
        EXPECT_EQ(slurp(mark).find(kThisRun) != std::string::npos, (c.kept & mark_line) != 0) << slurp(mark);
        if (c.other_run_marked) {
            EXPECT_NE(slurp(mark).find(kOtherRun), std::string::npos) << "another run's line";
        }
        // What the advice leads to: the checkpoint deleted by hand, a later run given the folder removes the
        // records as abandoned.
        if (c.thrown) {
            std::remove(kCheckpoint.c_str());
            EXPECT_EQ(int(judge_swap_folder(folder, kOtherRun).state), int(SwapFolderState::stale));
            Console::ScopedCapture capture;
            SwapRecordBook later(config, kOtherRun, false);
            ASSERT_EQ(later.lock_folders(), "");
            ASSERT_EQ(later.judge_folders(), "");
            later.remove_abandoned();
            EXPECT_TRUE(record_files_in(folder).empty());
            EXPECT_FALSE(exists(swap_folder + "/" + left_swap));
            EXPECT_NE(capture.text().find(shown + "/" + w_to_utf8(kA)), std::string::npos) << capture.text();
        }
        ASSERT_EQ(std::system("rm -f d0/nbs-00-0/* 'numbrook Run Mark.txt' 'numbrook Checkpoint File.txt'"), 0);
    }
}

// The set-aside checkpoint files of the finished computation (its token, whole or not) go before its
// checkpoint, the working folder synced after them: left beside its records once the checkpoint is gone,
// one naming them could keep them for good. Another computation's, an earlier version's (no token) and a
// link are left alone. One it cannot remove, one that may be its (it cannot be examined or read), a working
// folder it cannot list and a sync that fails keep the checkpoint, each named, and the run ends with an
// error: started again, it resumes and ends again, and that end removes them.
TEST_F(SwapRecordsTest, TheEndRemovesItsOwnSetAsideFilesBeforeItsCheckpoint) {
    ASSERT_EQ(mkdir("d0", 0775), 0);
    RaidConfig config;
    ASSERT_EQ(config.configure_raid0({L"d0"}), nullptr);
    const std::wstring folder = config.groups[0].paths[0].Path;
    const std::string swap_folder = w_to_utf8(folder), mark = "numbrook Run Mark.txt";
    auto aside = [](unsigned n) { return w_to_utf8(checkpoint_set_aside_name(n)); };
    const std::string shown1 = here + "/" + aside(1), shown5 = here + "/" + aside(5);
    // The working folder by its name: the seam also counts the swap folder inside it, which the end's
    // judgement lists first.
    const std::string w = here.substr(here.rfind('/') + 1);
    const std::set<unsigned> own = {1, 2, 5};
    const struct {
        std::string fault;
        const char* title;        // the error the run ends with; null: none
        int code;
        std::string reason;       // why the checkpoint was not deleted
        std::set<unsigned> left;  // of the run's own set-aside files
    } cases[] = {
        {"", nullptr, 0, "", {}},
        {"unlink@(set aside).txt:1", "Unable to delete file.", EIO,
         "the set-aside checkpoint file " + shown1 + " of this computation could not be deleted (Input/output error)",
         {1}},
        {"unlink@(set aside).txt:1:EROFS", "Unable to delete file.", EROFS,
         "the set-aside checkpoint file " + shown1 +
             " of this computation could not be deleted (Read-only file system)",
         {1}},
        {"read@(set aside 5).txt:1:EACCES", "Unable to open file.", EACCES,
         "the set-aside checkpoint file " + shown5 + ", which may be this computation's, cannot be read (Permission "
         "denied)",
         {5}},
        // The look before its read, then the look again before its removal.
        {"look@(set aside 5).txt:1", "Unable to open file.", EIO,
         "the set-aside checkpoint file " + shown5 + ", which may be this computation's, cannot be examined "
         "(Input/output error)",
         {5}},
        {"look@(set aside 5).txt:2", "Unable to open file.", EIO,
         "the set-aside checkpoint file " + shown5 + ", which may be this computation's, cannot be examined "
         "(Input/output error)",
         {5}},
        // Nothing of the folder seen, nothing in it removed.
        {"list@" + w + ":2", "Unable to list folder.", EIO,
         "its folder cannot be listed (Input/output error), so set-aside checkpoint files of this computation may "
         "be in it",
         {1, 2, 5}},
        {"fsync@.:1", "Unable to sync folder.", EIO,
         "its folder could not be synced after the removal of this computation's set-aside checkpoint files "
         "(Input/output error)",
         {}},
        // Every file that keeps the checkpoint is named; the first failure is the error's.
        {"unlink@(set aside).txt:1,read@(set aside 5).txt:1", "Unable to delete file.", EIO,
         "the set-aside checkpoint file " + shown1 + " of this computation could not be deleted (Input/output "
         "error); the set-aside checkpoint file " + shown5 + ", which may be this computation's, cannot be read "
         "(Input/output error)",
         {1, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        claim_swap_folder(folder, kThisRun);
        for (const std::wstring& n : {kA, kB}) write_own(swap_folder + "/" + w_to_utf8(n));
        write_checkpoint(".", kCheckpointFileName, {kA, kB}, kThisRun);
        write_whole_checkpoint(aside(1), kThisRun, {kA, kB});
        write_checkpoint(".", checkpoint_set_aside_name(2).c_str(), {kA}, kThisRun);  // not whole
        write_whole_checkpoint(aside(3), kOtherRun, {kA, kB});
        write_whole_checkpoint(aside(4), "", {kA, kB});
        write_whole_checkpoint(aside(5), kThisRun, {kA, kB});
        write_whole_checkpoint("elsewhere.txt", kThisRun, {kA, kB});
        ASSERT_EQ(symlink("elsewhere.txt", aside(6).c_str()), 0);
        // An end, as the program makes it: resumed from the checkpoint in place.
        auto end = [&](const std::string& fault, std::vector<std::string>& lines, std::string& said) {
            SwapRecordBook book(config, kThisRun, true);
            book.mark();
            Checkpoint saved(false);
            resume_from_file(saved);
            set_test_faults(fault);
            try {
                lines = book.finish(&saved);
            } catch (const nm_exception& e) {
                said = e.text;
                EXPECT_STREQ(e.message, c.title);
                EXPECT_EQ(e.code, c.code);
            }
            set_test_faults("");
        };
        std::vector<std::string> lines;
        std::string thrown;
        end(c.fault, lines, thrown);
        EXPECT_TRUE(lines.empty());
        for (unsigned n = 1; n <= 6; n++) EXPECT_EQ(exists(aside(n)), own.count(n) == 0 || c.left.count(n) != 0) << n;
        if (c.title == nullptr) {
            EXPECT_EQ(thrown, "");
        } else {
            EXPECT_EQ(thrown, "The checkpoint file " + here + "/" + kCheckpoint +
                                  " of this finished computation was not deleted: " + c.reason +
                                  ".\nStart the program again in this folder once the cause is gone: it resumes this "
                                  "computation and ends it again. Its digits are written; its checkpoint, saved "
                                  "records and mark line are kept until then.");
        }
        // Kept, everything else of the run stays: the next start resumes, and its end removes them all.
        EXPECT_EQ(exists(kCheckpoint), c.title != nullptr);
        EXPECT_EQ(record_files_in(folder).size(), c.title != nullptr ? 2u : 0u);
        EXPECT_EQ(slurp(mark).find(kThisRun) != std::string::npos, c.title != nullptr);
        if (c.title != nullptr) {
            std::string again;
            end("", lines, again);
            EXPECT_EQ(again, "");
            for (unsigned n : own) EXPECT_FALSE(exists(aside(n))) << n;
            EXPECT_FALSE(exists(kCheckpoint));
            EXPECT_TRUE(record_files_in(folder).empty());
            EXPECT_FALSE(exists(mark));
        }
        ASSERT_EQ(std::system("rm -f d0/nbs-00-0/* numbrook* elsewhere.txt"), 0);
    }
}

// A line the end gathered before an error that ends the run is printed before that error, not dropped: here
// a link put at the set-aside file's name while the end is held right before its removal (left standing and
// named), then the checkpoint's deletion failing.
TEST_F(SwapRecordsTest, WhatTheEndSaidBeforeAnErrorIsPrinted) {
    ASSERT_EQ(mkdir("d0", 0775), 0);
    RaidConfig config;
    ASSERT_EQ(config.configure_raid0({L"d0"}), nullptr);
    const std::wstring folder = config.groups[0].paths[0].Path;
    const std::string aside = w_to_utf8(checkpoint_set_aside_name(1));
    claim_swap_folder(folder, kThisRun);
    for (const std::wstring& n : {kA, kB}) write_own(w_to_utf8(folder) + "/" + w_to_utf8(n));
    write_checkpoint(".", kCheckpointFileName, {kA, kB}, kThisRun);
    write_whole_checkpoint(aside, kThisRun, {kA, kB});
    ASSERT_EQ(mkfifo("held", 0600), 0);
    ASSERT_EQ(mkfifo("release", 0600), 0);
    // Both ends open here: the hold's opens do not wait, and its read waits for the byte.
    const int held = open("held", O_RDWR), release = open("release", O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_GE(release, 0);
    std::string said, thrown;
    {
        Console::ScopedCapture capture;
        SwapRecordBook book(config, kThisRun, true);
        book.mark();
        Checkpoint saved(false);
        resume_from_file(saved);
        set_test_hold("removal1", dir);
        set_test_faults("unlink@numbrook Checkpoint File.txt:1");
        std::thread end([&] {
            try {
                book.finish(&saved);
            } catch (const nm_exception& e) {
                thrown = e.text;
            }
        });
        char line[16] = {};
        EXPECT_EQ(read(held, line, sizeof line), 9);
        EXPECT_EQ(std::string(line), "removal1\n");
        EXPECT_EQ(rename(aside.c_str(), "moved.txt"), 0);
        EXPECT_EQ(symlink("moved.txt", aside.c_str()), 0);
        EXPECT_EQ(write(release, "x", 1), 1);
        end.join();
        set_test_faults("");
        set_test_hold("", "");
        said = nb::test::without_escapes(capture.text());
    }
    close(held);
    close(release);
    EXPECT_EQ(said, "The file " + here + "/" + aside +
                        " was not deleted: it is now a symbolic link this computation did not write, so it was left "
                        "as it is.\n");
    EXPECT_EQ(thrown.substr(0, thrown.find('\n')), "The checkpoint file " + here + "/" + kCheckpoint +
                                                       " of this finished computation could not be deleted: "
                                                       "Input/output error.");
    EXPECT_TRUE(exists(kCheckpoint));
    EXPECT_EQ(record_files_in(folder).size(), 2u);
}

// An entry put at a record name while the run computed (one it never wrote, or one it saved, the record
// moved away) leaves the rest of the folder the run's: its own records, owner record and mark line go at
// the end, and each entry is named as one it did not write and left standing. A link, a named pipe, a
// folder, a user's regular file: none is called the run's, nor offered for deletion.
TEST_F(SwapRecordsTest, AnEntryPutDuringTheRunLeavesTheRunsOwnRecordsToTheEnd) {
    ASSERT_EQ(mkdir("d0", 0775), 0);
    RaidConfig config;
    ASSERT_EQ(config.configure_raid0({L"d0"}), nullptr);
    const std::wstring folder = config.groups[0].paths[0].Path;
    const std::string swap_folder = w_to_utf8(folder);
    const std::string unnamed = swap_folder + "/nbr_checkpoint99_0_Pi.nsf", saved = swap_folder + "/" + w_to_utf8(kB);
    const std::string owner = swap_folder + "/numbrook Swap Owner.txt";
    const struct {
        const char* kind;
        std::function<void(const std::string&)> put;
    } kinds[] = {
        {"a symbolic link", [&](const std::string& at) { ASSERT_EQ(symlink((here + "/user.txt").c_str(), at.c_str()), 0); }},
        {"a named pipe", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
        {"a folder", [](const std::string& at) { ASSERT_EQ(mkdir(at.c_str(), 0700), 0); }},
        {"a regular file", [](const std::string& at) { std::ofstream(at) << "a user's"; }},
    };
    for (const auto& k : kinds)
        for (const std::string& at : {unnamed, saved, owner}) {
            // An owner record that cannot be read at all leaves the records untold (the judgement's table).
            if (at == owner && (k.kind == std::string("a named pipe") || k.kind == std::string("a folder"))) continue;
            SCOPED_TRACE(std::string(k.kind) + " at " + at);
            claim_swap_folder(folder, kThisRun);
            for (const std::wstring& n : {kA, kB}) write_own(swap_folder + "/" + w_to_utf8(n));
            write_checkpoint(".", kCheckpointFileName, {kA, kB}, kThisRun);
            std::ofstream("user.txt") << "mine";
            std::vector<std::string> lines;
            std::string before;
            {
                SwapRecordBook book(config, kThisRun, true);
                book.mark();
                if (at != unnamed) {
                    ASSERT_EQ(rename(at.c_str(), "moved.nsf"), 0);
                }
                k.put(at);
                before = entry_state(at);
                Checkpoint checkpoint(false);
                resume_from_file(checkpoint);
                lines = book.finish(&checkpoint);
            }
            // A user's file at a record name or the owner record's: what a later run makes of it is said too.
            const std::string later =
                k.kind != std::string("a regular file") ? ""
                : at != owner ? "\nA later start takes a regular file at a saved record's name in a swap folder for a "
                                "record of the computation the folder holds, as it cannot tell it from one a cut-short "
                                "save left."
                              : "\nA swap-mode run given that folder writes its owner record over a regular file at "
                                "that name before its first saved record: move the file elsewhere to keep it.";
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "The swap folder " + here + "/" + swap_folder + " holds " + here + "/" + at + " (" +
                                    k.kind + "), which this finished computation did not write, so it was left "
                                    "standing." + later + "\nThis computation's own files there were removed.");
            EXPECT_EQ(entry_state(at), before) << "left standing as it was";
            EXPECT_FALSE(exists(kCheckpoint));
            for (const std::wstring& n : {kA, kB}) {
                if (swap_folder + "/" + w_to_utf8(n) != at) {
                    EXPECT_FALSE(exists(swap_folder + "/" + w_to_utf8(n)));
                }
            }
            EXPECT_EQ(slurp("user.txt"), "mine");
            if (at == saved) {
                EXPECT_EQ(slurp("moved.nsf"), "x") << "the record moved away is not touched";
            }
            if (at != owner) {
                EXPECT_FALSE(exists(owner));
            }
            // Another file at the owner record's name: the folder is not known to be cleared of the run, so
            // its line stays in the mark.
            EXPECT_EQ(exists("numbrook Run Mark.txt"), at == owner);
            ASSERT_EQ(std::system("rm -rf d0/nbs-00-0/* moved.nsf 'numbrook Run Mark.txt'"), 0);
        }
}

// A user's file at the owner record's name beside a record the end cannot remove: what the end says of that
// file holds, as a later run given the folder is refused while the record stays (the file names no owner
// for it), not one that writes over the file.
TEST_F(SwapRecordsTest, AUsersFileAtTheOwnerRecordsNameBesideARecordLeftKeepsLaterRunsOut) {
    ASSERT_EQ(mkdir("d0", 0775), 0);
    RaidConfig config;
    ASSERT_EQ(config.configure_raid0({L"d0"}), nullptr);
    const std::wstring folder = config.groups[0].paths[0].Path;
    const std::string swap_folder = w_to_utf8(folder), owner = swap_folder + "/numbrook Swap Owner.txt";
    claim_swap_folder(folder, kThisRun);
    for (const std::wstring& n : {kA, kB}) write_own(swap_folder + "/" + w_to_utf8(n));
    write_checkpoint(".", kCheckpointFileName, {kA, kB}, kThisRun);
    std::vector<std::string> lines;
    {
        SwapRecordBook book(config, kThisRun, true);
        book.mark();
        ASSERT_EQ(unlink(owner.c_str()), 0);
        std::ofstream(owner) << "a user's";
        Checkpoint checkpoint(false);
        resume_from_file(checkpoint);
        set_test_faults("unlink@" + w_to_utf8(kA) + ":1");
        lines = book.finish(&checkpoint);
        set_test_faults("");
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("(a regular file), which this finished computation did not write, so it was left "
                            "standing.\nWhile saved records stay beside a regular file at that name, a swap-mode run "
                            "given that folder is refused, as the file names no owner for them; once they are gone, "
                            "such a run writes its owner record over it: move the file elsewhere to keep it."),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[0].find("before its first saved record"), std::string::npos) << lines[0];
    EXPECT_EQ(slurp(owner), "a user's");
    const SwapFolderJudgement later = judge_swap_folder(folder, kOtherRun);
    EXPECT_FALSE(swap_folder_refusal(folder, later, false).empty()) << "a later run given the folder goes on";
}

// A resume that saves nothing never claims again: the owner record it wrote in a folder that holds no
// record (judged free) is still its own, and its end removes it with the mark line, nothing said.
TEST_F(SwapRecordsTest, AResumeThatSavesNothingClearsItsOwnerRecord) {
    ASSERT_EQ(mkdir("d0", 0775), 0);
    RaidConfig config;
    ASSERT_EQ(config.configure_raid0({L"d0"}), nullptr);
    const std::string owner = w_to_utf8(config.groups[0].paths[0].Path) + "/numbrook Swap Owner.txt";
    {
        SwapRecordBook first(config, kThisRun, false);
        ASSERT_EQ(first.lock_folders(), "");
        ASSERT_EQ(first.judge_folders(), "");
        first.claim();
    }
    ASSERT_TRUE(exists(owner));
    ASSERT_NE(slurp("numbrook Run Mark.txt").find(kThisRun), std::string::npos) << "the claim marks first";
    write_checkpoint(".", kCheckpointFileName, {}, kThisRun);
    SwapRecordBook resumed(config, kThisRun, true);
    ASSERT_EQ(resumed.lock_folders(), "");
    ASSERT_EQ(resumed.judge_folders(), "");
    ASSERT_EQ(int(resumed.folders()[0].judged.state), int(SwapFolderState::free));
    EXPECT_EQ(resumed.finish(nullptr), std::vector<std::string>{});
    EXPECT_FALSE(exists(owner));
    EXPECT_FALSE(exists("numbrook Run Mark.txt"));
}

// The stale records a start removes are the very files its judgement found abandoned, and so is their owner
// record: a file put at one of their names since is left standing and named at once, with what a later run
// does with it, and the file moved away is not touched. Beside a record left so, the owner record stays.
TEST_F(SwapRecordsTest, AStartRemovesOnlyTheAbandonedFilesItJudged) {
    ASSERT_EQ(mkdir("d0", 0775), 0);
    RaidConfig config;
    ASSERT_EQ(config.configure_raid0({L"d0"}), nullptr);
    const std::string swap_folder = w_to_utf8(config.groups[0].paths[0].Path);
    const std::string a = swap_folder + "/" + w_to_utf8(kA), b = swap_folder + "/" + w_to_utf8(kB);
    const std::string owner = swap_folder + "/numbrook Swap Owner.txt";
    const struct {
        std::string replaced;
        std::string said;  // after "<what> <path> of the abandoned computation in <here> "
    } cases[] = {
        {a, "The saved record " + here + "/" + a + " of the abandoned computation in " + here +
                " was not removed: it is now a regular file put there since this start looked at it, so it was left "
                "standing.\nA later start takes a regular file at a saved record's name"},
        // The claim writes over it: said at once.
        {owner, "The owner record " + here + "/" + owner + " of the abandoned computation in " + here +
                    " was not removed: it is now a regular file put there since this start looked at it, so it was "
                    "left standing.\nA swap-mode run given that folder writes its owner record over a regular file at "
                    "that name before its first saved record: move the file elsewhere to keep it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replaced);
        claim_swap_folder(config.groups[0].paths[0].Path, kThisRun);
        std::ofstream(a) << "x";
        std::ofstream(b) << "x";
        SwapRecordBook(config, kThisRun, false).mark();  // its line, and no checkpoint: abandoned
        SwapRecordBook later(config, kOtherRun, false);
        ASSERT_EQ(later.lock_folders(), "");
        ASSERT_EQ(later.judge_folders(), "");
        ASSERT_EQ(int(later.folders()[0].judged.state), int(SwapFolderState::stale));
        ASSERT_EQ(rename(c.replaced.c_str(), "moved.nsf"), 0);
        std::ofstream(c.replaced) << "a user's";
        Console::ScopedCapture capture;
        later.remove_abandoned();
        EXPECT_EQ(slurp(c.replaced), "a user's");
        EXPECT_EQ(slurp("moved.nsf").substr(0, 1), c.replaced == a ? "x" : "/");
        EXPECT_FALSE(exists(b));
        const std::string said = nb::test::without_escapes(capture.text());
        EXPECT_NE(said.find(here + "/" + b), std::string::npos) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_TRUE(exists(owner));
        EXPECT_EQ(exists(a), c.replaced == a);
        ASSERT_EQ(std::system("rm -f d0/nbs-00-0/* moved.nsf 'numbrook Run Mark.txt'"), 0);
    }
}

// A stale record the start cannot remove refuses the run before anything is claimed: its save would meet
// the record at its name. So does one whose look failed at the judgement: which file it was is not known,
// so it is never removed. The owner record beside it stays; the next start, the cause gone, removes both.
// An owner record that cannot go after its records did is named, and the run goes on: it decides nothing.
TEST_F(SwapRecordsTest, AStaleFileTheStartCannotRemoveOrSeeIsNamedAndKept) {
    ASSERT_EQ(mkdir("d0", 0775), 0);
    RaidConfig config;
    ASSERT_EQ(config.configure_raid0({L"d0"}), nullptr);
    const std::string swap_folder = w_to_utf8(config.groups[0].paths[0].Path);
    const std::string a = swap_folder + "/" + w_to_utf8(kA), b = swap_folder + "/" + w_to_utf8(kB);
    const std::string owner = swap_folder + "/numbrook Swap Owner.txt";
    const std::string io = "Input/output error", unseen = "it cannot be examined (Input/output error)";
    const struct {
        std::string fault;  // from the judgement on
        bool refused;       // a record stays: the run is refused
        std::string said;   // the reason the line gives
    } cases[] = {
        {"unlink@" + w_to_utf8(kA) + ":1", true, io},
        {"look@" + w_to_utf8(kA) + ":1", true, unseen},
        {"unlink@numbrook Swap Owner.txt:1", false, io},
        {"look@numbrook Swap Owner.txt:1", false, unseen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        claim_swap_folder(config.groups[0].paths[0].Path, kThisRun);
        std::ofstream(a) << "x";
        std::ofstream(b) << "x";
        SwapRecordBook(config, kThisRun, false).mark();
        const std::string claimed = slurp(owner);
        Console::ScopedCapture capture;
        {
            SwapRecordBook later(config, kOtherRun, false);
            ASSERT_EQ(later.lock_folders(), "");
            set_test_faults(c.fault);
            ASSERT_EQ(later.judge_folders(), "");
            const std::string refusal = later.remove_abandoned();
            set_test_faults("");
            if (c.refused) {
                EXPECT_EQ(refusal, "The saved record " + here + "/" + a + " of the abandoned computation in " + here +
                                       " could not be removed: " + c.said + ".\nStart again once the cause is fixed: "
                                       "the next run given that folder removes it; nothing was claimed.");
                EXPECT_EQ(int(later.refused_state()), int(SwapFolderState::stale_not_removed));
            } else {
                EXPECT_EQ(refusal, "");
                EXPECT_NE(nb::test::without_escapes(capture.text())
                              .find("The owner record " + here + "/" + owner + " of the abandoned computation in " +
                                    here + " could not be removed: " + c.said + ".\nIts saved records were removed, "
                                    "so it decides nothing: a swap-mode run given that folder writes its own owner "
                                    "record over it before its first saved record."),
                          std::string::npos)
                    << capture.text();
            }
        }
        EXPECT_EQ(exists(a), c.refused);
        EXPECT_FALSE(exists(b)) << "removed before, and named";
        EXPECT_EQ(slurp(owner), claimed) << "nothing claimed, the owner record kept";
        SwapRecordBook again(config, kOtherRun, false);
        ASSERT_EQ(again.lock_folders(), "");
        ASSERT_EQ(again.judge_folders(), "");
        EXPECT_EQ(again.remove_abandoned(), "");
        EXPECT_FALSE(exists(a));
        if (c.refused) {
            // Every record gone, their owner record goes too, named.
            EXPECT_FALSE(exists(owner));
            EXPECT_NE(nb::test::without_escapes(capture.text())
                          .find("Removed the owner record of the computation in " + here +
                                ", which has no checkpoint left: " + here + "/" + owner),
                      std::string::npos)
                << capture.text();
        } else {
            EXPECT_EQ(int(again.folders()[0].judged.state), int(SwapFolderState::free));
        }
        ASSERT_EQ(std::system("rm -f d0/nbs-00-0/* 'numbrook Run Mark.txt'"), 0);
    }
}

// What a resume took for its own while a look at it failed (a superseded record, the owner record, the run
// mark) it cannot tell at the end from a file put at that name: it is never removed nor called another's.
// A file is named as one the end could not remove, the owner record and the mark line stay, and a later plain
// start given the folder removes the records as abandoned; the mark is left with the reason.
TEST_F(SwapRecordsTest, WhatAResumeTookUnseenItNeverRemoves) {
    ASSERT_EQ(mkdir("d0", 0775), 0);
    RaidConfig config;
    ASSERT_EQ(config.configure_raid0({L"d0"}), nullptr);
    const std::wstring folder = config.groups[0].paths[0].Path;
    const std::string swap_folder = w_to_utf8(folder), shown = here + "/" + swap_folder;
    const std::string superseded = swap_folder + "/" + w_to_utf8(kB), owner = swap_folder + "/numbrook Swap Owner.txt";
    const std::string unseen = "could not be removed: it could not be examined when this run took it for its own "
                               "(Input/output error)).\nIts other files there were removed. These may be deleted: ";
    const struct {
        std::string fault;  // during the resume's judgement
        std::string said;
        std::vector<std::string> kept;
    } cases[] = {
        {"look@" + w_to_utf8(kB) + ":1",
         "The swap folder " + shown + " still holds files of this finished computation (" + here + "/" + superseded +
             " " + unseen + "\"" + here + "/" + superseded + "\" and \"" + here + "/" + owner + "\".",
         {superseded, owner}},
        // The judgement's own look at it, then the one that takes it for the run's.
        {"look@numbrook Swap Owner.txt:2",
         "The swap folder " + shown + " still holds files of this finished computation (" + here + "/" + owner + " " +
             unseen + "\"" + here + "/" + owner + "\".",
         {owner}},
        {"look@numbrook Run Mark.txt:1",
         "This finished computation's line could not be taken out of the run mark " + here +
             "/numbrook Run Mark.txt: it could not be examined when this run took it for its mark (Input/output "
             "error), so it was left as it is.\nThe line decides nothing now, as nothing of this computation is "
             "left: leave the file as it is.",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        claim_swap_folder(folder, kThisRun);
        // The resume is another process: the owner record its claim wrote is known only by the judgement.
        FileIdentity claimed;
        unsigned mode = 0;
        ASSERT_TRUE(identify(AT_FDCWD, owner.c_str(), claimed, mode));
        forget_own_file(claimed);
        // Stopped between a write and the release of the record it superseded: the resume reopens only the
        // record its checkpoint names, and takes the other by its name.
        write_own(swap_folder + "/" + w_to_utf8(kA));
        std::ofstream(superseded) << "x";
        write_checkpoint(".", kCheckpointFileName, {kA}, kThisRun);
        std::vector<std::string> lines;
        {
            SwapRecordBook book(config, kThisRun, true);
            ASSERT_EQ(book.lock_folders(), "");
            set_test_faults(c.fault);
            ASSERT_EQ(book.judge_folders(), "");
            set_test_faults("");
            Checkpoint checkpoint(false);
            resume_from_file(checkpoint);
            lines = book.finish(&checkpoint);
        }
        const bool seen = std::find(c.kept.begin(), c.kept.end(), superseded) == c.kept.end();
        ASSERT_EQ(lines.size(), seen ? 2u : 1u);
        if (seen) {
            EXPECT_EQ(lines[0], "Removed a file at the name of a saved record, which this finished computation took "
                                "for its own by that name: " + here + "/" + superseded);
        }
        EXPECT_EQ(lines.back(), c.said);
        EXPECT_FALSE(exists(kCheckpoint));
        EXPECT_FALSE(exists(swap_folder + "/" + w_to_utf8(kA)));
        for (const std::string& path : {superseded, owner})
            EXPECT_EQ(exists(path), std::find(c.kept.begin(), c.kept.end(), path) != c.kept.end()) << path;
        EXPECT_NE(slurp("numbrook Run Mark.txt").find(kThisRun), std::string::npos) << "the mark line stays";
        // A later plain start given the folder finds what is left abandoned.
        if (!c.kept.empty()) {
            Console::ScopedCapture capture;
            SwapRecordBook later(config, kOtherRun, false);
            ASSERT_EQ(later.lock_folders(), "");
            ASSERT_EQ(later.judge_folders(), "");
            EXPECT_EQ(later.remove_abandoned(), "");
            EXPECT_FALSE(exists(superseded));
            // With its records: removed with them. Alone it decides nothing, and a claim writes over it.
            EXPECT_EQ(exists(owner), c.kept.size() == 1);
        }
        ASSERT_EQ(std::system("rm -f d0/nbs-00-0/* 'numbrook Run Mark.txt'"), 0);
    }
}

// What the end says of the run mark it leaves as it is, and what becomes of that file: the run's own mark
// that cannot be rewritten is left (naming the other runs only where it names them); a file the run did not
// write there is taken for the mark by a later run and written over, so the user is told to keep it
// elsewhere; anything else there refuses the next swap-mode run.
TEST_F(SwapRecordsTest, TheEndSaysWhatBecomesOfTheMarkItLeaves) {
    ASSERT_EQ(mkdir("d0", 0775), 0);
    RaidConfig config;
    ASSERT_EQ(config.configure_raid0({L"d0"}), nullptr);
    const std::string mark = "numbrook Run Mark.txt", path = here + "/" + mark;
    const std::string kept = "The line decides nothing now, as nothing of this computation is left: ";
    const std::string others = " (it names the other unfinished computations of this folder too)";
    const std::string taken = "a later swap-mode run in this folder takes a regular file at that name for its run "
                              "mark and writes over it, so ";
    const std::string not_ours = ": it is now a file this computation did not write, so it was left as it is.\n";
    const struct {
        const char* what;
        bool other_run;
        std::string fault;                // at the end
        std::function<void()> change;     // after the run's mark
        std::string said;                 // after "...the run mark <path>"
    } cases[] = {
        {"its removal fails", false, "unlink@" + mark + ":1", nullptr,
         ": Input/output error.\n" + kept + "leave the file as it is."},
        {"its rewrite fails", true, "rename@" + mark + ":1", nullptr,
         ": Input/output error.\n" + kept + "leave the file as it is" + others + "."},
        {"it cannot be read", false, "read@" + mark + ":1", nullptr,
         ": it cannot be read (Input/output error), so it was left as it is.\n" + kept + "leave the file as it is."},
        {"a user's file", false, "",
         [&] {
             std::remove(mark.c_str());
             std::ofstream(mark) << "my notes\n";
         },
         not_ours + kept + taken + "move the file elsewhere to keep it."},
        {"written again by another run", true, "",
         [&] {
             const std::string text = slurp(mark);
             std::remove(mark.c_str());
             std::ofstream(mark) << text;
         },
         not_ours + kept + taken + "copy the file elsewhere to keep it, and leave it in place" + others + "."},
        {"a folder", false, "",
         [&] {
             std::remove(mark.c_str());
             ASSERT_EQ(mkdir(mark.c_str(), 0775), 0);
         },
         ": it is now a folder this computation did not write, so it was left as it is.\n" + kept +
             "a swap-mode run in this folder is refused while a folder stands at that name, so move or delete that "
             "folder before the next one."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.other_run) SwapRecordBook(config, kOtherRun, false).mark();
        std::vector<std::string> lines;
        {
            SwapRecordBook book(config, kThisRun, false);
            book.mark();
            if (c.change) c.change();
            set_test_faults(c.fault);
            lines = book.finish(nullptr);
            set_test_faults("");
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "This finished computation's line could not be taken out of the run mark " + path + c.said);
        ASSERT_EQ(std::system("rm -rf 'numbrook Run Mark.txt'"), 0);
    }
}

// A RAID 3 path the resume's dialogue flags holds a piece of every record the resumed checkpoint names,
// also when no checkpoint write follows before the end: the end names it and keeps the run's mark line, so
// that the drive that was there, put back, has its records found stale by a later run.
TEST_F(SwapRecordsTest, APathFlaggedAtTheResumeIsNamedAtTheEndWithNoWriteAfter) {
    for (const char* d : {"d0", "d1", "d2"}) ASSERT_EQ(mkdir(d, 0775), 0);
    RaidConfig config;
    ASSERT_EQ(config.configure_raid3({L"d0", L"d1", L"d2"}), nullptr);
    std::vector<std::pair<const wchar_t*, std::wstring>> carried;
    {
        SwapRecordBook book(config, kThisRun, false);
        ASSERT_EQ(book.lock_folders(), "");
        ASSERT_EQ(book.judge_folders(), "");
        book.claim();
        book.mark();
        carried = book.checkpoint_lines();
    }
    for (const RaidPath& p : config.groups[0].paths)
        for (const std::wstring& n : {kA, kB}) write_own(w_to_utf8(path_append_w(p.Path, n)));
    write_checkpoint(".", kCheckpointFileName, {kA, kB}, kThisRun);
    // The drive of path 1 gone, an empty folder made at its place.
    ASSERT_EQ(rename("d1", "d1.away"), 0);
    ASSERT_EQ(std::system("mkdir -p d1/nbs-00-1"), 0);
    SwapRecordBook book(config, kThisRun, true);
    for (const auto& [label, value] : carried) book.restore_checkpoint_line(label, value);
    config.groups[0].paths[1].Status = -1;  // as the failure dialogue flags it
    config.groups[0].failed = 1;
    book.note_flagged_at_resume();
    ASSERT_EQ(book.lock_folders(), "");
    ASSERT_EQ(book.judge_folders(), "");
    const std::vector<std::string> lines = book.finish(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, lines[0].find('\n')),
              "The swap folder " + here + "/d1/nbs-00-1 holds no saved record of this finished computation now (it "
              "holds no saved record): those it saved on that path before the path was flagged as failed stay on the "
              "drive that was there, if it is kept.");
    EXPECT_NE(slurp("numbrook Run Mark.txt").find(kThisRun), std::string::npos) << "the mark line kept";
    for (const std::wstring& n : {kA, kB}) EXPECT_TRUE(exists("d1.away/nbs-00-1/" + w_to_utf8(n)));
}

// What the end needs to clear a path flagged failed travels with the checkpoint: the names of the records
// its drive held when it was flagged, and which folder the run claimed there. A later process's end takes
// such records on their names (their owner record gone) only in that very folder.
TEST_F(SwapRecordsTest, RecordsLeftOnAFlaggedPathAreCarried) {
    for (const char* d : {"d0", "d1", "d2"}) ASSERT_EQ(mkdir(d, 0775), 0);
    RaidConfig config;
    ASSERT_EQ(config.configure_raid3({L"d0", L"d1", L"d2"}), nullptr);
    using Lines = std::vector<std::pair<const wchar_t*, std::wstring>>;
    auto line = [](const Lines& lines, const wchar_t* label) {
        for (const auto& [l, value] : lines)
            if (std::wstring(l) == label) return value;
        return std::wstring(L"(none)");
    };
    Lines carried;
    {
        SwapRecordBook book(config, kThisRun, false);
        ASSERT_EQ(book.lock_folders(), "");
        ASSERT_EQ(book.judge_folders(), "");
        EXPECT_TRUE(book.checkpoint_lines().empty()) << "nothing claimed, nothing flagged";
        book.claim();
        EXPECT_EQ(line(book.checkpoint_lines(), kFlaggedRecordsLabel), L"(none)");
        const std::wstring claimed = line(book.checkpoint_lines(), kClaimedFoldersLabel);
        EXPECT_EQ(std::count(claimed.begin(), claimed.end(), L'/'), 3) << w_to_utf8(claimed);
        config.groups[0].paths[1].Status = -1;  // flagged: its drive holds the numbers there are now
        book.note_checkpoint({kA, kB}, {L"nbr_checkpoint12_0_Pi.nsf"});
        EXPECT_EQ(line(book.checkpoint_lines(), kFlaggedRecordsLabel),
                  L"nbr_checkpoint10_0_Series.nsf nbr_checkpoint11_0_InvSqrt.nsf nbr_checkpoint12_0_Pi.nsf");
        book.note_checkpoint({L"nbr_checkpoint12_0_Pi.nsf"}, {L"nbr_checkpoint13_0_Pi.nsf"});
        EXPECT_EQ(line(book.checkpoint_lines(), kFlaggedRecordsLabel).find(L"13"), std::wstring::npos)
            << "saved after the flag";
        carried = book.checkpoint_lines();
    }
    // The next process: its checkpoint names other records; the flagged path's drive is back with its own,
    // their owner record deleted.
    std::ofstream("d1/nbs-00-1/" + w_to_utf8(kA)) << "x";
    ASSERT_EQ(unlink("d1/nbs-00-1/numbrook Swap Owner.txt"), 0);
    write_checkpoint(".", kCheckpointFileName, {L"nbr_checkpoint20_0_Pi.nsf"}, kThisRun);
    auto resumed = [&](const Lines& lines) {
        auto book = std::make_unique<SwapRecordBook>(config, kThisRun, true);
        for (const auto& [label, value] : lines) book->restore_checkpoint_line(label, value);
        EXPECT_EQ(book->judge_folders(), "");
        return book;
    };
    // A checkpoint of an earlier version carries neither: the drive's records cannot be told for the run's.
    std::vector<std::string> left = resumed({})->finish(nullptr);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].find("may be deleted"), std::string::npos) << left[0];
    EXPECT_EQ(record_files_in(L"d1/nbs-00-1").size(), 1u);
    // Another folder put at the flagged path, holding records of the same names: not the run's.
    ASSERT_EQ(rename("d1/nbs-00-1", "d1/claimed"), 0);
    ASSERT_EQ(mkdir("d1/nbs-00-1", 0775), 0);
    std::ofstream("d1/nbs-00-1/" + w_to_utf8(kA)) << "another computation's";
    left = resumed(carried)->finish(nullptr);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(slurp("d1/nbs-00-1/" + w_to_utf8(kA)), "another computation's");
    ASSERT_EQ(std::system("rm -r d1/nbs-00-1 && mv d1/claimed d1/nbs-00-1"), 0);
    // The very folder the run claimed: its records go, the names the checkpoint carried being theirs.
    Lines damaged = carried;
    for (auto& [label, value] : damaged)
        if (std::wstring(label) == kFlaggedRecordsLabel) value += L" bad/name.nsf 99/1:2:x";
    // Taken by their names, each is named as it goes.
    left = resumed(damaged)->finish(nullptr);
    EXPECT_EQ(left, std::vector<std::string>{"Removed a file at the name of a saved record, which this finished "
                                             "computation took for its own by that name: " +
                                             here + "/d1/nbs-00-1/" + w_to_utf8(kA)});
    EXPECT_TRUE(record_files_in(L"d1/nbs-00-1").empty());
    EXPECT_FALSE(exists("numbrook Run Mark.txt"));
}

// storage/README.md shows the table the code holds, row for row.
TEST(SwapFolderRows, TheReadmeTableIsTheCodeTable) {
    std::string source = __FILE__;
    source = source.substr(0, source.rfind("/test/")) + "/README.md";
    const std::string readme = slurp(source);
    ASSERT_FALSE(readme.empty()) << source;
    const std::string tables = swap_folder_readme_tables();
    EXPECT_NE(readme.find(tables), std::string::npos)
        << "storage/README.md does not hold the table of storage/swap_records.cpp; it should read:\n"
        << tables;
    const std::size_t first = readme.find("| state of the records |");
    EXPECT_EQ(readme.find("| state of the records |", first + 1), std::string::npos) << "a second table";
    // One row per state, in order, each with its texts' fields known.
    const std::vector<SwapFolderRow>& rows = swap_folder_rows();
    for (std::size_t i = 0; i < rows.size(); i++) {
        EXPECT_EQ(std::size_t(rows[i].state), i);
        SwapFolderText t;
        for (bool resumed : {false, true}) {
            t.resumed = resumed;
            const std::string text = swap_folder_message(rows[i].state, t);
            EXPECT_EQ(text.find('{'), std::string::npos) << text;
            // A refusal says what to do about it.
            const bool refusal = rows[i].verdict != SwapOwnership::free && rows[i].verdict != SwapOwnership::ours &&
                                 rows[i].verdict != SwapOwnership::stale && rows[i].verdict != SwapOwnership::cleared;
            if (refusal && rows[i].state != SwapFolderState::swap_in_use) {
                EXPECT_NE(text.find('\n'), std::string::npos) << text;
            }
            EXPECT_EQ(refusal, rows[i].advice_kind != SwapAdvice::none) << text;
        }
    }
}
