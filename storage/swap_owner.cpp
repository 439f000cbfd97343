#include "storage/swap_owner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/exception.h"
#include "runtime/file.h"
#include "runtime/file_atomic.h"
#include "runtime/random.h"
#include "runtime/strings.h"
#include "runtime/utf8.h"
#include "storage/checkpoint.h"

namespace {

// An owner record is a path and two short lines.
constexpr std::size_t kOwnerRecordLimit = PATH_MAX + 256;
// A run token: two random 64-bit words in lower-case hex.
constexpr std::size_t kRunTokenChars = 32;

// A folder opened for the length of one judgement; closed on every way out. O_DIRECTORY refuses anything
// else before it is opened, so a named pipe at the path cannot hold the open.
struct FolderHandle {
    int fd = -1;
    explicit FolderHandle(const std::string& path)
        : fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC)) {}
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() {
        if (fd >= 0) close(fd);
    }
};

bool same_folder(int fd, const char* other) {
    struct stat a {}, b {};
    return fd >= 0 && fstat(fd, &a) == 0 && stat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What tells a folder from any other that may stand at its path later.
struct FolderId {
    unsigned major = 0, minor = 0;
    uint64_t inode = 0;
    bool born = false;  // the volume gives birth times
    int64_t born_seconds = 0;
    uint32_t born_nanoseconds = 0;
};

bool folder_id(int fd, FolderId& id) {
    struct statx sx {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0 || (sx.stx_mask & STATX_INO) == 0) return false;
    id.major = sx.stx_dev_major;
    id.minor = sx.stx_dev_minor;
    id.inode = sx.stx_ino;
    id.born = (sx.stx_mask & STATX_BTIME) != 0;
    id.born_seconds = id.born ? int64_t(sx.stx_btime.tv_sec) : 0;
    id.born_nanoseconds = id.born ? sx.stx_btime.tv_nsec : 0;
    return true;
}

std::string id_line(const FolderId& id) {
    char text[160];
    if (id.born)
        std::snprintf(text, sizeof text, "device %u:%u inode %llu born %lld.%09u", id.major, id.minor,
                      static_cast<unsigned long long>(id.inode), static_cast<long long>(id.born_seconds),
                      unsigned(id.born_nanoseconds));
    else
        std::snprintf(text, sizeof text, "device %u:%u inode %llu born -", id.major, id.minor,
                      static_cast<unsigned long long>(id.inode));
    return text;
}

// Decimal digits at `at` up to a character of `ends`; false for anything else or an overflow.
bool read_u64(const std::string& s, std::size_t& at, const char* ends, uint64_t& out) {
    const std::size_t start = at;
    out = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
        const uint64_t digit = uint64_t(s[at++] - '0');
        if (out > (UINT64_MAX - digit) / 10) return false;
        out = out * 10 + digit;
    }
    return at > start && at < s.size() && std::strchr(ends, s[at]) != nullptr;
}

bool take(const std::string& s, std::size_t& at, const char* word) {
    const std::size_t n = std::strlen(word);
    if (s.compare(at, n, word) != 0) return false;
    at += n;
    return true;
}

// The line as id_line writes it, and nothing else.
bool parse_id_line(const std::string& line, FolderId& id) {
    const std::string s = line + "\n";
    std::size_t at = 0;
    uint64_t major = 0, minor = 0, seconds = 0, nanoseconds = 0;
    if (!take(s, at, "device ") || !read_u64(s, at, ":", major) || !take(s, at, ":") ||
        !read_u64(s, at, " ", minor) || !take(s, at, " inode ") || !read_u64(s, at, " ", id.inode) ||
        !take(s, at, " born ") || major > UINT32_MAX || minor > UINT32_MAX)
        return false;
    id.major = unsigned(major);
    id.minor = unsigned(minor);
    if (take(s, at, "-\n")) return at == s.size();
    // A folder born before 1970 has negative seconds; id_line prints them with their sign.
    const bool before_1970 = take(s, at, "-");
    if (!read_u64(s, at, ".", seconds) || !take(s, at, ".") || s.size() - at != 10 ||
        !read_u64(s, at, "\n", nanoseconds) || nanoseconds > 999999999 ||
        seconds > (before_1970 ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX)))
        return false;
    id.born = true;
    id.born_seconds = before_1970 ? int64_t(0 - seconds) : int64_t(seconds);
    id.born_nanoseconds = uint32_t(nanoseconds);
    return true;
}

enum class Sameness { same, different, unknown };

// Whether the folder found at a path is the one a record identifies. Without birth times on both sides a
// folder deleted and made again may come back with the numbers of the old one: then it cannot be told.
Sameness compare(const FolderId& recorded, const FolderId& found) {
    if (recorded.major != found.major || recorded.minor != found.minor || recorded.inode != found.inode)
        return Sameness::different;
    if (!recorded.born) return Sameness::unknown;
    if (!found.born) return Sameness::different;
    return recorded.born_seconds == found.born_seconds && recorded.born_nanoseconds == found.born_nanoseconds
               ? Sameness::same
               : Sameness::different;
}

enum class Entry { absent, regular, refused };

// What stands at `name` in the folder, links followed, without opening it; `why` says what is wrong
// when it is there but no regular file (or cannot be looked at).
Entry entry_at(int folder, const std::string& name, struct stat& st, std::string& why) {
    if (fstatat(folder, name.c_str(), &st, 0) == 0) {
        if (const char* kind = file_kind_text(st.st_mode)) {
            why = not_regular_text(kind);
            return Entry::refused;
        }
        return Entry::regular;
    }
    const int err = errno;
    struct stat link {};
    if (err == ENOENT && fstatat(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) return Entry::absent;
    why = err == ENOENT ? std::string("it is a link to nothing") : std::string(std::strerror(err));
    return Entry::refused;
}

// The set-aside names the folder holds an entry at, in the order they are given out.
std::vector<std::wstring> set_aside_checkpoints(int folder) {
    std::vector<std::wstring> names;
    const int listed = dup(folder);
    DIR* dir = listed < 0 ? nullptr : fdopendir(listed);
    if (dir == nullptr) {
        if (listed >= 0) close(listed);
        return names;
    }
    std::vector<std::wstring> found;
    while (const dirent* entry = readdir(dir)) {
        std::wstring name = utf8_to_w(entry->d_name);
        if (is_checkpoint_set_aside_name(name)) found.push_back(std::move(name));
    }
    closedir(dir);
    for (unsigned n = 1; n <= kCheckpointSetAsideNames; n++)
        if (std::find(found.begin(), found.end(), checkpoint_set_aside_name(n)) != found.end())
            names.push_back(checkpoint_set_aside_name(n));
    return names;
}

// UTF-16LE units, as checkpoint files hold their text.
std::string utf16le(const std::wstring& text) {
    std::string units;
    for (wchar_t c : text) {
        units += char(uint32_t(c) & 0xFF);
        units += char((uint32_t(c) >> 8) & 0xFF);
    }
    return units;
}

// Whether this folder's checkpoint files (or their "(new)" file) name every record; false when one of
// them cannot be read.
bool checkpoint_names_all(int folder, const std::vector<std::wstring>& records) {
    std::string texts;
    for (const wchar_t* name : {kCheckpointFileName, kCheckpointNewFileName}) {
        std::string bytes, why;
        const RegularRead read = read_regular_file_at(folder, native_path(name), kCheckpointLengthLimit, bytes, why);
        if (read == RegularRead::refused) return false;
        // A unit boundary between the files would shift the search by a byte.
        if (read == RegularRead::done) texts += bytes + std::string(bytes.size() % 2 + 2, '\0');
    }
    // At even offsets only: a name found across the units' halves is no name.
    auto named = [&](const std::wstring& r) {
        const std::string units = utf16le(r);
        for (std::size_t at = texts.find(units); at != std::string::npos; at = texts.find(units, at + 1))
            if (at % 2 == 0) return true;
        return false;
    };
    return !texts.empty() && std::all_of(records.begin(), records.end(), named);
}

struct OwnerRecord {
    std::string path;
    bool identified = false;  // written by this version: the folder's id and the run's token follow
    FolderId id;
    std::string token;
};

// What read_owner_record found when it gives no record.
enum class NoRecord { missing, malformed, unreadable };

// The owner record of the folder; false with `why` set when there is none ("there is none"), it cannot
// be read, or what was read is not one, `problem` telling the three apart.
bool read_owner_record(const std::wstring& folder, OwnerRecord& record, std::string& why, NoRecord& problem) {
    problem = NoRecord::unreadable;
    const std::string name = w_to_utf8(kSwapOwnerFileName);
    FolderHandle dir(native_path(folder));
    if (dir.fd < 0) {
        why = name + " cannot be read: " + std::strerror(errno);
        return false;
    }
    std::string bytes, trouble;
    switch (read_regular_file_at(dir.fd, native_path(kSwapOwnerFileName), kOwnerRecordLimit, bytes, trouble)) {
        case RegularRead::absent:
            problem = NoRecord::missing;
            why = "there is none";
            return false;
        case RegularRead::refused: why = name + " cannot be read: " + trouble; return false;
        case RegularRead::done: break;
    }
    problem = NoRecord::malformed;
    why = name + " is not an owner record";
    // One absolute path and a line end, then (from this version on) the two lines of claim_swap_folder. No
    // path the claim writes holds a carriage return: one is a line end of another system, and taken into
    // the path it would name a folder that is not there.
    if (bytes.size() < 2 || bytes[0] != '/' || bytes.back() != '\n' || bytes.find('\0') != std::string::npos ||
        bytes.find('\r') != std::string::npos)
        return false;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find('\n', at);
        lines.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    if (lines[0].size() >= PATH_MAX) return false;
    record.path = lines[0];
    if (lines.size() == 1) return true;
    if (lines.size() != 3 || !parse_id_line(lines[1], record.id) || lines[2].compare(0, 4, "run ") != 0 ||
        !is_run_token(lines[2].substr(4)))
        return false;
    record.identified = true;
    record.token = lines[2].substr(4);
    return true;
}

// The runs a working folder's mark names ("run <token>" lines): every run that wrote a checkpoint there
// and has not finished. Only a regular file within the bound is read, without waiting; anything else
// names none.
constexpr std::size_t kMarkedRunsLimit = 64;
constexpr std::size_t kMarkLineBytes = 4 + kRunTokenChars + 1;  // "run ", a token, the line end
std::vector<std::string> marked_runs(int folder) {
    std::string bytes, why;
    std::vector<std::string> runs;
    const std::size_t limit = kMarkedRunsLimit * kMarkLineBytes;
    if (read_regular_file_at(folder, native_path(kRunMarkFileName), limit, bytes, why) != RegularRead::done)
        return runs;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) break;
        const std::string line = bytes.substr(at, end - at);
        if (line.compare(0, 4, "run ") == 0 && is_run_token(line.substr(4))) runs.push_back(line.substr(4));
        at = end + 1;
    }
    return runs;
}

// The runs the current working folder's mark names.
std::vector<std::string> marked_runs_here() {
    FolderHandle here(".");
    return here.fd >= 0 ? marked_runs(here.fd) : std::vector<std::string>{};
}

bool holds_run_mark(int folder, const std::string& token) {
    const std::vector<std::string> runs = marked_runs(folder);
    return std::find(runs.begin(), runs.end(), token) != runs.end();
}

// The working folder's mark naming `runs`, or none when they are none.
void write_run_mark(const std::vector<std::string>& runs) {
    if (runs.empty()) {
        remove_file(kRunMarkFileName);
        return;
    }
    std::string text;
    for (const std::string& run : runs) text += "run " + run + "\n";
    remove_stale_temporaries(L"", [](const std::wstring& name) { return name == kRunMarkFileName; });
    AtomicFile file;
    file.create(kRunMarkFileName);
    file.write(text.data(), text.size());
    file.commit_durable();
}

// The real path of the working folder as an owner record must hold it: one line the reader takes back
// and the system can open. Empty with `why` set when it cannot be.
std::string recordable_working_folder(std::string& why, std::string* found = nullptr) {
    const std::string too_long =
        "its path is longer than the " + std::to_string(PATH_MAX - 1) + " bytes the system opens";
    char* real = realpath(".", nullptr);
    if (real == nullptr) {
        // Some C libraries give up at PATH_MAX themselves.
        why = errno == ENAMETOOLONG ? too_long : std::string("its path cannot be found: ") + std::strerror(errno);
        return {};
    }
    std::string path(real);
    std::free(real);
    if (found != nullptr) *found = path;
    if (path.find('\n') != std::string::npos || path.find('\r') != std::string::npos)
        why = "its path holds a line break";
    else if (path.size() >= PATH_MAX)
        why = too_long;
    return why.empty() ? path : std::string();
}

}  // namespace

bool is_record_file_name(const std::wstring& name) {
    return name.size() > 18 && name.compare(0, 14, L"nbr_checkpoint") == 0 &&
           name.compare(name.size() - 4, 4, L".nsf") == 0;
}

std::vector<std::wstring> record_files_in(const std::wstring& folder) {
    std::vector<std::wstring> records;
    DIR* dir = opendir(native_path(folder).c_str());
    if (dir == nullptr) return records;
    while (const dirent* entry = readdir(dir)) {
        std::wstring name = utf8_to_w(entry->d_name);
        if (is_record_file_name(name)) records.push_back(std::move(name));
    }
    closedir(dir);
    std::sort(records.begin(), records.end());
    return records;
}

std::string new_run_token() {
    const uint64_t words[2] = {draw_random_u64(), draw_random_u64()};
    char text[kRunTokenChars + 1];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(words[0]),
                  static_cast<unsigned long long>(words[1]));
    return text;
}

bool is_run_token(const std::string& text) {
    auto hex_digit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    return text.size() == kRunTokenChars && std::all_of(text.begin(), text.end(), hex_digit);
}

SwapFolderJudgement judge_swap_folder(const std::wstring& folder, const std::string& run_token) {
    SwapFolderJudgement j;
    j.records = record_files_in(folder);
    if (j.records.empty()) return j;
    // Whether this working folder's checkpoint names every record: the one proof that they are this
    // checkpoint's, which a token alone is not (a copy of the working folder carries it too).
    auto named_here = [&] {
        FolderHandle here(".");
        return here.fd >= 0 && checkpoint_names_all(here.fd, j.records);
    };
    OwnerRecord record;
    NoRecord problem = NoRecord::missing;
    if (!read_owner_record(folder, record, j.reason, problem)) {
        // Adopted only whole: a record this checkpoint does not name may be another run's. An owner record
        // that stands there but cannot be read at all (a pipe, a device) is never written over.
        j.verdict = problem != NoRecord::unreadable && named_here() ? SwapOwnership::ours
                    : problem == NoRecord::missing                 ? SwapOwnership::unowned
                                                                   : SwapOwnership::unreadable;
        return j;
    }
    j.owner = record.path;
    // The run itself, wherever its working folder has gone since.
    const bool same_run = record.identified && record.token == run_token;
    auto our_run = [&] { return same_run && named_here(); };
    FolderHandle owner(j.owner);
    if (owner.fd < 0) {
        j.reason = std::strerror(errno);
        j.verdict = our_run() ? SwapOwnership::ours : SwapOwnership::unreachable;
        return j;
    }
    FolderId found;
    Sameness sameness = Sameness::unknown;
    if (record.identified) sameness = folder_id(owner.fd, found) ? compare(record.id, found) : Sameness::different;
    if (sameness == Sameness::different) {
        j.verdict = our_run() ? SwapOwnership::ours : SwapOwnership::replaced;
        return j;
    }
    bool resumable = false;  // a checkpoint the owner's resume takes up
    for (const wchar_t* name : {kCheckpointFileName, kCheckpointNewFileName}) {
        struct stat st {};
        std::string why;
        switch (entry_at(owner.fd, native_path(name), st, why)) {
            case Entry::absent: break;
            case Entry::regular: resumable = true; break;
            case Entry::refused:
                j.reason = "its checkpoint file " + w_to_utf8(name) + " cannot be used: " + why;
                j.verdict = SwapOwnership::unreachable;
                return j;
        }
    }
    // A checkpoint set aside is never read, whatever stands there: that it is there keeps the records.
    if (!resumable) j.set_aside = set_aside_checkpoints(owner.fd);
    if (resumable) {
        j.verdict = same_folder(owner.fd, ".") ? SwapOwnership::ours : SwapOwnership::owned;
    } else if (!j.set_aside.empty()) {
        // No run resumes from a file set aside, the one in that folder neither: kept for the user to decide.
        j.verdict = SwapOwnership::owned;
    } else if (our_run()) {
        j.verdict = SwapOwnership::ours;  // this run's checkpoint, copied from that folder
    } else if (same_run) {
        // This computation's checkpoint here names less than the folder holds: a copy of its working
        // folder from an earlier point, which must not decide for the records of a later one.
        j.verdict = SwapOwnership::unverified;
        j.reason = "and the checkpoint here, of the same computation, does not name every record: it is a copy "
                   "from an earlier point of it";
    } else if (sameness == Sameness::same && holds_run_mark(owner.fd, record.token)) {
        // That very folder, used by that run (it holds the mark of its first checkpoint write), has lost
        // its checkpoint since: deleted, so abandoned.
        j.verdict = SwapOwnership::stale;
    } else {
        j.verdict = SwapOwnership::unverified;
        j.reason = sameness == Sameness::same
                       ? "and no mark that this computation wrote one there (\"" + w_to_utf8(kRunMarkFileName) +
                             "\"): it may be an older copy of that folder (a drive replaced by a snapshot), or the "
                             "computation stopped before its first checkpoint"
                       : "and the owner record cannot tell whether it is still the folder of that computation (a "
                         "drive not mounted, or a folder moved away or made again)";
    }
    return j;
}

std::string unrecordable_working_folder(std::string& path) {
    std::string why;
    path = working_folder_path();
    recordable_working_folder(why, &path);
    return why;
}

void claim_swap_folder(const std::wstring& folder, const std::string& run_token) {
    std::string why;
    const std::string path = recordable_working_folder(why);
    if (path.empty()) throw FileException(EINVAL, "Unable to open file.", L".");
    std::string text = path + "\n";
    FolderHandle here(".");
    FolderId id;
    if (!folder_id(here.fd, id)) throw FileException(errno, "Unable to open file.", L".");
    text += id_line(id) + "\nrun " + run_token + "\n";
    {
        FolderHandle dir(native_path(folder));
        std::string old;
        if (dir.fd >= 0 &&
            read_regular_file_at(dir.fd, native_path(kSwapOwnerFileName), kOwnerRecordLimit, old, why) ==
                RegularRead::done &&
            old == text)
            return;  // a resumed run's own: nothing to write
    }
    // A claim a SIGKILL cut short leaves its temporary file; it would otherwise stay for good.
    remove_stale_temporaries(folder, [](const std::wstring& name) { return name == kSwapOwnerFileName; });
    AtomicFile file;
    file.create(path_append_w(folder, kSwapOwnerFileName));
    file.write(text.data(), text.size());
    file.commit_durable();
}

std::string run_mark_trouble() {
    struct stat st {};
    const std::string name = w_to_utf8(kRunMarkFileName);
    if (lstat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return "The working folder's run mark " + absolute_folder_text(name) +
           " is a folder, so the run cannot write its mark there (a swap-mode run names itself in that file).";
}

void mark_working_folder(const std::string& run_token) {
    // The new mark is renamed over the old: a folder there would fail it with a bare "Is a directory".
    if (const std::string trouble = run_mark_trouble(); !trouble.empty()) {
        nm_exception e(EISDIR, trouble + "\nMove or delete that folder and start again.");
        e.message = "Unable to write file.";
        throw e;
    }
    std::vector<std::string> runs = marked_runs_here();
    if (std::find(runs.begin(), runs.end(), run_token) != runs.end()) return;
    // Earlier runs keep their lines: their records, elsewhere, may still wait for a later run to find
    // them abandoned. The oldest goes when the bound is reached.
    if (runs.size() >= kMarkedRunsLimit)
        runs.erase(runs.begin(), runs.begin() + std::ptrdiff_t(runs.size() - kMarkedRunsLimit + 1));
    runs.push_back(run_token);
    write_run_mark(runs);
}

void release_run_mark(const std::vector<std::wstring>& folders, const std::string& run_token) {
    for (const std::wstring& folder : folders)
        if (!record_files_in(folder).empty()) return;
    std::vector<std::string> runs = marked_runs_here();
    const auto ours = std::find(runs.begin(), runs.end(), run_token);
    if (ours == runs.end()) return;
    runs.erase(ours);
    // The run has finished: a line left behind names a run without records, which decides nothing.
    try {
        write_run_mark(runs);
    } catch (...) {
    }
}

bool swap_folder_claimed_by(const std::wstring& folder, const std::string& run_token) {
    OwnerRecord record;
    std::string why;
    NoRecord problem = NoRecord::missing;
    return read_owner_record(folder, record, why, problem) && record.identified && record.token == run_token;
}

void release_swap_folder(const std::wstring& folder) {
    if (record_files_in(folder).empty()) remove_file(path_append_w(folder, kSwapOwnerFileName));
}
