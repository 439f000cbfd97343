#pragma once
// The plain file layer: BasicFile (a wide path plus a C stream), file-system operations, the writable
// folder probe, the size probe and UTF-16 text. Paths are wide in the program and go to the operating
// system as UTF-8 (native_path): a folder named in any language is the user's data, carried unchanged.
//
// Opens, creates and renames go through a replaceable FileLayer, so tests can make them fail on
// purpose. A prompted retry waits for ENTER before each new attempt; when standard input has ended
// no one can fix the cause any more, and the program ends through the fatal path with the failure.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "runtime/exception.h"

struct AllocationHeap;

class FileLayer {
public:
    virtual ~FileLayer() = default;
    // As std::fopen / std::rename: null / non-zero with errno set on failure. A mode with 'x' ("wbx",
    // "wb+x") makes a new file and fails when anything stands at the path: no link is followed and no
    // named pipe waited on. A read mode ("rb") opens what stands there without waiting for a pipe's writer.
    virtual std::FILE* open(const std::string& path, const char* mode) = 0;
    virtual int rename(const std::string& from, const std::string& to) = 0;
};

// Installs a file layer (null: the C library); returns the previous one (null for the default).
FileLayer* set_file_layer(FileLayer* layer);
FileLayer* current_file_layer();

// The bytes the operating system gets for a path (UTF-8, see runtime/utf8.h).
std::string native_path(const std::wstring& path);

class BasicFile {
public:
    std::wstring path;             // empty: no file is open
    std::FILE* stream = nullptr;   // meaningful only while path is not empty

    BasicFile() = default;
    BasicFile(BasicFile&& other) noexcept;
    BasicFile& operator=(BasicFile&& other);
    BasicFile(const BasicFile&) = delete;
    BasicFile& operator=(const BasicFile&) = delete;
    ~BasicFile();

    bool is_open() const { return !path.empty(); }

    // Without prompt a failure throws FileException (code = errno, path in wtext and path); with it the
    // failure is printed and the open is tried again after ENTER until it succeeds. Only a regular file
    // is opened: anything else is refused by its kind once opened (code 0, text "it is a named pipe, not
    // a regular file"; prompted: "It is a named pipe, not a regular file." for the errno line).
    void open_read(const std::wstring& file_path, bool prompt_on_failure);
    // A new file at a name the program chose (see create_at_own_name): only a regular file standing
    // there is replaced; anything else is refused by its kind (EntryInTheWay; prompted: "It is a
    // symbolic link, not a regular file." for the errno line) and left as it is.
    void create(const std::wstring& file_path, bool prompt_on_failure);

    void close();             // a failing close is fatal ("Unable to close file.")

    uint64_t read(void* buffer, uint64_t bytes);
    uint64_t write(const void* data, uint64_t bytes);
    int seek(uint64_t offset);
    void seek_checked(uint64_t offset);  // a failure is fatal ("Unable to move file pointer.")
    uint64_t tell();
    void flush();
    // The open file's length from the system, nothing read; false for a stream without a descriptor.
    bool length(uint64_t& bytes) const;

private:
    void open_with(const std::wstring& file_path, const char* mode, const char* title, bool prompt_on_failure);
};

// A path that is there but no regular file counts as existing, and is not opened to find out (a named
// pipe would hold the open until a writer comes).
bool file_exists(const std::wstring& file_path);
// What a path (links followed) is when it is there but no regular file: "a folder", "a named pipe",
// "a character device", "a block device", "a socket" or "an entry of another kind"; null for a regular
// file and for a path that cannot be examined (missing, unreadable: the open that follows says why).
// Only a regular file is opened as a saved file: any other kind can hang the open, refuse direct I/O or
// read as endless zeros.
const char* not_a_regular_file(const std::string& native);
// The same words for a file mode (st_mode) already at hand; null for a regular file.
const char* file_kind_text(unsigned mode);
// Why such an entry is refused: "it is a named pipe, not a regular file".
std::string not_regular_text(const char* kind);
void make_directory(const std::wstring& dir_path);

// What stands at a path, a link not followed: null for a regular file, for nothing and for a path that
// cannot be examined; otherwise its kind ("a symbolic link", "a named pipe", "a folder", ...).
const char* entry_kind_at(const std::string& native);

// Which file an entry is: its device and inode, and its birth time where the file system keeps one, so
// that a file made later under a reused inode number is another.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t born_seconds = 0;
    uint32_t born_nanoseconds = 0;
    bool born = false;
    auto operator<=>(const FileIdentity&) const = default;
};
// What stands at `name` in the folder open as `folder_fd` (AT_FDCWD: the working folder), a link not
// followed; an empty name: the open file `folder_fd` itself. False when it cannot be examined (errno set).
// `mode` is its st_mode.
bool identify(int folder_fd, const char* name, FileIdentity& id, unsigned& mode);
// Right after identify failed: the errno of a look that could not examine the entry, 0 when nothing stands
// there (what was not seen is kept; what is gone is nothing to keep).
int look_error();

// Whether the entry at `name` in the folder open as `folder_fd` (AT_FDCWD: the working folder), a link not
// followed, is a regular file `is_it` accepts. 0 when it is, or when nothing is there; EEXIST with `kind`
// set ("a symbolic link", ..., "a regular file" for another file) when it is not; otherwise the errno of a
// look that failed (EACCES, EIO), which accepts nothing: a rename or unlink by that name must not follow.
int entry_not_accepted(int folder_fd, const char* name, const std::function<bool(const FileIdentity&)>& is_it,
                       const char*& kind);

// Unlinks the regular file at `native` only when `is_it` accepts its identity: a removal by name that takes
// only the file it is told. 0 when removed or nothing is there; EEXIST with `kind` set ("a symbolic
// link", ..., "a regular file" for another file) when an entry it does not accept stands there, left as
// it is; otherwise the errno (of the look or of the unlink). The look and the unlink are two calls (no call
// unlinks by descriptor): an entry put at the name in the instant between is not told apart.
int unlink_if_same(const std::string& native, const std::function<bool(const FileIdentity&)>& is_it,
                   const char*& kind);

// The line said of a file of `who` (the program, a computation) that was to be deleted and was left: "The
// file <absolute path> was not deleted: it is now <kind> <who> did not write, so it was left as it is.", or,
// for a look that failed, "...: it cannot be examined (<reason>), so it was left as it is."
std::string not_deleted_line(const std::string& native, const char* kind, int look_error, const char* who);

// The first line said of an entry the program did not write at one of its names: "The entry <absolute
// path> is <kind>, not a file this program wrote, so the run leaves it as it is."
std::string entry_in_the_way_line(const std::string& native, const char* kind);

// An entry the program did not write (a link, a named pipe, a socket, a device, a folder, a file it
// cannot prove its own) at a name it writes: refused by its kind and left as it is. The text is that line
// and the way out ("Move or delete that entry and start again; the checkpoint is kept." while a checkpoint
// is kept). Code EEXIST.
class EntryInTheWay : public FileException {
public:
    const char* kind = nullptr;

    EntryInTheWay(const char* title_, const std::string& native, const char* kind_);
    [[noreturn]] void throw_copy() const override;
};

// A new file at a name the program chose (a swap file named by an object's address, a temporary name
// carrying the process id, the checkpoint's "(new)" name): `create` is an exclusive create, failing with
// EEXIST when anything stands at the name, so nothing is written through a link or waited on. Only when it
// fails so is the entry looked at: a regular file is taken for an earlier run's leftover (at these names no
// one else writes) and is removed and the create tried again; anything else is left standing. 0, or the
// errno: EEXIST with `kind` set for an entry refused by its kind.
int create_at_own_name(const std::string& native, const std::function<bool()>& create, const char*& kind);

// As rename(2), but never replacing: fails with EEXIST when anything stands at `to` (RENAME_NOREPLACE; on a
// file system without it, a look at `to` first). The test seam counts it as one rename of `to`.
int rename_noreplace(const std::string& from, const std::string& to);

// done; absent: nothing at the name; refused: what stands there is no regular file within the bound;
// failed: a look at it or its read failed (EACCES, EIO; errno is that reason), so nothing is known of what
// it holds.
enum class RegularRead { done, absent, refused, failed };
// The whole of the regular file `name` in the folder open as `folder_fd` (AT_FDCWD: the working
// folder), links followed, when it holds at most `limit` bytes. Only a regular file is opened, the open
// does not wait (a named pipe put there after the look), and what was opened is looked at again before
// anything is read: no pipe, device or endless file can hold the reader or fill the memory. `why` says
// what is wrong when refused or failed ("it is a named pipe, not a regular file", "it is longer than N
// bytes", the system's reason). The test seam's "read" kind fails it (runtime/test_fault.h).
RegularRead read_regular_file_at(int folder_fd, const std::string& name, std::size_t limit, std::string& bytes,
                                 std::string& why);
// The working folder's path, for messages ("." when the system cannot give it).
std::string working_folder_path();
// A folder as messages name it (bytes of the system): absolute, a relative one taken from the working
// folder, a blank one the working folder itself.
std::string absolute_folder_text(const std::string& folder);

// Size of a file in bytes, found by probing readable positions; a missing file throws FileException.
uint64_t file_size_probe(const std::wstring& file_path);
// 0 when a probe file can be created in the folder (and is removed again), 1 otherwise. The probe's name
// is its own ("pathcheck.<process id>.<random word>.nsf", made exclusively): nothing else is touched, and
// probes of runs started together never meet. It is on the pending list while it exists, so a signal or
// a fatal end removes it too. A null or empty folder probes the current directory.
int check_path_writable(const wchar_t* folder);
// The same probe, giving the reason: 0, or the errno of the failed creation.
int path_write_error(const wchar_t* folder);

// Writes the text as 16-bit code units (low 16 bits of each character); returns the units written.
uint64_t write_text_u16(AllocationHeap* heap, BasicFile& file, const wchar_t* text);
// Reads up to count units, zero-extended into buffer (the rest stays zero); returns the units read.
uint64_t read_text_u16(AllocationHeap* heap, BasicFile& file, wchar_t* buffer, uint64_t count);

void print_errno();
int get_errno();
void FileIO_module_info();
