// A model of one swap folder S and the computations around it, driven through every state the lifecycle
// can meet and every move a user makes, on real folders. For each it checks:
//   - no record of another computation is removed, unless that computation was abandoned (its checkpoint
//     deleted from its own working folder): a resumable checkpoint keeps its records;
//   - no run resumes from, or writes over, another computation's record;
//   - a refusal changes nothing, and doing what its advice says leads to a run that proceeds (or, for a
//     checkpoint whose records are gone, to its deletion);
//   - a finished run leaves none of its records, owner records or mark line that it can reach, names each
//     folder it cannot clear, advises deleting nothing that is not its own, and a later run given such a
//     folder removes the records or names them to be deleted by hand.
// Records carry the letter of their computation (C, D, N) as their contents: the model's truth. C and D
// save records of the same names, as real runs do.
//
// The states: what S holds (nothing, C's records, D's records), the owner record there (this version's,
// an earlier one-line record with LF, CRLF or blanks, none, a named pipe), the owner's working folder
// (there, moved, copied, gone, replaced by an empty one, or copied at an earlier point and then there,
// gone or replaced), its checkpoint (whole, deleted, set aside), its mark line (there or not); then the
// outer dimensions: what stands at the acting run's mark name (a regular file or nothing, a link, a named
// pipe, a folder), S locked by another process or free, S in C's configuration or a RAID 3 path flagged
// failed and away or back, or S in the run and away at the end of the first run that finishes, or that
// end unable to delete its checkpoint file. The moves: C resumes (where its folder is), a copy of C's folder resumes, D
// resumes, a new computation N starts on S; and C then its copy, C then N.
//
// Every combination of the inner dimensions is run, each with every combination of the outer ones at
// NB_TEST_EFFORT=2, and otherwise with the plain one and two drawn from a seed the test prints
// (NB_MODEL_SEED=<n> repeats a run).
#include "storage/swap_records.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/test_fault.h"
#include "runtime/strings.h"
#include "runtime/test_support/console_text.h"
#include "runtime/test_support/folder_holder.h"
#include "runtime/test_support/work_dir.h"
#include "runtime/utf8.h"
#include "storage/checkpoint.h"
#include "storage/raid_descriptor.h"
#include "storage/raid_path_file.h"
#include "storage/swap_owner.h"

namespace {

namespace fs = std::filesystem;

enum class Content { none, C, D };
enum class Owner { current, lf, crlf, blanks, missing, pipe };
// A copy taken at the stop ("copied"), or one from an earlier point of the computation, whose checkpoint
// names records long superseded, the original then there, gone or replaced.
enum class Dir { there, moved, copied, gone, replaced, earlier_copy, earlier_copy_gone, earlier_copy_replaced };
enum class Ckpt { whole, absent, set_aside };
enum class Entry { ok, link, pipe, folder };
enum class Lock { free, held };
// lost: in the run, not flagged, its drive gone before the first run that gets to its end ends.
// stuck: in the run; the checkpoint file of the first resumed run that gets to its end cannot be deleted.
enum class Path { normal, away, back, lost, stuck };

struct State {
    Content content = Content::C;
    Owner owner = Owner::current;
    Dir dir = Dir::there;
    Ckpt ckpt = Ckpt::whole;
    bool mark = true;
    Entry entry = Entry::ok;
    Lock lock = Lock::free;
    Path path = Path::normal;
};

std::string describe(const State& s) {
    static const char* content[] = {"S empty", "S holds C's records", "S holds D's records"};
    static const char* owner[] = {"owner record current", "earlier record LF", "earlier record CRLF",
                                  "earlier record with blanks", "no owner record", "owner record a named pipe"};
    static const char* dir[] = {"owner's folder there", "moved", "copied", "gone", "replaced",
                                "an earlier copy of it, the folder there", "an earlier copy of it, the folder gone",
                                "an earlier copy of it, the folder replaced"};
    static const char* ckpt[] = {"checkpoint whole", "checkpoint deleted", "checkpoint set aside"};
    static const char* entry[] = {"", ", a link at the mark's name", ", a named pipe at the mark's name",
                                  ", a folder at the mark's name"};
    static const char* path[] = {"", ", S flagged and away", ", S flagged and back", ", S away at the end",
                                 ", the checkpoint undeletable at the end"};
    return std::string(content[int(s.content)]) + ", " + owner[int(s.owner)] + ", " + dir[int(s.dir)] + ", " +
           ckpt[int(s.ckpt)] + ", " + (s.mark ? "marked" : "no mark") + entry[int(s.entry)] +
           (s.lock == Lock::held ? ", S locked by another process" : "") + path[int(s.path)];
}

const std::vector<std::wstring> kRecords = {L"nbr_checkpoint10_0_Series.nsf", L"nbr_checkpoint11_0_InvSqrt.nsf"};

std::string nine_digits(uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%09u", unsigned(n));
    return text;
}

void write_text(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A regular file's bytes; nothing for anything else (a named pipe is never waited on).
std::string read_text(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::string bytes;
    struct stat st {};
    if (fd < 0) return bytes;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, std::size_t(n));
    }
    close(fd);
    return bytes;
}

bool there(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// What an earlier point of the computation saved, superseded since.
const std::vector<std::wstring> kEarlierRecords = {L"nbr_checkpoint8_0_Series.nsf"};

// A whole checkpoint (its layout and hash) naming the records, carrying the token, as the frames and the
// run-time section write them: set aside, one that the user could put back and resume.
void write_checkpoint(const std::string& path, const std::string& token,
                      const std::vector<std::wstring>& names = kRecords) {
    std::wstring frame = L"\r\n==> nbf_Pi_S()\r\n\r\nDepth:\t0\r\nStep:\t3\r\n";
    for (const std::wstring& n : names) frame += n + L"\r\n    T   :\t1\r\n";
    frame += std::wstring(kRunTokenLabel) + L"\t" + utf8_to_w(token) + L"\r\n";
    Checkpoint checkpoint(false);
    checkpoint.push_text_frame(frame);
    std::string bytes;
    for (wchar_t c : checkpoint.file_text()) bytes += {char(c & 0xFF), char((c >> 8) & 0xFF)};
    write_text(path, bytes);
}

const std::string kCheckpoint = "numbrook Checkpoint File.txt";
const std::string kMark = "numbrook Run Mark.txt";
const std::string kOwner = "numbrook Swap Owner.txt";

// One computation of the model: its letter, token, the folder its owner records name, where that folder is
// now, a copy of it, and its swap configuration.
struct Computation {
    char letter = 0;
    std::string token;
    std::string home;        // as owner records name it
    std::string real;        // where its folder is now; empty when gone
    std::string copy;        // a copy of the folder, or empty
    std::vector<std::string> paths;  // its swap folders, S first
    bool flag_s = false;     // S is flagged failed in its configuration
    bool exists = false;
};

// Why a check failed, with the case.
struct Trouble {
    std::vector<std::string> found;
    void add(const std::string& what) { found.push_back(what); }
};

class World {
public:
    World(const std::string& root, const State& state, nb::test::FolderHolder& holder)
        : root_(root), state_(state), holder_(holder) {
        for (const char* d : {"W", "O", "X", "S", "P", "Q", "hidden"}) fs::create_directories(root_ + "/" + d);
        S_ = root_ + "/S";
        c_ = {'C', "0123456789abcdef0123456789abcdef", root_ + "/W", root_ + "/W", "", {S_, root_ + "/P"},
              state.path == Path::away || state.path == Path::back, true};
        d_ = {'D', "fedcba9876543210fedcba9876543210", root_ + "/O", root_ + "/O", "", {S_, root_ + "/Q"}, false,
              state.content == Content::D};
        n_ = {'N', "00112233445566778899aabbccddeeff", root_ + "/X", root_ + "/X", "", {S_}, false, true};
        // C has always run: its working folder, its checkpoint and mark, its records on P.
        setup_computation(c_, root_ + "/P");
        if (d_.exists) setup_computation(d_, root_ + "/Q");
        Computation& k = subject();
        // S's records and the owner record of their computation (C's when S holds none).
        if (state.content != Content::none)
            for (const std::wstring& r : kRecords) write_text(S_ + "/" + w_to_utf8(r), std::string(1, k.letter));
        original_owner_ = claim_text(k);
        const std::string record = S_ + "/" + kOwner;
        switch (state.owner) {
            case Owner::current: write_text(record, original_owner_); break;
            case Owner::lf: write_text(record, k.home + "\n"); break;
            case Owner::crlf: write_text(record, k.home + "\r\n"); break;
            case Owner::blanks: write_text(record, k.home + "  \n"); break;
            case Owner::missing: break;
            case Owner::pipe: mkfifo(record.c_str(), 0600); break;
        }
        // What became of the owner's folder and its checkpoint.
        const bool earlier = state.dir == Dir::earlier_copy || state.dir == Dir::earlier_copy_gone ||
                             state.dir == Dir::earlier_copy_replaced;
        if (state.dir == Dir::copied || earlier) {
            k.copy = k.home + ".copy";
            fs::copy(k.home, k.copy, fs::copy_options::recursive);
            if (earlier) write_checkpoint(k.copy + "/" + kCheckpoint, k.token, kEarlierRecords);
        }
        if (state.dir == Dir::moved) move(k.home, k.real = k.home + ".moved");
        if (state.dir == Dir::gone || state.dir == Dir::earlier_copy_gone) {
            move(k.home, root_ + "/hidden/" + k.letter);
            k.real.clear();
        }
        if (state.dir == Dir::replaced || state.dir == Dir::earlier_copy_replaced) {
            move(k.home, k.real = k.home + ".away");
            fs::create_directory(k.home);
        }
        const std::string where = k.real.empty() ? root_ + "/hidden/" + k.letter : k.real;
        if (state.ckpt == Ckpt::absent) move(where + "/" + kCheckpoint, root_ + "/hidden/ckpt" + k.letter);
        if (state.ckpt == Ckpt::set_aside)
            move(where + "/" + kCheckpoint, where + "/numbrook Checkpoint File (set aside).txt");
        if (!state.mark) fs::remove(where + "/" + kMark);
        claimed_s_ = claimed_word(0, S_);
        if (state.path == Path::away) move(S_, root_ + "/hidden/S");
        if (state.lock == Lock::held) locked_ = holder_.hold(S_);
        lose_s_ = state.path == Path::lost;
        stuck_ = state.path == Path::stuck;
    }
    ~World() {
        if (locked_) holder_.release();
    }

    Computation& subject() { return state_.content == Content::D ? d_ : c_; }
    Computation& computation(char letter) { return letter == 'C' ? c_ : letter == 'D' ? d_ : n_; }
    const State& state() const { return state_; }
    const std::string& S() const { return S_; }

    // The records of every swap folder, by path: the letter of their computation.
    std::map<std::string, std::string> records() const {
        std::map<std::string, std::string> found;
        for (const std::string& d : {S_, root_ + "/P", root_ + "/Q", root_ + "/hidden/S"}) {
            std::error_code e;
            for (const auto& entry : fs::directory_iterator(d, e))
                if (is_record_file_name(utf8_to_w(entry.path().filename().string())))
                    found[entry.path().string()] = read_text(entry.path().string());
        }
        return found;
    }
    // The letter of the computation whose owner record stands in a folder, '?' for none or another form.
    char owner_of(const std::string& folder) const {
        const std::string text = read_text(folder + "/" + kOwner);
        for (const Computation* k : {&c_, &d_, &n_})
            if (!k->token.empty() && text.find("run " + k->token + "\n") != std::string::npos) return k->letter;
        return '?';
    }
    // A computation whose checkpoint stands whole in its own folder, wherever that is now.
    bool resumable(char letter) {
        const Computation& k = computation(letter);
        return k.exists && !k.real.empty() && there(k.real + "/" + kCheckpoint);
    }
    // Abandoned: its checkpoint deleted from its own folder (a copy elsewhere is a backup, not the run).
    bool abandoned(char letter) {
        const Computation& k = computation(letter);
        const std::string where = k.real.empty() ? root_ + "/hidden/" + letter : k.real;
        return !there(where + "/" + kCheckpoint) && !there(where + "/numbrook Checkpoint File (set aside).txt");
    }

    // ---- What a user does on advice ----
    bool reconnect(char letter) {
        Computation& k = computation(letter);
        if (k.real.empty()) {
            move(root_ + "/hidden/" + letter, k.home);
        } else if (k.real == k.home + ".away") {
            fs::remove_all(k.home);
            move(k.real, k.home);
        } else if (k.real == k.home + ".moved") {
            move(k.real, k.home);
        } else {
            return false;
        }
        k.real = k.home;
        return true;
    }
    bool put_back_checkpoint(char letter) {
        Computation& k = computation(letter);
        const std::string where = k.real.empty() ? root_ + "/hidden/" + letter : k.real;
        if (there(root_ + "/hidden/ckpt" + letter)) {
            move(root_ + "/hidden/ckpt" + letter, where + "/" + kCheckpoint);
            return true;
        }
        if (there(where + "/numbrook Checkpoint File (set aside).txt")) {
            move(where + "/numbrook Checkpoint File (set aside).txt", where + "/" + kCheckpoint);
            return true;
        }
        return false;
    }
    bool put_back_owner_record() {
        const std::string record = S_ + "/" + kOwner;
        if (read_text(record) == original_owner_ && !original_owner_.empty()) return false;
        fs::remove(record);
        write_text(record, original_owner_);
        return true;
    }
    // What the by-hand line names: the records and the owner record of the folder.
    void delete_by_hand(const std::string& folder) {
        for (const auto& [path, letter] : records())
            if (path.rfind(folder + "/", 0) == 0) fs::remove(path);
        fs::remove(folder + "/" + kOwner);
    }
    // An entry the program would write over: the only kind the model makes is the owner record's.
    bool remove_entry_in(const std::string& folder) {
        struct stat st {};
        const std::string record = folder + "/" + kOwner;
        if (lstat(record.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return false;
        fs::remove_all(record);
        return true;
    }
    bool locked() const { return locked_; }
    // S's records of `letter` cannot be proven that run's by their owner record: it cannot be read, or it is
    // an earlier version's naming a folder other than the one the run works in.
    bool unprovable(char letter, bool from_copy) const {
        const Computation& k = letter == 'C' ? c_ : d_;
        const std::string folder = from_copy ? k.copy : k.real;
        if (state_.owner == Owner::pipe) return true;
        const bool earlier = state_.owner == Owner::lf || state_.owner == Owner::crlf || state_.owner == Owner::blanks;
        return earlier && folder != k.home;
    }
    bool release_lock() {
        if (!locked_) return false;
        holder_.release();
        locked_ = false;
        return true;
    }
    // S's drive goes before a run's end, once.
    void lose_s_at_end() {
        if (!lose_s_ || !there(S_)) return;
        move(S_, root_ + "/hidden/S");
        lose_s_ = false;
    }
    // The end's deletion of the checkpoint file in `folder` fails, once.
    bool stick_checkpoint(const std::string& folder) {
        if (!stuck_ || !there(folder + "/" + kCheckpoint)) return false;
        stuck_ = false;
        return true;
    }
    bool bring_back_s() {
        if (!there(root_ + "/hidden/S")) return false;
        move(root_ + "/hidden/S", S_);
        return true;
    }
    void put_mark_entry(const std::string& folder) {
        const std::string mark = folder + "/" + kMark;
        if (state_.entry == Entry::ok) return;
        fs::remove_all(mark);
        if (state_.entry == Entry::link) fs::create_symlink("mine.txt", mark);
        if (state_.entry == Entry::pipe) mkfifo(mark.c_str(), 0600);
        if (state_.entry == Entry::folder) fs::create_directory(mark);
        entry_at_ = mark;
    }
    bool remove_mark_entry() {
        if (entry_at_.empty()) return false;
        fs::remove_all(entry_at_);
        entry_at_.clear();
        return true;
    }
    // What the model put at a mark's name, still standing as it was put.
    bool mark_entry_stands() const {
        struct stat st {};
        if (entry_at_.empty()) return true;
        if (lstat(entry_at_.c_str(), &st) != 0) return false;
        switch (state_.entry) {
            case Entry::link: return S_ISLNK(st.st_mode);
            case Entry::pipe: return S_ISFIFO(st.st_mode);
            case Entry::folder: return S_ISDIR(st.st_mode);
            default: return true;
        }
    }
    std::string root() const { return root_; }
    // The claimed_folders line that names S as C claimed it (index 0).
    const std::wstring& claimed_s() const { return claimed_s_; }
    // A word of that line: the folder at `path` as the claim of path `index` records it.
    static std::wstring claimed_word(std::size_t index, const std::string& path) {
        FolderHandle folder(path);
        FolderId id;
        if (!folder_id(folder.fd, id)) return {};
        char text[128];
        std::snprintf(text, sizeof text, "%zu/%u:%u:%llu:%s", index, id.major, id.minor,
                      static_cast<unsigned long long>(id.inode),
                      id.born ? (std::to_string(id.born_seconds) + "." + nine_digits(id.born_nanoseconds)).c_str() : "-");
        return utf8_to_w(text);
    }

    // ---- S replaced at a resume ----
    // S moved away (hidden, as a drive not mounted) and another folder made at its path, empty or holding
    // records of the same names that are nobody's here ('R'), as a user or another run leaves it.
    void replace_s(bool with_records) {
        move(S_, root_ + "/hidden/S");
        fs::create_directory(S_);
        if (with_records)
            for (const std::wstring& r : kRecords) write_text(S_ + "/" + w_to_utf8(r), "R");
        replaced_ = true;
    }
    // What the advice to put that folder back does: the folder made there moved aside, S back.
    bool put_back_replaced_s() {
        if (!replaced_ || !there(root_ + "/hidden/S")) return false;
        move(S_, root_ + "/replacement");
        move(root_ + "/hidden/S", S_);
        replaced_ = false;
        return true;
    }
    bool s_replaced() const { return replaced_; }

private:
    static void move(const std::string& from, const std::string& to) { fs::rename(from, to); }

    void setup_computation(Computation& k, const std::string& other_path) {
        write_checkpoint(k.home + "/" + kCheckpoint, k.token);
        write_text(k.home + "/" + kMark, "run " + k.token + "\n");
        for (const std::wstring& r : kRecords) write_text(other_path + "/" + w_to_utf8(r), std::string(1, k.letter));
        write_text(other_path + "/" + kOwner, claim_text(k));
    }
    std::string claim_text(const Computation& k) const {
        FolderHandle home(k.home);
        FolderId id;
        if (!folder_id(home.fd, id)) return {};
        return owner_record_text(k.home, id, k.token);
    }

    std::string root_;
    State state_;
    nb::test::FolderHolder& holder_;
    std::string S_;
    Computation c_, d_, n_;
    std::string original_owner_;
    bool locked_ = false;
    bool lose_s_ = false;
    bool stuck_ = false;
    std::string entry_at_;
    std::wstring claimed_s_;
    bool replaced_ = false;
};

enum class Actor { c, c_copy, d, n };
const char* actor_name(Actor a) {
    switch (a) {
        case Actor::c: return "C resumes";
        case Actor::c_copy: return "a copy of C's folder resumes";
        case Actor::d: return "D resumes";
        default: return "N starts on S";
    }
}

struct Outcome {
    bool started = false;  // the actor had something to run
    bool proceeded = false;
    SwapFolderState state = SwapFolderState::free;  // the refusal's row
    std::wstring folder;
    std::string said;
    std::vector<std::string> lines;  // the end's
    std::vector<SwapFolderState> finished;
    bool at_start = false;       // refused before anything changed
    bool reopen_refused = false; // a record's words are not this checkpoint's: the run ends, files kept
    bool end_refused = false;    // its end could not delete the checkpoint: the run ends, files kept
};

// The model's run of one actor: the start, a reopen of what its checkpoint names, the claim, the mark, its
// own record (N), and the end. The moves of a resumed run follow ComputeParameters::run.
Outcome run_actor(World& w, Actor actor, bool first) {
    Outcome o;
    Computation& k = w.computation(actor == Actor::c_copy ? 'C' : actor == Actor::d ? 'D' : actor == Actor::c ? 'C' : 'N');
    const std::string folder = actor == Actor::c_copy ? k.copy : k.real;
    const bool resumed = actor != Actor::n;
    if (!k.exists || folder.empty() || (resumed && !there(folder + "/" + kCheckpoint))) return o;
    o.started = true;
    if (first) w.put_mark_entry(folder);
    RaidConfig config;
    config.groups.emplace_back();
    config.groups[0].type = k.paths.size() > 1 ? kRaid3 : kRaid0;
    for (std::size_t i = 0; i < k.paths.size(); i++) {
        RaidPath p;
        p.Path = utf8_to_w(k.paths[i]);
        if (i == 0 && k.flag_s) {
            p.Status = -1;
            config.groups[0].failed = 1;
        }
        config.groups[0].paths.push_back(std::move(p));
    }
    const std::string back = fs::current_path().string();
    fs::current_path(folder);
    {
        Console::ScopedCapture capture;
        SwapRecordBook book(config, k.token, resumed);
        // S flagged failed at a resume: the checkpoint has carried since the names its drive held and which
        // folder the run claimed there.
        if (k.flag_s) book.restore_checkpoint_line(kFlaggedRecordsLabel, kRecords[0] + L" " + kRecords[1]);
        // Every checkpoint of a run that saved records carries which folders it claimed.
        if (resumed)
            book.restore_checkpoint_line(kClaimedFoldersLabel,
                                         w.claimed_s() + (k.paths.size() > 1 ? L" " + World::claimed_word(1, k.paths[1]) : L""));
        std::string refusal = book.lock_folders();
        if (refusal.empty()) refusal = book.check_working_folder();
        if (refusal.empty()) refusal = book.judge_folders();
        if (!refusal.empty()) {
            o.at_start = true;
            o.state = book.refused_state();
            o.folder = book.refused_folder();
            o.said = refusal;
        } else {
            book.remove_abandoned();
            // The resume reopens every record its checkpoint names on each path in the run.
            for (const RaidPath& p : config.groups[0].paths) {
                if (!resumed || p.Status == -1) continue;
                const bool earlier_copy = actor == Actor::c_copy && w.state().dir != Dir::copied;
                for (const std::wstring& r : earlier_copy ? kEarlierRecords : kRecords) {
                    const std::string path = w_to_utf8(path_append_w(p.Path, r));
                    if (!there(path)) {
                        o.state = book.unopened_record_state(p.Path);
                        o.folder = p.Path;
                        SwapFolderText text;
                        text.folder = w_to_utf8(p.Path);
                        text.resumed = true;
                        o.said = swap_folder_message(o.state, text);
                        break;
                    }
                    // Another computation's words under the same name: the check value of the entry refuses
                    // them ("words changed"), and the run ends with every file kept.
                    if (read_text(path) != std::string(1, k.letter)) {
                        o.reopen_refused = true;
                        break;
                    }
                }
                if (!o.said.empty() || o.reopen_refused) break;
            }
            if (o.said.empty() && !o.reopen_refused) {
                book.claim();
                if (!resumed) {
                    // As a path file makes it: known as the run's own.
                    const std::string own = w_to_utf8(path_append_w(config.groups[0].paths[0].Path, kRecords[1]));
                    write_text(own, "N");
                    FileIdentity id;
                    unsigned mode = 0;
                    if (identify(AT_FDCWD, own.c_str(), id, mode)) note_own_file(id);
                }
                book.mark();
                book.note_checkpoint(resumed ? kRecords : std::vector<std::wstring>{kRecords[1]}, {});
                Checkpoint checkpoint(false);
                // The checkpoint file a resumed run loaded is the one its end deletes, and nothing else at
                // that name: written again here with the text it holds, so that the run knows which file it is.
                if (resumed) {
                    checkpoint.push_text_frame(checkpoint_text_of_units(read_text(kCheckpoint)));
                    checkpoint.write();
                }
                for (const SwapRecordBook::Folder& f : book.folders())
                    if (!f.flagged) o.finished.push_back(f.judged.state);
                w.lose_s_at_end();
                if (w.stick_checkpoint(folder)) set_test_faults("unlink@" + kCheckpoint + ":1");
                try {
                    o.lines = book.finish(&checkpoint);
                    for (const SwapRecordBook::Folder& f : book.folders()) o.finished.push_back(f.finished);
                    o.proceeded = true;
                } catch (const nm_exception& e) {
                    o.end_refused = true;
                    o.said = e.text;
                }
                set_test_faults("");
            }
        }
        o.said = nb::test::without_escapes(capture.text()) + o.said;
    }
    fs::current_path(back);
    return o;
}

struct Reach {
    std::set<int> rows;
    uint64_t worlds = 0, moves = 0, advice = 0, later_runs = 0;
};

// The longest chain of advice a user follows before the run proceeds (a lock, a folder to put back, a
// checkpoint to put back, another run to finish first ...).
constexpr int kMaxAdvice = 10;

// Checks one move: the records before and after, what it said and left, then the advice it gave.
void check_move(World& w, Actor actor, Trouble& t, Reach& reach, int depth);

void check_effects(World& w, Actor actor, const std::map<std::string, std::string>& before, const Outcome& o,
                   Trouble& t) {
    const char own = actor == Actor::d ? 'D' : actor == Actor::n ? 'N' : 'C';
    const std::map<std::string, std::string> after = w.records();
    if (!w.mark_entry_stands()) t.add(std::string(actor_name(actor)) + ": replaced or removed what stood at the mark's name");
    for (const auto& [path, letter] : before) {
        const auto now = after.find(path);
        if (now != after.end() && now->second == letter) continue;
        const char whose = letter.empty() ? '?' : letter[0];
        if (whose == own) continue;
        if (now != after.end()) t.add(std::string(actor_name(actor)) + ": wrote over " + whose + "'s record " + path);
        else if (!w.abandoned(whose))
            t.add(std::string(actor_name(actor)) + ": removed " + whose + "'s record " + path + " (not abandoned)");
        if (o.at_start) t.add(std::string(actor_name(actor)) + ": a refused run changed " + path);
    }
    const Computation& k = w.computation(own == 'N' ? 'N' : own);
    const std::string home = actor == Actor::c_copy ? k.copy : k.real;
    if (o.end_refused) {
        // Everything the checkpoint left behind names stays with it, and the run's mark line too.
        for (const auto& [path, letter] : before)
            if (letter[0] == own && after.count(path) == 0)
                t.add(std::string(actor_name(actor)) + ": its end kept the checkpoint but removed its record " + path);
        if (!there(home + "/" + kCheckpoint)) t.add(std::string(actor_name(actor)) + ": its end refused, the checkpoint gone");
        if (read_text(home + "/" + kMark).find(k.token) == std::string::npos)
            t.add(std::string(actor_name(actor)) + ": its end refused, its mark line gone");
        if (o.said.find(home + "/" + kCheckpoint) == std::string::npos || o.said.find("Delete it by hand") == std::string::npos)
            t.add(std::string(actor_name(actor)) + ": its end refused without naming the checkpoint to delete: " + o.said);
        return;
    }
    if (!o.proceeded) return;
    // A finished run: nothing of its own left where it can reach, unless the folder is named.
    std::string said;
    for (const std::string& line : o.lines) said += line + "\n";
    for (const std::string& folder : k.paths) {
        const bool named = said.find("The swap folder " + folder + " ") != std::string::npos;
        bool left = false;
        for (const auto& [path, letter] : after)
            if (letter[0] == own && (path.rfind(folder + "/", 0) == 0 || (folder == w.S() && path.rfind(w.root() + "/hidden/S/", 0) == 0)))
                left = true;
        if (there(folder) && w.owner_of(folder) == own) left = true;
        // What it can reach (the folder there, no other process holding it) it clears; the rest it names. Its
        // records in a folder whose owner record cannot be read, or is an earlier version's naming another
        // folder than the run's, are not provably its own: those it names instead.
        const bool reachable = there(folder) && !(folder == w.S() && w.locked());
        if (left && reachable && !(folder == w.S() && w.unprovable(own, actor == Actor::c_copy)))
            t.add(std::string(actor_name(actor)) + ": finished, left its files in " + folder);
        if (left && !named) t.add(std::string(actor_name(actor)) + ": finished, left its files in " + folder + " unnamed");
        // Deletion advised only for folders holding its own records alone.
        if (named && said.find("may be deleted") != std::string::npos)
            for (const auto& [path, letter] : after)
                if (path.rfind(folder + "/", 0) == 0 && letter[0] != own)
                    t.add(std::string(actor_name(actor)) + ": advised deleting " + letter + "'s record " + path);
    }
    // Finished without a word about it, the run leaves no checkpoint that every later start would resume.
    if (there(home + "/" + kCheckpoint)) t.add(std::string(actor_name(actor)) + ": finished, its checkpoint file left");
    // Each record the end took by its name is named as it goes; those lines leave nothing.
    const std::string taken = "Removed a file at the name of a saved record, which this finished computation took "
                              "for its own by that name: ";
    bool left = false;
    for (const std::string& line : o.lines) left = left || line.rfind(taken, 0) != 0;
    for (const auto& [path, letter] : before) {
        // S taken away at the end keeps its files, elsewhere.
        const bool away = path.rfind(w.S() + "/", 0) == 0 &&
                          after.count(w.root() + "/hidden/S" + path.substr(w.S().size())) != 0;
        if (letter[0] == own && own != 'N' && after.count(path) == 0 && !away &&
            said.find(taken + path + "\n") == std::string::npos)
            t.add(std::string(actor_name(actor)) + ": removed " + path + ", taken by its name, without naming it");
    }
    const std::string mark = read_text(home + "/" + kMark);
    if (!left && mark.find(k.token) != std::string::npos)
        t.add(std::string(actor_name(actor)) + ": finished with nothing left, its mark line stays");
    if (left && mark.find(k.token) == std::string::npos)
        t.add(std::string(actor_name(actor)) + ": named folders left, but took its mark line out");
}

// Follows the advice of a refusal; false when it cannot be done in the model. A refusal with the by-hand
// line offers that too, for a computation that is abandoned: taken when the advice itself cannot be done.
bool follow(World& w, const Outcome& o, Trouble& t, Reach& reach, int depth) {
    const SwapFolderRow& row = swap_folder_row(o.state);
    const std::string folder = w_to_utf8(o.folder);
    // The computation whose records the refused folder holds.
    const std::map<std::string, std::string> records = w.records();
    char owner = w.state().content == Content::D ? 'D' : 'C';
    for (const auto& [path, letter] : records)
        if (path.rfind(folder + "/", 0) == 0) owner = letter[0];
    reach.advice++;
    auto by_hand = [&] {
        if (!row.by_hand || w.resumable(owner)) return false;
        w.delete_by_hand(folder);
        return true;
    };
    switch (row.advice_kind) {
        case SwapAdvice::finish_owner:
            if (!w.resumable(owner)) return by_hand();
            check_move(w, owner == 'D' ? Actor::d : Actor::c, t, reach, depth + 1);
            return true;
        case SwapAdvice::reconnect_owner: return w.reconnect(owner) || by_hand();
        case SwapAdvice::put_back_checkpoint: return w.put_back_checkpoint(owner) || w.reconnect(owner) || by_hand();
        case SwapAdvice::resume_owner:
            if (w.resumable(owner)) {
                check_move(w, owner == 'D' ? Actor::d : Actor::c, t, reach, depth + 1);
                return true;
            }
            w.delete_by_hand(folder);  // "or delete the records if no computation needs them"
            return true;
        case SwapAdvice::put_back_record: return w.put_back_owner_record();
        case SwapAdvice::remove_entry: return folder == "." ? w.remove_mark_entry() : w.remove_entry_in(folder);
        case SwapAdvice::wait_for_other: return w.release_lock();
        case SwapAdvice::reconnect_folder: return w.put_back_replaced_s() || w.bring_back_s();
        default: return false;
    }
}

void check_move(World& w, Actor actor, Trouble& t, Reach& reach, int depth) {
    if (depth > kMaxAdvice) {
        t.add(std::string(actor_name(actor)) + ": advice went round without the run proceeding");
        return;
    }
    for (bool first = depth == 0;; first = false) {
        const std::map<std::string, std::string> before = w.records();
        const Outcome o = run_actor(w, actor, first);
        if (!o.started) return;
        reach.moves++;
        check_effects(w, actor, before, o, t);
        if (o.proceeded) {
            for (SwapFolderState f : o.finished) reach.rows.insert(int(f));
            if (!o.lines.empty()) {
                // A folder it could not clear: a later run given it (back, free) removes them or says so.
                for (const std::string& line : o.lines) {
                    bool records_there = false;
                    for (const auto& [path, letter] : w.records())
                        records_there = records_there || (letter[0] != 'N' && path.find("/P/") == std::string::npos &&
                                                          path.find("/Q/") == std::string::npos);
                    if (records_there && line.find("may still hold saved records") != std::string::npos) {
                        reach.later_runs++;
                        w.bring_back_s();
                        w.release_lock();
                        const std::map<std::string, std::string> then = w.records();
                        const Outcome later = run_actor(w, Actor::n, false);
                        check_effects(w, Actor::n, then, later, t);
                        const bool removed = w.records().size() < then.size();
                        const bool by_hand = later.said.find("free the swap folder by deleting its files") != std::string::npos;
                        if (!removed && !by_hand && !later.proceeded)
                            t.add(std::string(actor_name(actor)) + ": the later run given the folder left: " + later.said);
                    }
                }
            }
            return;
        }
        if (o.reopen_refused) return;  // the check value's refusal keeps every file; nothing to follow
        if (o.end_refused) {
            // As it says: the checkpoint deleted by hand; a later run given S removes the records or names them.
            reach.rows.insert(int(SwapFolderState::finish_checkpoint_kept));
            const Computation& k = w.computation(actor == Actor::d ? 'D' : actor == Actor::n ? 'N' : 'C');
            fs::remove((actor == Actor::c_copy ? k.copy : k.real) + "/" + kCheckpoint);
            reach.later_runs++;
            const std::map<std::string, std::string> then = w.records();
            const Outcome later = run_actor(w, Actor::n, false);
            check_effects(w, Actor::n, then, later, t);
            const bool by_hand = later.said.find("free the swap folder by deleting its files") != std::string::npos;
            bool left = false;
            for (const auto& [path, letter] : w.records())
                left = left || (path.rfind(w.S() + "/", 0) == 0 && letter != "N");
            if (left && !by_hand) t.add(std::string(actor_name(actor)) + ": the checkpoint deleted, the later run left: " + later.said);
            return;
        }
        reach.rows.insert(int(o.state));
        if (o.state == SwapFolderState::records_gone) {
            // Nothing can resume this checkpoint: it is deleted, as the advice says.
            const Computation& k = w.computation(actor == Actor::d ? 'D' : 'C');
            fs::remove((actor == Actor::c_copy ? k.copy : k.real) + "/" + kCheckpoint);
            return;
        }
        if (!follow(w, o, t, reach, depth)) {
            t.add(std::string(actor_name(actor)) + ": cannot do what the refusal says: " + o.said);
            return;
        }
        if (++depth > kMaxAdvice) {
            t.add(std::string(actor_name(actor)) + ": still refused after its advice: " + o.said);
            return;
        }
    }
}

// Each state's judgement rows, seen over the whole run: the model must reach these.
const SwapFolderState kMustReach[] = {
    SwapFolderState::free,           SwapFolderState::owned_elsewhere, SwapFolderState::set_aside_only,
    SwapFolderState::copy_gone,      SwapFolderState::copy_replaced,   SwapFolderState::copy_earlier,
    SwapFolderState::owner_gone,     SwapFolderState::owner_replaced,  SwapFolderState::unmarked,
    SwapFolderState::untellable,     SwapFolderState::unowned,         SwapFolderState::owner_unusable,
    SwapFolderState::mark_not_regular, SwapFolderState::swap_in_use,   SwapFolderState::records_gone,
    SwapFolderState::finish_cleared, SwapFolderState::finish_away,   SwapFolderState::finish_checkpoint_kept,
};

}  // namespace

// In memory where there is room (/dev/shm): every claim and mark is synced, and the model makes thousands.
class SwapRecordsModel : public MemoryWorkDirTest {};

TEST_F(SwapRecordsModel, EveryStateAndMove) {
    const char* effort = std::getenv("NB_TEST_EFFORT");
    const bool exhaustive = effort != nullptr && std::atoi(effort) >= 2;
    uint64_t seed = std::random_device{}();
    if (const char* s = std::getenv("NB_MODEL_SEED")) seed = std::strtoull(s, nullptr, 10);
    std::mt19937_64 draw(seed);
    // A named pipe opened for reading, or a wait on a lock, would hold the model for ever: it fails instead.
    alarm(600);
    nb::test::FolderHolder holder;
    Reach reach;
    std::vector<std::string> failures;
    uint64_t states = 0;
    auto one = [&](const State& s) {
        states++;
        std::vector<std::vector<Actor>> sequences = {{Actor::c}, {Actor::c_copy}, {Actor::d}, {Actor::n},
                                                     {Actor::c, Actor::c_copy}, {Actor::c, Actor::n}};
        for (const std::vector<Actor>& moves : sequences) {
            const bool copy = s.dir == Dir::copied || s.dir == Dir::earlier_copy || s.dir == Dir::earlier_copy_gone ||
                              s.dir == Dir::earlier_copy_replaced;
            if (moves.back() == Actor::c_copy && !copy) continue;
            if (moves[0] == Actor::d && s.content != Content::D) continue;
            const std::string root = dir + "/case";
            fs::remove_all(root);
            fs::create_directory(root);
            Trouble t;
            {
                World w(root, s, holder);
                reach.worlds++;
                for (std::size_t i = 0; i < moves.size(); i++) check_move(w, moves[i], t, reach, i == 0 ? 0 : 1);
            }
            std::string name;
            for (Actor a : moves) name += std::string(name.empty() ? "" : ", then ") + actor_name(a);
            for (const std::string& f : t.found) failures.push_back(describe(s) + " | " + name + " | " + f);
        }
    };
    for (int content = 0; content < 3; content++)
        for (int owner = 0; owner < 6; owner++)
            for (int d = 0; d < 8; d++)
                for (int ckpt = 0; ckpt < 3; ckpt++)
                    for (int mark = 0; mark < 2; mark++) {
                        State s;
                        s.content = Content(content);
                        s.owner = Owner(owner);
                        s.dir = Dir(d);
                        s.ckpt = Ckpt(ckpt);
                        s.mark = mark == 0;
                        // The outer dimensions: every combination, or the plain one and two drawn.
                        std::vector<int> outer = {0};
                        if (exhaustive)
                            for (int o = 1; o < 40; o++) outer.push_back(o);
                        else
                            for (int i = 0; i < 2; i++) outer.push_back(int(draw() % 39) + 1);
                        for (int o : outer) {
                            s.entry = Entry(o % 4);
                            s.lock = Lock(o / 4 % 2);
                            s.path = Path(o / 8 % 5);
                            // Another computation's records without an owner record, under the names this
                            // run's checkpoint gives the drive of a path it flagged: nothing tells them from
                            // its own records whose owner record was deleted (their words could, but a piece on
                            // one path cannot be checked), and the end takes them for its own, as a start does.
                            if (s.content == Content::D && s.owner == Owner::missing &&
                                (s.path == Path::away || s.path == Path::back))
                                continue;
                            one(s);
                        }
                    }
    std::printf("lifecycle model: %llu states, %llu worlds, %llu moves, %llu advices followed, %llu later runs, "
                "%zu rows reached, seed %llu (%s)\n",
                static_cast<unsigned long long>(states), static_cast<unsigned long long>(reach.worlds),
                static_cast<unsigned long long>(reach.moves), static_cast<unsigned long long>(reach.advice),
                static_cast<unsigned long long>(reach.later_runs), reach.rows.size(),
                static_cast<unsigned long long>(seed), exhaustive ? "exhaustive" : "outer dimensions drawn");
    for (SwapFolderState must : kMustReach)
        EXPECT_TRUE(reach.rows.count(int(must)) != 0) << "never reached: " << swap_folder_row(must).records;
    if (const char* log = std::getenv("NB_MODEL_LOG")) {
        std::ofstream out(log);
        for (const std::string& f : failures) out << f << "\n====\n";
    }
    const std::size_t shown = std::min<std::size_t>(failures.size(), 40);
    for (std::size_t i = 0; i < shown; i++) ADD_FAILURE() << failures[i];
    EXPECT_EQ(failures.size(), 0u) << "seed " << seed;
    alarm(0);
}

// ---- A folder replaced at a resume ----
// S moved away and another folder made at its path before C resumes (empty, or holding records of the same
// names), C's records on S and on P: the resume is refused before anything changes as not the folder it
// used, whatever the new one holds, and never told to delete its checkpoint; the RAID 3 path dialogue is offered for S (the book's
// not_its_own); the new folder's records are not written over; put back, C proceeds and clears its own.
TEST_F(SwapRecordsModel, AFolderReplacedAtAResume) {
    nb::test::FolderHolder holder;
    Reach reach;
    std::vector<std::string> failures;
    for (int owner : {int(Owner::current), int(Owner::missing)})
        for (bool with_records : {false, true})
            for (const std::vector<Actor>& moves : {std::vector<Actor>{Actor::c}, {Actor::c, Actor::n}}) {
                State s;
                s.owner = Owner(owner);
                const std::string root = dir + "/case";
                fs::remove_all(root);
                fs::create_directory(root);
                Trouble t;
                const std::string what = describe(s) + (with_records ? ", S replaced by a folder with records of the same names"
                                                                     : ", S replaced by an empty folder");
                {
                    World w(root, s, holder);
                    w.replace_s(with_records);
                    const std::map<std::string, std::string> before = w.records();
                    {
                        RaidConfig config;
                        config.groups.emplace_back();
                        config.groups[0].type = kRaid3;
                        for (const char* p : {"/S", "/P"}) {
                            RaidPath path;
                            path.Path = utf8_to_w(root + p);
                            config.groups[0].paths.push_back(std::move(path));
                        }
                        const std::string back = fs::current_path().string();
                        fs::current_path(root + "/W");
                        SwapRecordBook book(config, w.computation('C').token, true);
                        book.restore_checkpoint_line(kClaimedFoldersLabel, w.claimed_s());
                        if (book.not_its_own(config.groups[0].paths[0].Path).first.empty())
                            t.add("S replaced: no RAID 3 path dialogue offered");
                        if (!book.not_its_own(config.groups[0].paths[1].Path).first.empty())
                            t.add("P, the run's own: a RAID 3 path dialogue offered");
                        fs::current_path(back);
                    }
                    // The first refusal is about S replaced, and says nothing of deleting the checkpoint.
                    const Outcome o = run_actor(w, Actor::c, true);
                    if (o.state != SwapFolderState::swap_not_claimed || !o.at_start)
                        t.add("C resumes: refused as " + std::string(swap_folder_row(o.state).records) + ": " + o.said);
                    if (o.said.find("Delete the checkpoint") != std::string::npos) t.add("C resumes: told to delete its checkpoint");
                    check_effects(w, Actor::c, before, o, t);
                    if (!w.s_replaced()) t.add("the refused resume changed S");
                    for (std::size_t i = 0; i < moves.size(); i++) check_move(w, moves[i], t, reach, i == 0 ? 0 : 1);
                    if (w.s_replaced()) t.add("C resumes: the advice did not put S back");
                    if (there(root + "/W/" + kCheckpoint)) t.add("C did not proceed to its end with S put back");
                    if (with_records && read_text(root + "/replacement/" + w_to_utf8(kRecords[0])) != "R")
                        t.add("the replacement's records were changed");
                }
                for (const std::string& f : t.found) failures.push_back(what + " | " + f);
            }
    EXPECT_NE(reach.rows.count(int(SwapFolderState::swap_not_claimed)), 0u);
    for (const std::string& f : failures) ADD_FAILURE() << f;
}
