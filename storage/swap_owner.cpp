/*
 * Reads and writes the small text files that tie the saved records of a swap folder to the run
 * that made them. Three kinds of evidence are parsed here: the owner record (a path, the identity
 * of that folder and a run token), the run mark (a list of tokens) and the token and record names
 * inside checkpoint files. The readers report trouble in their result, so that a caller can tell a
 * file that is absent from one that cannot be read. What owner_record_text and write_run_mark
 * produce must stay in step with read_owner_record and read_run_mark, which match it byte for
 * byte.
 */
#include "storage/swap_owner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
#include "runtime/test_fault.h"
#include "runtime/utf8.h"
#include "storage/checkpoint.h"

namespace {

// An owner record is a path and two short lines.
constexpr std::size_t kOwnerRecordLimit = PATH_MAX + 256;
// A run token: two random 64-bit words in lower-case hex.
constexpr std::size_t kRunTokenChars = 32;
constexpr std::size_t kMarkLineBytes = 4 + kRunTokenChars + 1;  // "run ", a token, the line end

// Gives, for example, "device 8:1 inode 42 born 1700000000.000000005". The nanoseconds are padded
// to nine digits because parse_id_line accepts no other width. The longest line stays under 100
// characters, so the buffer cannot cut it.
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
        // Tested before multiplying, as the product itself could wrap. With out at
        // 1844674407370955161 a next digit 5 gives exactly UINT64_MAX and passes, while 6 is
        // refused.
        if (out > (UINT64_MAX - digit) / 10) return false;
        out = out * 10 + digit;
    }
    // At least one digit is needed, and the end character is left unread for the caller to take.
    return at > start && at < s.size() && std::strchr(ends, s[at]) != nullptr;
}

// Moves `at` only on a match, so a caller can try one word and then another at the same place.
bool take(const std::string& s, std::size_t& at, const char* word) {
    const std::size_t n = std::strlen(word);
    if (s.compare(at, n, word) != 0) return false;
    at += n;
    return true;
}

// The line as id_line writes it, and nothing else.
bool parse_id_line(const std::string& line, FolderId& id) {
    // The added line end gives the last number an end character, and lets "-\n" match a dash only
    // where the line stops.
    const std::string s = line + "\n";
    std::size_t at = 0;
    uint64_t major = 0, minor = 0, seconds = 0, nanoseconds = 0;
    if (!take(s, at, "device ") || !read_u64(s, at, ":", major) || !take(s, at, ":") ||
        !read_u64(s, at, " ", minor) || !take(s, at, " inode ") || !read_u64(s, at, " ", id.inode) ||
        !take(s, at, " born ") || major > UINT32_MAX || minor > UINT32_MAX)
        return false;
    id.major = unsigned(major);
    id.minor = unsigned(minor);
    // Tried before the minus sign below, as both begin with a dash: "born -" is no birth time,
    // "born -5.000000000" is one before 1970.
    if (take(s, at, "-\n")) return at == s.size();
    // A folder born before 1970 has negative seconds; id_line prints them with their sign.
    const bool before_1970 = take(s, at, "-");
    // Ten characters must remain: nine digits and the added line end. Otherwise "7.5" would be
    // taken for 5 nanoseconds. The negative range reaches one further than the positive one, to
    // the magnitude of INT64_MIN.
    if (!read_u64(s, at, ".", seconds) || !take(s, at, ".") || s.size() - at != 10 ||
        !read_u64(s, at, "\n", nanoseconds) || nanoseconds > 999999999 ||
        seconds > (before_1970 ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX)))
        return false;
    id.born = true;
    // Negated while still unsigned, as the magnitude 2^63 has no positive int64_t to negate. A
    // magnitude of 5 wraps to 2^64 - 5, which converts to -5.
    id.born_seconds = before_1970 ? int64_t(0 - seconds) : int64_t(seconds);
    id.born_nanoseconds = uint32_t(nanoseconds);
    return true;
}

// The path of an earlier version's one-line record: its line end (LF or CRLF) and any blanks a tool put
// before it dropped. Empty when the bytes are not one such line.
std::string earlier_record_path(const std::string& bytes) {
    // The first line end must also be the last byte, so a three-line record never passes for this
    // form.
    if (bytes.empty() || bytes.back() != '\n' || bytes.find('\n') != bytes.size() - 1) return {};
    std::string path = bytes.substr(0, bytes.size() - 1);
    while (!path.empty() && (path.back() == '\r' || path.back() == ' ' || path.back() == '\t')) path.pop_back();
    // Only an absolute path counts. PATH_MAX includes the terminating null, so a path of that many
    // bytes is already too long to open.
    if (path.size() < 1 || path[0] != '/' || path.size() >= PATH_MAX || path.find('\r') != std::string::npos)
        return {};
    return path;
}


bool name_char(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
}

}  // namespace

// Prefix and ending take 14 + 4 characters, and more than 18 asks for at least one between them:
// "nbr_checkpoint1.nsf" is a record, "nbr_checkpoint.nsf" is not.
bool is_record_file_name(const std::wstring& name) {
    return name.size() > 18 && name.compare(0, 14, L"nbr_checkpoint") == 0 &&
           name.compare(name.size() - 4, 4, L".nsf") == 0;
}

// Seven characters keep the prefix and the ending from overlapping. Names with "checkpoint" after
// the prefix are left out once something follows it: "nbr_checkpoint1.sf" is no swap file, but
// "nbr_checkpoint.sf", at 17 characters, still is.
bool is_swap_file_name(const std::wstring& name) {
    // The series' own start numbers ("nbf_Pstart.sf" and its kin) are temporaries like the "nbr_" ones.
    return name.size() >= 7 && (name.compare(0, 4, L"nbr_") == 0 || name.compare(0, 4, L"nbf_") == 0) &&
           name.compare(name.size() - 3, 3, L".sf") == 0 && !(name.size() > 17 && name.compare(4, 10, L"checkpoint") == 0);
}

std::string taken_by_name_line(const std::wstring& name, const char* kind, bool records_beside) {
    if (kind == nullptr || std::strcmp(kind, "a regular file") != 0) return {};
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is the
    // leaf.
    const std::wstring leaf = name.substr(name.find_last_of(L'/') + 1);
    // A start cannot tell a record a cut-short save left from a file put at its name.
    if (is_record_file_name(leaf))
        return "A later start takes a regular file at a saved record's name in a swap folder for a record of the "
               "computation the folder holds, as it cannot tell it from one a cut-short save left.";
    if (is_swap_file_name(leaf))
        return "A later start removes a regular file at a swap file's name in a swap folder as one a stopped run "
               "left.";
    // Must come before the plain owner record case below, which would otherwise answer for both.
    if (leaf == kSwapOwnerFileName && records_beside)
        return "While saved records stay beside a regular file at that name, a swap-mode run given that folder is "
               "refused, as the file names no owner for them; once they are gone, such a run writes its owner record "
               "over it: move the file elsewhere to keep it.";
    if (leaf == kSwapOwnerFileName)
        return "A swap-mode run given that folder writes its owner record over a regular file at that name before "
               "its first saved record: move the file elsewhere to keep it.";
    return {};
}

// The names come in the order the system lists them, "." and ".." among them. `error` receives 0
// or an errno, and is the only way to tell a failed listing from an empty result.
std::vector<std::wstring> folder_entries(int folder_fd, int* error) {
    std::vector<std::wstring> names;
    int err = folder_fd < 0 ? EBADF : 0;
    // closedir closes the descriptor given to fdopendir, so a copy is handed over and the caller's
    // stays open.
    const int listed = err != 0 ? -1 : dup(folder_fd);
    DIR* dir = listed < 0 ? nullptr : fdopendir(listed);
    if (dir == nullptr) {
        // errno is saved before close can change it. After a failed fdopendir the copy is still
        // ours to close.
        if (err == 0) err = errno != 0 ? errno : EIO;
        if (listed >= 0) close(listed);
        if (error != nullptr) *error = err;
        return names;
    }
    // The test seam names the folder by its path, made only when a fault is asked.
    std::string seam_path;
    if (test_faults_asked()) {
        char link[PATH_MAX];
        const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(folder_fd)).c_str(), link, sizeof link - 1);
        if (n > 0) seam_path.assign(link, std::size_t(n));
    }
    // Without this, a second listing through the same descriptor would start where the first one
    // stopped and miss entries.
    rewinddir(dir);  // the copy shares its position with the caller's descriptor
    // readdir says an error only through errno.
    for (errno = 0; const dirent* entry = readdir(dir); errno = 0) {
        names.push_back(utf8_to_w(entry->d_name));
        // Breaking out skips the loop's reset of errno, so the fault reaches the check below just
        // as a readdir error would, with one name already collected.
        if (names.size() == 1 && test_fault("list", seam_path.c_str()) != 0) break;  // errno set
    }
    err = errno;
    closedir(dir);
    if (error != nullptr) *error = err;
    // A partial list is dropped, as a caller could take a name missing from it for a file that is
    // not there.
    if (err != 0) names.clear();
    return names;
}

std::vector<std::wstring> record_files_in(const std::wstring& folder, int* error) {
    FolderHandle dir(native_path(folder));
    std::vector<std::wstring> records;
    for (std::wstring& name : folder_entries(dir.fd, error))
        if (is_record_file_name(name)) records.push_back(std::move(name));
    // With no folder open, folder_entries can only say EBADF; the errno of the open tells the real
    // reason.
    if (dir.fd < 0 && error != nullptr) *error = dir.error;
    std::sort(records.begin(), records.end());
    return records;
}

// Each word is padded to 16 digits. A small word printed without its leading zeros would give a
// short token, which is_run_token refuses.
std::string new_run_token() {
    const uint64_t words[2] = {draw_random_u64(), draw_random_u64()};
    char text[kRunTokenChars + 1];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(words[0]),
                  static_cast<unsigned long long>(words[1]));
    return text;
}

// Upper-case digits are refused, so a token has one spelling and can be compared as plain text.
bool is_run_token(const std::string& text) {
    auto hex_digit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    return text.size() == kRunTokenChars && std::all_of(text.begin(), text.end(), hex_digit);
}

bool folder_id(int fd, FolderId& id) {
    FileIdentity file;
    unsigned mode = 0;
    if (!identify(fd, "", file, mode)) return false;
    // The device number carries the major part in its upper 32 bits and the minor in the lower:
    // 0x0000000800000001 is 8:1.
    id.major = unsigned(file.device >> 32);
    id.minor = unsigned(file.device & 0xFFFFFFFFu);
    id.inode = file.inode;
    id.born = file.born;
    id.born_seconds = file.born_seconds;
    id.born_nanoseconds = file.born_nanoseconds;
    return true;
}

// The order of the arguments matters. A record without a birth time cannot rule out a new folder
// that was given the old inode number, so equal numbers are only `unknown`; a record with one,
// against a folder that shows none, is `different`.
Sameness compare_folder_ids(const FolderId& recorded, const FolderId& found) {
    if (recorded.major != found.major || recorded.minor != found.minor || recorded.inode != found.inode)
        return Sameness::different;
    if (!recorded.born) return Sameness::unknown;
    if (!found.born) return Sameness::different;
    return recorded.born_seconds == found.born_seconds && recorded.born_nanoseconds == found.born_nanoseconds
               ? Sameness::same
               : Sameness::different;
}

// `other` is resolved from the working folder and through symbolic links. A failed look at either
// side counts as not the same.
bool same_folder(int fd, const char* other) {
    struct stat a {}, b {};
    return fd >= 0 && fstat(fd, &a) == 0 && stat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The initialiser of `error` reads fd and errno, so fd must be declared before it in the class.
FolderHandle::FolderHandle(const std::string& path)
    : fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC)), error(fd < 0 ? errno : 0) {}

FolderHandle::~FolderHandle() {
    if (fd >= 0) close(fd);
}

OwnerRecord read_owner_record(int folder_fd) {
    OwnerRecord record;
    const std::string name = w_to_utf8(kSwapOwnerFileName);
    std::string bytes, trouble;
    switch (read_regular_file_at(folder_fd, native_path(kSwapOwnerFileName), kOwnerRecordLimit, bytes, trouble)) {
        case RegularRead::absent: record.why = "there is none"; return record;
        case RegularRead::refused:
        case RegularRead::failed:
            record.form = OwnerForm::unusable;
            record.why = name + " cannot be read: " + trouble;
            return record;
        case RegularRead::done: break;
    }
    // Set ahead of the checks, so that each early return below reports a malformed record. Go by
    // `form`: `why` keeps this text even when a later step finds a good record.
    record.form = OwnerForm::malformed;
    record.why = name + " is not an owner record";
    if (bytes.find('\0') != std::string::npos) return record;
    if (const std::string path = earlier_record_path(bytes); !path.empty()) {
        record.form = OwnerForm::earlier;
        record.path = path;
        return record;
    }
    // Three lines as owner_record_text writes them. No path the claim writes holds a carriage return: a
    // record converted to another system's line ends is damaged, not an earlier form.
    if (bytes.size() < 2 || bytes[0] != '/' || bytes.back() != '\n' || bytes.find('\r') != std::string::npos)
        return record;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
        // Always found, as the last byte was checked to be a line end.
        const std::size_t end = bytes.find('\n', at);
        lines.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    // The line count is tested first, as the other tests index the lines. Nothing is stored in
    // path or token until all three lines pass.
    if (lines.size() != 3 || lines[0].size() >= PATH_MAX || !parse_id_line(lines[1], record.id) ||
        lines[2].compare(0, 4, "run ") != 0 || !is_run_token(lines[2].substr(4)))
        return record;
    record.form = OwnerForm::current;
    record.path = lines[0];
    record.token = lines[2].substr(4);
    return record;
}

// A line break in `path` would add a line and make the record unreadable;
// recordable_working_folder refuses such paths.
std::string owner_record_text(const std::string& path, const FolderId& id, const std::string& token) {
    return path + "\n" + id_line(id) + "\nrun " + token + "\n";
}

CheckpointLook look_at_checkpoint(int folder_fd, const wchar_t* name) {
    CheckpointLook look;
    std::string bytes;
    switch (read_regular_file_at(folder_fd, native_path(name), kCheckpointLengthLimit, bytes, look.why)) {
        case RegularRead::absent: return look;
        case RegularRead::refused: look.kind = CheckpointLook::unusable; return look;
        case RegularRead::failed:
            // errno is taken straight after the read, before another call can replace it.
            look.error = errno;
            look.kind = CheckpointLook::unread;
            return look;
        case RegularRead::done: break;
    }
    look.kind = CheckpointLook::regular;
    // A fault found here does not change the kind: a damaged file stays `regular`, with the fault
    // in `why`.
    look.why = checkpoint_file_fault(bytes);
    // Whatever else the file holds: a damaged or cut one keeps its records all the same.
    const std::wstring text = checkpoint_text_of_units(bytes);
    look.records = record_names_in_text(text);
    const std::wstring label = std::wstring(kRunTokenLabel) + L"\t";
    const std::size_t at = text.find(label);
    if (at == std::wstring::npos) return look;
    std::string token;
    // Reads up to 33 characters, one more than a token has, so that an overlong value fails
    // is_run_token instead of being cut to a valid one. A character outside ASCII becomes '?',
    // which is no hex digit and fails too.
    for (std::size_t i = at + label.size(); i < text.size() && token.size() <= kRunTokenChars; i++) {
        if (text[i] == L'\r' || text[i] == L'\n') break;
        token += text[i] < 0x80 ? char(text[i]) : '?';
    }
    // Anything else leaves the token empty, which the judgement treats as a checkpoint that may
    // belong to the recorded computation.
    if (is_run_token(token)) look.token = token;
    return look;
}

std::vector<std::wstring> set_aside_checkpoints(int folder_fd, int* error) {
    std::vector<std::wstring> names, found;
    for (std::wstring& name : folder_entries(folder_fd, error))
        if (is_checkpoint_set_aside_name(name)) found.push_back(std::move(name));
    // Walks the numbers, not the listing, so the result is in number order whatever order the
    // folder gives.
    for (unsigned n = 1; n <= kCheckpointSetAsideNames; n++)
        if (std::find(found.begin(), found.end(), checkpoint_set_aside_name(n)) != found.end())
            names.push_back(checkpoint_set_aside_name(n));
    return names;
}

std::set<std::wstring> record_names_in_text(const std::wstring& text) {
    std::set<std::wstring> names;
    const std::wstring start = L"nbr_checkpoint", end = L".nsf";
    // The search resumes one character on, not after the name, so a name that begins inside
    // another run of name characters is found as well.
    for (std::size_t at = text.find(start); at != std::wstring::npos; at = text.find(start, at + 1)) {
        std::size_t i = at + start.size();
        while (i < text.size() && name_char(text[i])) i++;
        // When the text ends right after the name characters, `i` equals its size and compare sees
        // an empty rest: no match, and no exception.
        if (text.compare(i, end.size(), end) == 0) names.insert(text.substr(at, i + end.size() - at));
    }
    return names;
}

std::set<std::wstring> record_names_in_checkpoints(int folder_fd, bool& readable) {
    std::set<std::wstring> names;
    readable = true;
    for (const wchar_t* name : {kCheckpointFileName, kCheckpointNewFileName}) {
        std::string bytes, why;
        const RegularRead read = read_regular_file_at(folder_fd, native_path(name), kCheckpointLengthLimit, bytes, why);
        // An absent file is no fault. If one file cannot be read, the names from the other are
        // still returned, so the caller must look at `readable` before relying on the set being
        // complete.
        if (read == RegularRead::refused || read == RegularRead::failed) readable = false;
        if (read != RegularRead::done) continue;
        // A last odd byte is no unit; each file is searched on its own, so no name spans the two.
        names.merge(record_names_in_text(checkpoint_text_of_units(bytes)));
    }
    return names;
}

bool RunMark::names(const std::string& token) const { return std::find(runs.begin(), runs.end(), token) != runs.end(); }

RunMark read_run_mark(int folder_fd) {
    RunMark mark;
    std::string bytes, why;
    const std::size_t limit = kMarkedRunsLimit * kMarkLineBytes;
    const RegularRead read = read_regular_file_at(folder_fd, native_path(kRunMarkFileName), limit, bytes, why);
    // Only a failed read is reported as unread. A refused file gives an empty mark, the same as
    // none at all.
    if (read == RegularRead::failed) mark.unread = why;
    if (read != RegularRead::done) return mark;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find('\n', at);
        // A last line without its end may have been cut short and is ignored; a line of another
        // shape is skipped and the rest still read.
        if (end == std::string::npos) break;
        const std::string line = bytes.substr(at, end - at);
        if (line.compare(0, 4, "run ") == 0 && is_run_token(line.substr(4))) mark.runs.push_back(line.substr(4));
        at = end + 1;
    }
    return mark;
}

// Replaces the whole mark in the working folder, and an empty list removes it. The list is not
// capped here, while read_run_mark reads at most kMarkedRunsLimit lines' worth of bytes, so a
// caller must keep within that count.
void write_run_mark(const std::vector<std::string>& runs) {
    if (runs.empty()) {
        if (sys_unlink(native_path(kRunMarkFileName).c_str()) != 0 && errno != ENOENT)
            throw FileException(errno, "Unable to delete file.", kRunMarkFileName);
        return;
    }
    std::string text;
    for (const std::string& run : runs) text += "run " + run + "\n";
    remove_stale_temporaries(L"", [](const std::wstring& name) { return name == kRunMarkFileName; });
    // The new text goes through an atomic file, so the mark under its real name changes only at
    // the commit.
    AtomicFile file;
    file.create(kRunMarkFileName);
    file.write(text.data(), text.size());
    file.commit_durable();
}

// `why` must be empty on entry: the result is the path only if it is still empty at the end.
std::string recordable_working_folder(std::string& why, std::string* found) {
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
    // Given out before the checks, so a caller can name the folder even when its path cannot be
    // recorded.
    if (found != nullptr) *found = path;
    // An owner record holds its path on one line, and its reader refuses a carriage return
    // anywhere.
    if (path.find('\n') != std::string::npos || path.find('\r') != std::string::npos)
        why = "its path holds a line break";
    else if (path.size() >= PATH_MAX)
        why = too_long;
    return why.empty() ? path : std::string();
}
