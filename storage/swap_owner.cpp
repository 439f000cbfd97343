#include "storage/swap_owner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "runtime/exception.h"
#include "runtime/file.h"
#include "runtime/file_atomic.h"
#include "runtime/strings.h"
#include "runtime/utf8.h"
#include "storage/checkpoint.h"

namespace {

// A folder opened for the length of one judgement; closed on every way out.
struct FolderHandle {
    int fd = -1;
    explicit FolderHandle(const std::string& path) : fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() {
        if (fd >= 0) close(fd);
    }
};

bool same_folder(int fd, const char* other) {
    struct stat a {}, b {};
    return fstat(fd, &a) == 0 && stat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The whole of a small file in the folder; false with errno set when it cannot be read.
bool read_file_at(int folder, const std::string& name, std::string& bytes) {
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.clear();
    char chunk[65536];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, std::size_t(n));
    const int err = errno;
    close(fd);
    errno = err;
    return n == 0;
}

// The texts of the checkpoint files in the folder (UTF-16LE widened unit by unit), appended to `text`;
// `found` tells whether there is one. False with errno set when one exists and cannot be read.
bool checkpoint_texts_at(int folder, std::wstring& text, bool& found) {
    for (const wchar_t* name : {kCheckpointFileName, kCheckpointNewFileName}) {
        std::string bytes;
        if (!read_file_at(folder, native_path(name), bytes)) {
            if (errno == ENOENT) continue;
            return false;
        }
        found = true;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            text += wchar_t(uint8_t(bytes[i]) | (uint32_t(uint8_t(bytes[i + 1])) << 8));
        text += L'\n';
    }
    return true;
}

std::size_t named_count(const std::wstring& text, const std::vector<std::wstring>& records) {
    return std::size_t(std::count_if(records.begin(), records.end(),
                                     [&](const std::wstring& r) { return text.find(r) != std::wstring::npos; }));
}

// The owner record's path; empty with `why` set when there is none or it is not one.
std::string read_owner_record(const std::wstring& folder, std::string& why) {
    FolderHandle dir(native_path(folder));
    std::string bytes;
    if (dir.fd < 0 || !read_file_at(dir.fd, native_path(kSwapOwnerFileName), bytes)) {
        why = errno == ENOENT ? std::string("there is none")
                              : w_to_utf8(kSwapOwnerFileName) + " cannot be read: " + std::strerror(errno);
        return {};
    }
    // One absolute path and a line end, as claim_swap_folder writes it.
    if (bytes.size() < 3 || bytes.size() > PATH_MAX + 1 || bytes[0] != '/' || bytes.back() != '\n' ||
        bytes.find('\0') != std::string::npos) {
        why = w_to_utf8(kSwapOwnerFileName) + " is not an owner record";
        return {};
    }
    bytes.pop_back();
    return bytes;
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

SwapFolderJudgement judge_swap_folder(const std::wstring& folder) {
    SwapFolderJudgement j;
    j.records = record_files_in(folder);
    if (j.records.empty()) return j;
    j.owner = read_owner_record(folder, j.reason);
    if (j.owner.empty()) {
        // Adopted only whole: a record this checkpoint does not name may be another run's.
        FolderHandle here(".");
        std::wstring ours;
        bool found = false;
        const bool all_named = here.fd >= 0 && checkpoint_texts_at(here.fd, ours, found) &&
                               named_count(ours, j.records) == j.records.size();
        j.verdict = all_named ? SwapOwnership::ours : SwapOwnership::unowned;
        return j;
    }
    FolderHandle owner(j.owner);
    if (owner.fd < 0) {
        j.reason = std::strerror(errno);
        j.verdict = SwapOwnership::unreachable;
        return j;
    }
    std::wstring text;
    bool has_checkpoint = false;
    if (!checkpoint_texts_at(owner.fd, text, has_checkpoint)) {
        j.reason = std::string("its checkpoint cannot be read: ") + std::strerror(errno);
        j.verdict = SwapOwnership::unreachable;
        return j;
    }
    if (!has_checkpoint)
        j.verdict = SwapOwnership::stale;
    else
        j.verdict = same_folder(owner.fd, ".") ? SwapOwnership::ours : SwapOwnership::owned;
    return j;
}

void claim_swap_folder(const std::wstring& folder) {
    char* real = realpath(".", nullptr);
    if (real == nullptr) throw FileException(errno, "Unable to open file.", L".");
    const std::string owner = std::string(real) + "\n";
    std::free(real);
    std::string why;
    if (read_owner_record(folder, why) + "\n" == owner) return;  // a resumed run's own: nothing to write
    // A claim a SIGKILL cut short leaves its temporary file; it would otherwise stay for good.
    remove_stale_temporaries(folder, [](const std::wstring& name) { return name == kSwapOwnerFileName; });
    AtomicFile file;
    file.create(path_append_w(folder, kSwapOwnerFileName));
    file.write(owner.data(), owner.size());
    file.commit_durable();
}

void release_swap_folder(const std::wstring& folder) {
    if (record_files_in(folder).empty()) remove_file(path_append_w(folder, kSwapOwnerFileName));
}
