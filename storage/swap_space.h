#pragma once
// The abstract swap space. In swap mode every big number lives in a SwapFile that a SwapDescriptor hands
// out; everything above this header (swap numbers, out-of-core products, checkpoints) sees only these
// interfaces, so the same code runs on the striped disk layer (RaidDescriptor) and on the RAM-backed
// descriptor of the tests.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

class StatusLine;
class SwapFile;
struct AllocationHeap;
struct TwiddleTables;

class SwapDescriptor {
public:
    uint64_t minIO_logical = 262144;   // smallest request size over the whole swap space
    uint64_t minIO_physical = 262144;  // smallest request size of one underlying file
    std::set<SwapFile*> files;         // live allocations, in address order
    std::set<SwapFile*> kept;          // let go for a checkpoint: their files stay for a resume
    uint64_t bytes_in_use = 0;
    uint64_t peak_bytes = 0;           // never decreases; a resume raises it to the recorded peak

    SwapDescriptor() = default;
    SwapDescriptor(const SwapDescriptor&) = delete;
    SwapDescriptor& operator=(const SwapDescriptor&) = delete;
    // Live files are reported, not destroyed: the descriptor must outlive every file it handed out. Kept
    // files are not reported: a stopped run leaves them on purpose.
    virtual ~SwapDescriptor();

    virtual void set_buffer_size(uint64_t) {}
    virtual uint64_t buffer_total() const { return 0; }
    virtual void allocate_buffers(AllocationHeap* heap) = 0;
    // The caller owns the returned file. open_file reopens a file kept on disk (read-only); a null
    // name in create_file gives the default name.
    virtual std::unique_ptr<SwapFile> open_file(uint64_t bytes, const wchar_t* name) = 0;
    virtual std::unique_ptr<SwapFile> create_file(uint64_t bytes, const wchar_t* name) = 0;
    virtual void set_minIO(uint64_t bytes) { minIO_logical = minIO_physical = bytes; }
    virtual bool is_valid() const { return true; }
    virtual void print_settings(uint64_t) const {}
    virtual const char* configure_default_path() = 0;
    virtual const char* configure_menu(uint64_t) { return nullptr; }
    // Puts the renames of its files on the device: a saved number's rename lives in its folder's entries
    // (and that folder's own entry in the folder above it), and a checkpoint that names it must not outlast
    // it in a power cut. 0, or the errno of the first
    // folder that cannot be synced and cannot be done without (named in `failed`). A descriptor may
    // instead put a failing folder to the user and go on without it (RaidDescriptor: a RAID 3 path).
    // Storage that ends with the process has none.
    virtual int sync_folders(std::wstring& failed) {
        (void)failed;
        return 0;
    }

    void register_file(SwapFile* file);
    void unregister_file(SwapFile* file);
    // The file's object is let go without being destroyed, so its files stay on disk for a resume (a number
    // the checkpoint keeps). It still counts in bytes_in_use, but is no active allocation left over.
    void keep_file(SwapFile* file);
    // Closes every kept file without deleting it and destroys its object: a concrete descriptor's own
    // destructor calls it, while the files' storage can still be closed. Nothing else owns them.
    void release_kept_files();
    void print_allocations() const;
};

// The request size the out-of-core transforms plan their passes for: the descriptor's minIO_logical.
uint64_t swap_min_io(const SwapDescriptor* descriptor);

class SwapFile {
public:
    SwapDescriptor* descriptor;  // not owned
    std::wstring name;
    uint64_t size;

    // Registers the file with the descriptor; a null name gives default_name().
    SwapFile(SwapDescriptor* owner, uint64_t bytes, const wchar_t* file_name);
    SwapFile(const SwapFile&) = delete;
    SwapFile& operator=(const SwapFile&) = delete;
    virtual ~SwapFile();

    virtual void print_name() const;
    // Closes the storage without deleting it, so that destroying the object leaves the file on disk (a
    // kept number's file when its descriptor goes). Storage that ends with the process has nothing to do.
    virtual void close_keep() {}
    // The base only renames; a subclass also renames its storage and reopens it.
    virtual void rename(const std::wstring& new_name, bool read_only);
    virtual void read(uint64_t offset, uint64_t bytes, void* buffer) = 0;
    virtual void write(uint64_t offset, uint64_t bytes, const void* buffer) = 0;
    // count rows of row_bytes bytes, row i at offset + i*stride, packed one after another in buffer.
    virtual void read_strided(uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes,
                              void* buffer) = 0;
    virtual void write_strided(uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes,
                               const void* buffer) = 0;

    // Bounds checks every subclass runs first: a request reaching beyond `size` is reported and thrown
    // before anything is transferred. Sums that would wrap around 64 bits count as beyond the end.
    void check_read(uint64_t offset, uint64_t bytes) const;
    void check_write(uint64_t offset, uint64_t bytes) const;
    void check_read_strided(uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes) const;
    void check_write_strided(uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes) const;

    // "nbr_" + the object's address as 16 lower-case hexadecimal digits + ".sf".
    std::wstring default_name() const;
};

// A window onto an allocation; offsets are relative to `base`.
struct SwapView {
    SwapFile* file = nullptr;
    uint64_t base = 0;

    void read(uint64_t offset, uint64_t bytes, void* buffer) const;
    void write(uint64_t offset, uint64_t bytes, const void* buffer) const;
    void read_strided(uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes, void* buffer) const;
    void write_strided(uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes,
                       const void* buffer) const;

    // The view stores positions [a, b) from `base` on: reads positions [c, c + d), zeros outside [a, b).
    void read_window(uint64_t a, uint64_t b, uint64_t c, uint64_t d, void* buffer) const;
    // Writes only the part of [c, c + d) that lies in [a, b).
    void write_window(uint64_t a, uint64_t b, uint64_t c, uint64_t d, const void* buffer) const;
    // The view stores positions [0, limit) at base + position; bytes at or beyond limit read as zero.
    void read_window_strided(uint64_t limit, uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes,
                             void* buffer) const;
    // The view stores positions [a, b) at base + (position - a); rows are clipped to [a, b).
    void write_window_strided(uint64_t a, uint64_t b, uint64_t offset, uint64_t stride, uint64_t count,
                              uint64_t row_bytes, const void* buffer) const;
};

// What every swap-mode operation receives.
struct SwapContext {
    SwapDescriptor* descriptor = nullptr;  // where result files are created
    const TwiddleTables* tables = nullptr;
    void* buffer = nullptr;                // shared work buffer, 32-byte aligned
    uint64_t buffer_bytes = 0;
    uint64_t threads = 0;
    StatusLine* status = nullptr;          // may be null
};
