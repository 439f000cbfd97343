/*
 * Opens, reads, writes, probes, renames and deletes files so that a pipe, device, link or foreign
 * entry at a path cannot stall a run or be overwritten unnoticed. BasicFile opens and creates
 * through open_with, which takes the stream from the current FileLayer, checks what kind of entry
 * was opened, and then throws, or prompts and tries again. The free functions below it examine
 * entries by mode or identity before a caller removes, replaces or reads them. Failures travel as
 * errno values plus an optional kind text, where a non-null kind means refused for what it is
 * rather than a system error. Most of them therefore save errno before any cleanup or printing.
 * The layer pointer is shared state without a lock, so it has to be swapped while no other thread
 * opens files.
 */
#include "runtime/file.h"

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/exit_signals.h"
#include "runtime/file_atomic.h"
#include "runtime/heap.h"
#include "runtime/test_fault.h"
#include "runtime/utf8.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <utility>
#include <vector>

namespace {

// The stream of a descriptor opened with O_NONBLOCK, blocking again for its reads and writes; null with
// errno set (the descriptor closed) when no stream can be made.
std::FILE* stream_of(int fd, const char* mode) {
    // The open's own errno is still in place here and reaches the caller untouched.
    if (fd < 0) return nullptr;
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = fdopen(fd, mode);
    if (f == nullptr) {
        const int err = errno;
        ::close(fd);
        // close may have overwritten errno, and the caller needs the reason fdopen failed.
        errno = err;
    }
    return f;
}

// O_EXCL alone already refuses a link or a pipe at the path; the other flags keep it so if that changes.
std::FILE* open_new_file(const std::string& path, bool read_too) {
    const int fd = ::open(path.c_str(), (read_too ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK |
                                            O_CLOEXEC | O_NOCTTY,
                          0666);
    std::FILE* f = stream_of(fd, read_too ? "wb+" : "wb");
    // A valid descriptor without a stream means this call made the file, so it is removed again.
    // With fd below zero nothing was made, and whatever stands at the path belongs to someone else
    // and must stay.
    if (f == nullptr && fd >= 0) {
        const int err = errno;
        (void)sys_unlink(path.c_str());
        errno = err;
    }
    return f;
}

// A named pipe without a writer would hold a blocking open for ever: the open does not wait, and what it
// opened is looked at before anything is read (open_with).
std::FILE* open_existing_file(const std::string& path, const char* mode) {
    const int access = std::strchr(mode, '+') != nullptr ? O_RDWR : O_RDONLY;
    return stream_of(::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), mode);
}

// The default layer, in use until set_file_layer installs another. It picks the way to open from
// the mode: exclusive creation, a read that does not wait, or plain fopen for the rest.
class CLibraryLayer : public FileLayer {
public:
    std::FILE* open(const std::string& path, const char* mode) override {
        if (test_fault("open", path.c_str()) != 0) return nullptr;
        // The 'x' test comes first, and the mode is rebuilt without the letter: "wb+x" opens with
        // O_RDWR and makes a "wb+" stream, "wbx" opens with O_WRONLY and makes a "wb" stream.
        if (std::strchr(mode, 'x') != nullptr) return open_new_file(path, std::strchr(mode, '+') != nullptr);
        if (mode[0] == 'r') return open_existing_file(path, mode);
        return std::fopen(path.c_str(), mode);
    }
    int rename(const std::string& from, const std::string& to) override {
        return sys_rename(from.c_str(), to.c_str());
    }
};

CLibraryLayer c_library_layer;
// Never null: set_file_layer turns null into the default layer, so callers use it without a check.
FileLayer* current_layer = &c_library_layer;

// At the end of input the wait for ENTER returns at once: retrying would loop forever.
void end_if_input_ended(const char* failure) {
    if (Console::input_ended()) fatal_error(failure);
}

// What an opened stream is when it is no regular file; null for a regular file and for a stream without
// a descriptor (a test's file layer may hand out such streams).
const char* opened_kind(std::FILE* f) {
    const int fd = fileno(f);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return nullptr;
    return file_kind_text(st.st_mode);
}

// `kind` is set for a refusal by kind, which has no errno to show.
void prompt_open_failure(const char* title, const std::wstring& path, int err, const char* kind) {
    Console::print_error(title, true);
    Console::print("\n", ' ');
    Console::println_w(path, ' ');
    if (kind == nullptr) {
        // print_errno reads the global errno, which the console output above may have changed, so
        // the saved value is put back just before it.
        errno = err;
        print_errno();
    } else {
        std::string why = not_regular_text(kind);  // the same words, as a sentence
        // Only the first letter changes: "it is a folder, not a regular file" becomes "It is a
        // folder, not a regular file".
        why[0] = 'I';
        Console::println(why + ".", ' ');
    }
    Console::print("\n", ' ');
    Console::print("Re-attempting...", ' ');
    Console::print("\n", ' ');
    Console::apply_color('w');
    Console::pause(' ');
    end_if_input_ended(title);
}

}  // namespace

std::string native_path(const std::wstring& path) { return w_to_utf8(path); }

FileLayer* current_file_layer() { return current_layer; }

FileLayer* set_file_layer(FileLayer* layer) {
    FileLayer* previous = current_layer;
    current_layer = layer != nullptr ? layer : &c_library_layer;
    // The default layer is reported as null, so passing the result back to set_file_layer restores
    // the earlier state in both cases.
    return previous == &c_library_layer ? nullptr : previous;
}

// ---- BasicFile ----------------------------------------------------------------------------------

BasicFile::BasicFile(BasicFile&& other) noexcept : path(std::move(other.path)), stream(other.stream) {
    // A moved-from string may still hold text, and a path that is not empty means an open file.
    // Without the clear both objects would close the same stream.
    other.path.clear();
    other.stream = nullptr;
}

BasicFile& BasicFile::operator=(BasicFile&& other) {
    // Without this test a self-move would close the file and then take over the cleared members.
    if (this == &other) return *this;
    close();  // an open target would otherwise lose its stream (and its unwritten data)
    path = std::move(other.path);
    stream = other.stream;
    other.path.clear();
    other.stream = nullptr;
    return *this;
}

// Closes what is still open. As close ends the program on failure, so can the end of a BasicFile's
// scope.
BasicFile::~BasicFile() { close(); }

// The shared body of open_read and create. Each round ends in one of three ways: a regular file is
// stored and the method returns, an exception leaves the loop when prompting is off, or the
// failure is shown and the loop tries again after ENTER.
void BasicFile::open_with(const std::wstring& file_path, const char* mode, const char* title, bool prompt) {
    close();
    const std::string narrow = native_path(file_path);
    const bool fresh = std::strchr(mode, 'x') != nullptr;
    for (;;) {
        std::FILE* f = nullptr;
        const char* kind = nullptr;
        int err = 0;
        if (fresh) {
            // The lambda may run several times, since create_at_own_name clears a leftover and
            // creates again; f keeps the stream of the last attempt. A refusal by kind comes back
            // through the third argument.
            err = create_at_own_name(narrow, [&] { return (f = current_layer->open(narrow, mode)) != nullptr; }, kind);
        } else {
            f = current_layer->open(narrow, mode);
            err = errno;
        }
        if (f != nullptr) {
            // Only a regular file is the user's file: a pipe's writer or a device could feed the reader
            // for ever.
            kind = opened_kind(f);
            if (kind == nullptr) {
                // path and stream are set together and only on success, so a failed open leaves
                // the object closed.
                path = file_path;
                stream = f;
                return;
            }
            (void)std::fclose(f);
            // A refusal by kind is no system error: the exception then carries code 0 and the
            // kind's text instead of an errno.
            err = 0;
        }
        if (!prompt) {
            // Only a creation reports an entry in the way, because only there does the program
            // choose the name. A read of the wrong kind gets a plain FileException.
            if (fresh && kind != nullptr) throw EntryInTheWay(title, narrow, kind);
            FileException e(err, title, file_path);
            if (kind != nullptr) e.text = not_regular_text(kind);
            e.raise_mode = RAISE_THROW;
            e.raise();
        }
        prompt_open_failure(title, file_path, err, kind);
    }
}

void BasicFile::open_read(const std::wstring& file_path, bool prompt_on_failure) {
    open_with(file_path, "rb", "Unable to open file.", prompt_on_failure);
}

void BasicFile::create(const std::wstring& file_path, bool prompt_on_failure) {
    open_with(file_path, "wb+x", "Unable to create file.", prompt_on_failure);
}

void BasicFile::close() {
    if (path.empty()) return;
    std::FILE* f = stream;
    // fclose ends the stream's life even when it fails, so the pointer is dropped first and can't
    // be used again. The path stays until after the check because the failure message names it.
    stream = nullptr;
    if (std::fclose(f) != 0) {
        const int err = errno;
        Console::apply_color('R');
        fatal_error("Unable to close file.\n" + native_path(path) + "\n" + std::strerror(err));
    }
    path.clear();
}

// Returns the bytes really read, so a short count can mean the end of the file or an error. On a
// stream open for both directions, C requires a seek or flush between writing and reading.
uint64_t BasicFile::read(void* buffer, uint64_t bytes) { return std::fread(buffer, 1, bytes, stream); }

uint64_t BasicFile::write(const void* data, uint64_t bytes) { return std::fwrite(data, 1, bytes, stream); }

// Seeking past the end succeeds; only a read there shows that nothing is stored. file_size_probe
// relies on this.
int BasicFile::seek(uint64_t offset) { return fseeko(stream, off_t(offset), SEEK_SET); }

void BasicFile::seek_checked(uint64_t offset) {
    if (seek(offset) != 0) {
        print_errno();
        fatal_error("Unable to move file pointer.");
    }
}

// A failing ftello returns -1, which appears here as the largest uint64_t value.
uint64_t BasicFile::tell() { return uint64_t(ftello(stream)); }

// Asks the system, so bytes still waiting in the stream's buffer are not counted until a flush.
bool BasicFile::length(uint64_t& bytes) const {
    const int fd = fileno(stream);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    bytes = uint64_t(st.st_size);
    return true;
}

void BasicFile::flush() { std::fflush(stream); }

// ---- file-system operations ---------------------------------------------------------------------

std::string working_folder_path() {
    // A path that does not fit makes getcwd fail, and the result is then ".".
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

std::string absolute_folder_text(const std::string& folder) {
    if (!folder.empty() && folder[0] == '/') return folder;
    // With /work as the working folder, "out" gives "/work/out" and an empty text gives "/work".
    // No check is made that the folder exists.
    return working_folder_path() + (folder.empty() ? "" : "/" + folder);
}

// True for an entry of another kind, or for a regular file that opens for reading. The look at the
// kind must come first, as only a regular file should reach the open.
bool file_exists(const std::wstring& file_path) {
    if (not_a_regular_file(native_path(file_path)) != nullptr) return true;
    std::FILE* f = current_layer->open(native_path(file_path), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

const char* not_a_regular_file(const std::string& native) {
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) return nullptr;
    return file_kind_text(st.st_mode);
}

std::string not_regular_text(const char* kind) { return std::string("it is ") + kind + ", not a regular file"; }

const char* file_kind_text(unsigned mode) {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";  // only where links are not followed
    return "an entry of another kind";
}

// mkdir's result is dropped, so a folder that already exists is no failure here, and callers learn
// of no other failure either.
void make_directory(const std::wstring& dir_path) { (void)mkdir(native_path(dir_path).c_str(), 0775); }

// Unlike not_a_regular_file this does not follow a link: for a link to a regular file that one
// returns null and this one "a symbolic link".
const char* entry_kind_at(const std::string& native) {
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0) return nullptr;
    return file_kind_text(st.st_mode);
}

bool identify(int folder_fd, const char* name, FileIdentity& id, unsigned& mode) {
    struct statx sx {};
    // AT_EMPTY_PATH makes an empty name mean the descriptor itself, so an open file can be
    // compared with the entry at a name.
    const int flags = AT_SYMLINK_NOFOLLOW | (*name == 0 ? AT_EMPTY_PATH : 0);
    if (*name != 0 && test_fault("look", name) != 0) return false;
    if (statx(folder_fd, name, flags, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0) return false;
    // Starts from defaults because comparison covers every field: without a birth time from the
    // file system, values left from an earlier use would make equal files differ.
    id = FileIdentity{};
    // Major and minor share one number: major 8, minor 1 gives 8 * 2^32 + 1 = 34359738369.
    id.device = (uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    id.inode = sx.stx_ino;
    id.born = (sx.stx_mask & STATX_BTIME) != 0;
    if (id.born) {
        id.born_seconds = sx.stx_btime.tv_sec;
        id.born_nanoseconds = sx.stx_btime.tv_nsec;
    }
    mode = sx.stx_mode;
    return true;
}

// Depends on errno, so no other call may come between it and the failed identify. An errno of zero
// becomes EIO, because 0 would say that nothing is there.
int look_error() { return errno == ENOENT ? 0 : errno != 0 ? errno : EIO; }

int entry_not_accepted(int folder_fd, const char* name, const std::function<bool(const FileIdentity&)>& is_it,
                       const char*& kind) {
    // Cleared first, so a non-null kind is found only together with EEXIST and callers can tell a
    // refusal from a failed look.
    kind = nullptr;
    FileIdentity id;
    unsigned mode = 0;
    if (!identify(folder_fd, name, id, mode)) return look_error();
    if (S_ISREG(mode) && is_it(id)) return 0;
    // file_kind_text gives null for a regular file, so a regular file that is_it rejects needs its
    // words here.
    kind = S_ISREG(mode) ? "a regular file" : file_kind_text(mode);
    return EEXIST;
}

int unlink_if_same(const std::string& native, const std::function<bool(const FileIdentity&)>& is_it,
                   const char*& kind) {
    if (const int err = entry_not_accepted(AT_FDCWD, native.c_str(), is_it, kind)) return err;
    // ENOENT counts as success, since the file may be gone before the look or between the look and
    // the unlink; the goal is only that it is no longer there.
    return sys_unlink(native.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

std::string not_deleted_line(const std::string& native, const char* kind, int look_error, const char* who) {
    const std::string start = "The file " + absolute_folder_text(native) + " was not deleted: it ";
    // A null kind means the look itself failed, and only then is look_error used.
    if (kind == nullptr)
        return start + "cannot be examined (" + std::strerror(look_error) + "), so it was left as it is.";
    return start + "is now " + kind + " " + who + " did not write, so it was left as it is.";
}

std::string entry_in_the_way_line(const std::string& native, const char* kind) {
    return "The entry " + absolute_folder_text(native) + " is " + kind + ", not a file this program wrote, so the " +
           "run leaves it as it is.";
}

EntryInTheWay::EntryInTheWay(const char* title_, const std::string& native, const char* kind_)
    : FileException(EEXIST, title_, utf8_to_w(native)), kind(kind_) {
    // Replaces the text of the base class. Whether a checkpoint is kept is asked now, so the
    // message shows the state at construction, not at printing.
    text = entry_in_the_way_line(native, kind) + "\nMove or delete that entry and start again" +
           (checkpoint_kept() ? "; the checkpoint is kept." : ".");
    wtext.clear();  // the text names it
}

// Throws with the full derived type, so a handler for EntryInTheWay still matches and kind is
// kept.
void EntryInTheWay::throw_copy() const { throw EntryInTheWay(*this); }

int create_at_own_name(const std::string& native, const std::function<bool()>& create, const char*& kind) {
    kind = nullptr;
    // A few rounds: another process that keeps putting a file there is not waited out.
    for (int round = 0; round < 4; round++) {
        // Reset so that a create failing without setting errno is not judged by an older value;
        // such a failure is reported as EIO.
        errno = 0;
        if (create()) return 0;
        if (errno != EEXIST) return errno != 0 ? errno : EIO;
        struct stat st {};
        if (::lstat(native.c_str(), &st) != 0) {
            if (errno == ENOENT) continue;  // gone meanwhile
            return errno;
        }
        // lstat did not follow a link, so a link to a regular file is refused here too and its
        // target stays untouched.
        if (!S_ISREG(st.st_mode)) {
            kind = file_kind_text(st.st_mode);
            return EEXIST;
        }
        if (sys_unlink(native.c_str()) != 0 && errno != ENOENT) return errno;
    }
    // Four rounds were used up. kind is still null, so the caller reports a plain EEXIST rather
    // than a refusal by kind.
    return EEXIST;
}

int rename_noreplace(const std::string& from, const std::string& to) {
    if (test_fault("rename", to.c_str()) != 0) return -1;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These three codes say the flag or the call is not supported. Anything else, EEXIST included,
    // is the real answer and must not reach the fallback, whose plain rename would replace the
    // target.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    // A file system without the flag (NFS): only what stands there in the instant between is replaced. Only
    // ENOENT says nothing is there; a look that fails otherwise renames nothing.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT) return -1;
    return std::rename(from.c_str(), to.c_str());
}

namespace {

std::string longer_than(std::size_t limit) { return "it is longer than " + std::to_string(limit) + " bytes"; }

}  // namespace

// Looks at the entry, opens it, looks again at what was opened, then reads in chunks. bytes holds
// the whole content on done and is empty for every other result.
RegularRead read_regular_file_at(int folder_fd, const std::string& name, std::size_t limit, std::string& bytes,
                                 std::string& why) {
    bytes.clear();
    // errno stays the failure's reason for the caller, whatever the calls after it did.
    auto failed = [&](int err) {
        why = std::strerror(err);
        errno = err;
        return RegularRead::failed;
    };
    struct stat st {};
    if (fstatat(folder_fd, name.c_str(), &st, 0) != 0) {
        const int err = errno;
        struct stat link {};
        // The first look follows links, so ENOENT also comes from a link whose target is missing.
        // The second look does not follow them: if it fails too the name counts as absent,
        // otherwise the link is refused.
        if (err == ENOENT && fstatat(folder_fd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0)
            return RegularRead::absent;
        if (err != ENOENT) return failed(err);
        why = "it is a link to nothing";
        return RegularRead::refused;
    }
    if (const char* kind = file_kind_text(st.st_mode)) {
        why = not_regular_text(kind);
        return RegularRead::refused;
    }
    // Turns away a file already too large before it is opened; the check in the read loop covers
    // growth after this look.
    if (uint64_t(st.st_size) > limit) {
        why = longer_than(limit);
        return RegularRead::refused;
    }
    if (const int err = test_fault("read", name.c_str())) return failed(err);
    const int fd = openat(folder_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // The file was there at the first look and has been removed since, which counts as absent,
        // not as a failure.
        if (errno == ENOENT) return RegularRead::absent;
        return failed(errno);
    }
    RegularRead result = RegularRead::done;
    int err = 0;
    // The name may lead to another entry by now, so the descriptor itself is examined before the
    // first read.
    if (fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        why = "it is no longer a regular file";
        result = RegularRead::refused;
    }
    std::vector<char> chunk(65536);
    while (result == RegularRead::done && err == 0) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n == 0) break;
        if (n < 0) {
            // An interrupted read leaves err at 0, and the loop simply reads again.
            if (errno != EINTR) err = errno;
        } else if (bytes.size() + std::size_t(n) > limit) {
            // It grew since the look.
            why = longer_than(limit);
            result = RegularRead::refused;
        } else {
            bytes.append(chunk.data(), std::size_t(n));
        }
    }
    ::close(fd);
    // Set after the close, so that errno holds the read's reason when the function returns.
    if (err != 0) result = failed(err);
    if (result != RegularRead::done) bytes.clear();
    return result;
}

// Doubles a position until it can't be read, then halves the gap. For 5 bytes, positions 1, 2 and
// 4 are readable and 8 is not, so lo = 8 and hi = 4; the middles 6 and 5 fail, and lo ends at 5,
// the first unreadable position and thus the size.
uint64_t file_size_probe(const std::wstring& file_path) {
    BasicFile file;
    file.open_read(file_path, false);
    auto readable = [&file](uint64_t position) {
        unsigned char byte = 0;
        return file.seek(position) == 0 && file.read(&byte, 1) == 1;
    };
    uint64_t lo = 1;
    while (readable(lo)) lo *= 2;
    uint64_t hi = lo / 2;
    // Throughout, lo is unreadable and hi is readable, except that a hi of 0 has not been tried
    // yet.
    while (lo - hi > 1) {
        const uint64_t mid = (lo + hi) / 2;
        if (readable(mid)) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    // Position 1 was unreadable, so the size is 0 or 1, and only a read at position 0 can tell
    // which.
    if (hi == 0 && !readable(0)) lo = 0;
    file.close();
    return lo;
}

int check_path_writable(const wchar_t* folder) { return path_write_error(folder) == 0 ? 0 : 1; }

namespace {

// 64 bits from the system, or from the clock and a counter where it gives none: names only need to differ.
uint64_t random_word() {
    uint64_t word = 0;
    // GRND_NONBLOCK keeps a probe from waiting for the system's random source; a short or failed
    // answer falls through to the clock. The counter separates calls that read the same clock
    // value.
    if (getrandom(&word, sizeof word, GRND_NONBLOCK) == ssize_t(sizeof word)) return word;
    static std::atomic<uint64_t> counter{0};
    return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15ull +
           counter.fetch_add(1);
}

}  // namespace

int path_write_error(const wchar_t* folder) {
    std::string prefix;
    if (folder != nullptr && folder[0] != L'\0') {
        prefix = native_path(folder);
        // Either separator at the end is accepted. "/data/out" becomes "/data/out/", while a null
        // or empty folder leaves the prefix empty and the probe in the working folder.
        if (prefix.back() != '\\' && prefix.back() != '/') prefix += '/';
    }
    // Starts as EEXIST only to enter the loop. Success or any other error ends it, and four
    // clashes in a row return EEXIST.
    int err = EEXIST;
    // Another entry with the name is no reason to refuse the folder: a new word is drawn.
    for (int round = 0; round < 4 && err == EEXIST; round++) {
        // Sixteen hexadecimal digits and the closing zero.
        char word[17];
        std::snprintf(word, sizeof word, "%016llx", static_cast<unsigned long long>(random_word()));
        const std::string probe = prefix + "pathcheck." + std::to_string(long(getpid())) + "." + word + ".nsf";
        // Listed before it exists, as an AtomicFile's temporary: a signal then finds nothing or the probe.
        void* pending = add_pending_path(probe);
        std::FILE* f = current_layer->open(probe, "wbx");
        err = f != nullptr ? 0 : errno != 0 ? errno : EIO;
        // Only what this probe made is removed; a removal that fails is tried again at the program's end.
        if (f != nullptr) (void)std::fclose(f);
        // When the creation failed, the name must leave the list at once: after EEXIST it belongs
        // to someone else's file, which the cleanup at the end would delete.
        if (f == nullptr || sys_unlink(probe.c_str()) == 0 || errno == ENOENT) forget_pending_path(pending);
    }
    return err;
}

// ---- UTF-16 text --------------------------------------------------------------------------------

uint64_t write_text_u16(AllocationHeap* heap, BasicFile& file, const wchar_t* text) {
    const uint64_t count = std::wcslen(text);
    uint16_t* units = static_cast<uint16_t*>(heap_alloc_or_empty(heap, 2 * count));
    // Characters above 0xFFFF lose their high bits and are not split into two units: 0x1F600 is
    // stored as 0xF600.
    for (uint64_t i = 0; i < count; i++) units[i] = uint16_t(uint32_t(text[i]) & 0xFFFF);
    const uint64_t written = count == 0 ? 0 : file.write(units, 2 * count);
    heap_free_if_set(units);
    // A short write counts whole units only: 7 bytes written give 3.
    return written / 2;
}

// buffer must have room for count characters. If all of them are read no zero follows, so a caller
// that needs terminated text has to provide one more place and set it to zero.
uint64_t read_text_u16(AllocationHeap* heap, BasicFile& file, wchar_t* buffer, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) buffer[i] = 0;
    uint16_t* units = static_cast<uint16_t*>(heap_alloc_or_empty(heap, 2 * count));
    const uint64_t bytes = count == 0 ? 0 : file.read(units, 2 * count);
    const uint64_t read = bytes / 2;
    for (uint64_t i = 0; i < read; i++) buffer[i] = wchar_t(units[i]);
    heap_free_if_set(units);
    return read;
}

// ---- errno and module line ----------------------------------------------------------------------

void print_errno() { Console::println_label_i64("errno", errno, ' '); }

int get_errno() { return errno; }

void FileIO_module_info() { Console::println_label16_value("File IO", "Default", 'R'); }
