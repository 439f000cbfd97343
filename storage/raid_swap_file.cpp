/*
 * Spreads one swap file over all groups of a RaidConfig and lets the descriptor create, reopen and
 * sync such files. A request is checked on the calling thread, then handed whole to a
 * GroupRequestTask, whose threads each pass it to the RaidGroupFiles of one group. The
 * configuration belongs to the descriptor and is shared by pointer with its file sets, so the
 * descriptor has to outlive them and its list of groups must stay in place meanwhile.
 */
#include "storage/raid_swap_file.h"

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/file.h"
#include "runtime/file_atomic.h"
#include "runtime/strings.h"
#include "runtime/threads.h"
#include "runtime/utf8.h"
#include "storage/raid_console.h"

// Rounds up without the overflow that adding set_bytes - 1 could cause. With a stripe of 1 MiB and
// 2 groups, 5 MiB makes 5 / 2 = 2 full sets and a remainder, so 3 blocks. At least one group and a
// non-zero stripe are needed.
uint64_t raid_file_blocks(const RaidConfig& config, uint64_t size) {
    const uint64_t set_bytes = config.groups[0].stripe_bytes() * config.groups.size();
    return size / set_bytes + (size % set_bytes != 0);
}

RaidFileSet::RaidFileSet(RaidConfig* config_, uint64_t size, const std::wstring& name, bool open_existing)
    : config(config_) {
    const uint64_t blocks = raid_file_blocks(*config, size);
    try {
        for (RaidGroup& group : config->groups)
            group_files.push_back(std::make_unique<RaidGroupFiles>(&group, blocks, name, open_existing));
    } catch (...) {
        // The rethrow destroys the groups opened so far, and that would delete their files.
        // Reopened files must survive, so they are let go first.
        if (open_existing)
            for (auto& g : group_files) g->close_keep();
        throw;
    }
}

void RaidFileSet::rename(const std::wstring& name, bool read_only) {
    for (auto& g : group_files) g->rename(name, read_only);
}

void RaidFileSet::close_keep() {
    for (auto& g : group_files) g->close_keep();
}

namespace {

// One task object serves all group threads. They only read its fields, and run(g) works on
// group_files[g] alone.
template <bool kWrite>
class GroupRequestTask : public Threads::Task {
public:
    using Buffer = std::conditional_t<kWrite, const void*, void*>;
    GroupRequestTask(RaidFileSet& set, uint64_t offset, uint64_t stride, uint64_t length, uint64_t count,
                     Buffer buffer)
        : set_(set), offset_(offset), stride_(stride), length_(length), count_(count), buffer_(buffer) {}

    // Transfer failures never leave a group thread: the path tasks catch them and the group settles them.
    void run(uint64_t g) override {
        // Each group gets the full request together with G and its own index g, from which it
        // finds its share.
        RaidGroupFiles& files = *set_.group_files[g];
        const uint64_t G = set_.group_files.size();
        if constexpr (kWrite)
            files.write(G, g, offset_, stride_, length_, count_, buffer_);
        else
            files.read(G, g, offset_, stride_, length_, count_, buffer_);
    }

private:
    RaidFileSet& set_;
    uint64_t offset_, stride_, length_, count_;
    Buffer buffer_;
};

}  // namespace

void nmd_rf2_read_groups(RaidFileSet& set, uint64_t offset, uint64_t stride, uint64_t length, uint64_t count,
                         void* buffer) {
    // The task lives in this stack frame, so the threads must be joined before the function
    // returns.
    GroupRequestTask<false> task(set, offset, stride, length, count, buffer);
    Threads::parallel_run_spawned(task, 0, set.group_files.size(), 3);
}

void nmd_rf2_write_groups(RaidFileSet& set, uint64_t offset, uint64_t stride, uint64_t length, uint64_t count,
                          const void* buffer) {
    GroupRequestTask<true> task(set, offset, stride, length, count, buffer);
    Threads::parallel_run_spawned(task, 0, set.group_files.size(), 3);
}

// ---- RaidSwapFile ----

RaidSwapFile::RaidSwapFile(RaidDescriptor* owner, uint64_t bytes, const wchar_t* file_name, bool open_existing)
    : SwapFile(owner, bytes, file_name), set(&owner->config, bytes, name, open_existing) {}

void RaidSwapFile::rename(const std::wstring& new_name, bool read_only) {
    SwapFile::rename(new_name, read_only);
    set.rename(new_name, read_only);
}

void RaidSwapFile::close_keep() { set.close_keep(); }

void RaidSwapFile::read(uint64_t offset, uint64_t bytes, void* buffer) {
    check_read(offset, bytes);
    // A plain request is a strided one with a single row, so stride and length are both bytes.
    nmd_rf2_read_groups(set, offset, bytes, bytes, 1, buffer);
}

void RaidSwapFile::write(uint64_t offset, uint64_t bytes, const void* buffer) {
    check_write(offset, bytes);
    nmd_rf2_write_groups(set, offset, bytes, bytes, 1, buffer);
}

void RaidSwapFile::read_strided(uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes,
                                void* buffer) {
    check_read_strided(offset, stride, count, row_bytes);
    // The row length goes before the count here, the reverse of this method's own parameters.
    // Offset 0, stride 4096, count 3 and row_bytes 512 touch 512 bytes each at 0, 4096 and 8192.
    nmd_rf2_read_groups(set, offset, stride, row_bytes, count, buffer);
}

void RaidSwapFile::write_strided(uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes,
                                 const void* buffer) {
    check_write_strided(offset, stride, count, row_bytes);
    nmd_rf2_write_groups(set, offset, stride, row_bytes, count, buffer);
}

// ---- RaidDescriptor: the files it hands out ----

namespace {

void refuse_unless_ready(bool ready) {
    if (ready) return;
    constexpr const char* kNotReady = "This raid file descriptor is not ready to use.";
    Console::print_error(kNotReady);
    nm_exception e;
    e.code = nm_code::invalid_state;
    e.message = kNotReady;
    e.raise_mode = RAISE_THROW;
    e.raise();
}

}  // namespace

// Runs in the body, while config still exists: kept files may point to it.
RaidDescriptor::~RaidDescriptor() { release_kept_files(); }

int RaidDescriptor::sync_folders(std::wstring& failed) {
    for (RaidGroup& g : config.groups)
        for (RaidPath& p : g.paths)
            while (p.Status != -1) {
                // The folder's own entry first: a power cut that lost it would take every record in it.
                std::wstring folder = folder_of(p.Path);
                int err = p.holder_synced ? 0 : sync_folder(folder);
                if (err == 0) {
                    // Remembered per path, so a retry or a later call goes straight to the path's
                    // own folder.
                    p.holder_synced = true;
                    folder = p.Path;
                    err = sync_folder(folder);
                }
                if (err == 0) break;
                // A path parity can spare is a failing drive, put to the user as its I/O errors are;
                // elsewhere the records' renames may not outlast a power cut: no checkpoint may name them.
                if (g.type != kRaid3 || g.tolerance() < 1) {
                    failed = folder;
                    return err;
                }
                {
                    RaidConsoleLock lock;
                    errno_error(err, "Unable to sync folder.", nullptr,
                                utf8_to_w(absolute_folder_text(native_path(folder))))
                        .print();
                }
                // A false answer tries the sync again; a true one gives the path up.
                if (!raid_failure_dialogue(p.Path, g.tolerance())) continue;
                // Flag and count change together, as check_restored refuses a checkpoint in which
                // they disagree.
                p.Status = -1;
                g.failed++;
            }
    return 0;
}

std::unique_ptr<SwapFile> RaidDescriptor::create_file(uint64_t bytes, const wchar_t* name) {
    refuse_unless_ready(ready);
    return std::make_unique<RaidSwapFile>(this, bytes, name, false);
}

std::unique_ptr<SwapFile> RaidDescriptor::open_file(uint64_t bytes, const wchar_t* name) {
    refuse_unless_ready(ready);
    return std::make_unique<RaidSwapFile>(this, bytes, name, true);
}
