/*
 * Keeps the account of the swap files in use and turns reads and writes of parts of an array into
 * accesses to one file. A SwapFile enters itself in its SwapDescriptor when built and leaves it
 * when destroyed, so the descriptor must outlive its files. The check functions raise an exception
 * for a range beyond the file's size. A SwapView adds its base to each position before calling the
 * file; its window calls also clip to the span it holds, reading zeros outside it and dropping
 * writes there.
 */
#include "storage/swap_space.h"

#include <algorithm>
#include <cstring>

#include "runtime/console.h"
#include "runtime/exception.h"

namespace {

[[noreturn]] void raise_beyond_end(const char* message) {
    nm_exception e;
    e.code = 0;
    e.message = message;
    e.raise_mode = RAISE_PRINT_THROW;
    e.raise();
    throw e;  // not reached: the mode throws
}

constexpr const char* kReadBeyond = "Attempted to read beyond end of swapfile.";
constexpr const char* kWriteBeyond = "Attempted to write beyond end of swapfile.";

// Subtracting from `size` instead of adding `offset` and `bytes` keeps a huge offset from wrapping
// round and seeming to fit.
bool fits(uint64_t offset, uint64_t bytes, uint64_t size) { return bytes <= size && offset <= size - bytes; }

// The end is that of the last row, without the gap after it: offset 10, stride 40, 3 rows of 30
// end at 120. The sum is taken in 128 bits because the product can exceed 64. With no rows any
// offset passes.
bool strided_fits(uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes, uint64_t size) {
    if (count == 0) return true;
    const unsigned __int128 end =
        static_cast<unsigned __int128>(stride) * (count - 1) + offset + row_bytes;
    return end <= size;
}

}  // namespace

// ---- SwapDescriptor ----

SwapDescriptor::~SwapDescriptor() {
    if (!files.empty()) {
        Console::print_error("Attempting to destroy a SwapDescriptor with active allocations.");
        print_allocations();
    }
}

void SwapDescriptor::register_file(SwapFile* file) {
    files.insert(file);
    bytes_in_use += file->size;
    peak_bytes = std::max(peak_bytes, bytes_in_use);
}

// Serves live and kept files alike, as erasing an absent entry does nothing. The size must be the
// one that was registered, or the total drifts.
void SwapDescriptor::unregister_file(SwapFile* file) {
    files.erase(file);
    kept.erase(file);
    bytes_in_use -= file->size;
}

// The file's bytes stay counted until it is destroyed, but it no longer appears among the active
// allocations. A file not in `files` is ignored, so a repeated call is harmless.
void SwapDescriptor::keep_file(SwapFile* file) {
    if (files.erase(file) != 0) kept.insert(file);
}

void SwapDescriptor::release_kept_files() {
    std::set<SwapFile*> left;
    // Each delete below reaches unregister_file, which erases from `kept`; looping over `kept`
    // itself would invalidate the iterator.
    left.swap(kept);
    for (SwapFile* f : left) {
        f->close_keep();
        delete f;
    }
}

void SwapDescriptor::print_allocations() const {
    Console::println("List of Active Allocations:", 'w');
    Console::apply_color('Y');
    for (const SwapFile* f : files) Console::println_w(L"    " + f->name, ' ');
}

uint64_t swap_min_io(const SwapDescriptor* descriptor) { return descriptor->minIO_logical; }

// ---- SwapFile ----

SwapFile::SwapFile(SwapDescriptor* owner, uint64_t bytes, const wchar_t* file_name)
    : descriptor(owner), name(file_name ? file_name : default_name()), size(bytes) {
    // Registration reads `size`, so it comes after the members are set.
    descriptor->register_file(this);
}

SwapFile::~SwapFile() { descriptor->unregister_file(this); }

// The object's address as 16 hex digits, lowest filled last place first: 0x7f00 gives
// nbr_0000000000007f00.sf. Names differ among files alive at once in one process.
std::wstring SwapFile::default_name() const {
    static const wchar_t kHex[] = L"0123456789abcdef";
    uint64_t address = reinterpret_cast<uintptr_t>(this);
    std::wstring digits(16, L'0');
    for (int i = 15; i >= 0; i--, address >>= 4) digits[i] = kHex[address & 15];
    return L"nbr_" + digits + L".sf";
}

void SwapFile::print_name() const { Console::println_w(name, ' '); }

void SwapFile::rename(const std::wstring& new_name, bool) { name = new_name; }

void SwapFile::check_read(uint64_t offset, uint64_t bytes) const {
    if (!fits(offset, bytes, size)) raise_beyond_end(kReadBeyond);
}

void SwapFile::check_write(uint64_t offset, uint64_t bytes) const {
    if (!fits(offset, bytes, size)) raise_beyond_end(kWriteBeyond);
}

void SwapFile::check_read_strided(uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes) const {
    if (!strided_fits(offset, stride, count, row_bytes, size)) raise_beyond_end(kReadBeyond);
}

void SwapFile::check_write_strided(uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes) const {
    if (!strided_fits(offset, stride, count, row_bytes, size)) raise_beyond_end(kWriteBeyond);
}

// ---- SwapView ----

void SwapView::read(uint64_t offset, uint64_t bytes, void* buffer) const { file->read(base + offset, bytes, buffer); }

void SwapView::write(uint64_t offset, uint64_t bytes, const void* buffer) const {
    file->write(base + offset, bytes, buffer);
}

void SwapView::read_strided(uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes,
                            void* buffer) const {
    file->read_strided(base + offset, stride, count, row_bytes, buffer);
}

void SwapView::write_strided(uint64_t offset, uint64_t stride, uint64_t count, uint64_t row_bytes,
                             const void* buffer) const {
    file->write_strided(base + offset, stride, count, row_bytes, buffer);
}

// The view holds positions a to b (b excluded), and c, d are the start and length wanted. With
// a=100, b=200, c=90, d=120, the last 10 bytes and the first 10 are zeroed, and 100 bytes are read
// from `base` into buffer + 10.
void SwapView::read_window(uint64_t a, uint64_t b, uint64_t c, uint64_t d, void* buffer) const {
    if (d == 0) return;  // an empty window's buffer may be null, which memset may not be given
    auto* out = static_cast<char*>(buffer);
    if (c + d <= a || c >= b) {
        std::memset(out, 0, d);
        return;
    }
    if (c + d > b) {
        const uint64_t tail = c + d - b;
        std::memset(out + d - tail, 0, tail);
        d -= tail;
    }
    if (c < a) {
        const uint64_t head = a - c;
        std::memset(out, 0, head);
        out += head;
        d -= head;
        c = a;
    }
    file->read(base + (c - a), d, out);
}

void SwapView::write_window(uint64_t a, uint64_t b, uint64_t c, uint64_t d, const void* buffer) const {
    if (c + d <= a || c >= b) return;
    const uint64_t first = std::max(a, c);
    const uint64_t end = std::min(b, c + d);
    // The source skips what lies before a: with a=100 and c=90 it starts at buffer + 10.
    file->write(base + (first - a), end - first, static_cast<const char*>(buffer) + (first - c));
}

void SwapView::read_window_strided(uint64_t limit, uint64_t offset, uint64_t stride, uint64_t count,
                                   uint64_t row_bytes, void* buffer) const {
    auto* out = static_cast<char*>(buffer);
    const uint64_t total = row_bytes * count;
    if (total == 0) return;  // as read_window: the buffer may be null
    if (offset >= limit) {
        std::memset(out, 0, total);
        return;
    }
    // This also keeps a stride of 0 from reaching the division below.
    if (count == 1) stride = row_bytes;  // a single row has no stride to speak of
    const uint64_t span = std::min(stride * (count - 1) + row_bytes, limit - offset);
    // Adding the gap counts a last row that lacks its trailing gap. With offset 0, limit 100,
    // stride 40 and 4 rows of 30, span is 100 and full is 110 / 40 = 2; the third row then gives
    // 20 bytes and the remaining 40 are zeroed.
    const uint64_t full = (stride - row_bytes + span) / stride;  // rows wholly below limit
    uint64_t done = 0;
    if (full >= count) {
        file->read_strided(base + offset, stride, count, row_bytes, out);
        done = total;
    } else {
        if (full > 0) {
            file->read_strided(base + offset, stride, full, row_bytes, out);
            done = full * row_bytes;
        }
        if (full * stride < span) {
            const uint64_t head = span - full * stride;
            file->read(base + offset + full * stride, head, out + done);
            done += head;
        }
    }
    std::memset(out + done, 0, total - done);
}

void SwapView::write_window_strided(uint64_t a, uint64_t b, uint64_t offset, uint64_t stride, uint64_t count,
                                    uint64_t row_bytes, const void* buffer) const {
    if (row_bytes == 0 || count == 0 || offset >= b || a >= b) return;
    if (count == 1) stride = row_bytes;
    const char* src = static_cast<const char*>(buffer);
    const uint64_t width = b - a;
    uint64_t rows = count;
    uint64_t p = 0;  // position of the first remaining row, relative to a
    if (offset < a) {
        // Row g is the last to start at or before a, and h is how far a lies past its start. With
        // a=100, b=190, offset 10, stride 40 and 5 rows of 30, g is 2 and h is 10, so 20 bytes go
        // to `base` and row 3 starts at p=30.
        const uint64_t g = (a - offset) / stride;
        if (g >= count) return;
        const uint64_t h = (a - offset) % stride;
        if (h < row_bytes) {  // row g straddles a: its tail lands at position 0
            const uint64_t n = std::min(row_bytes - h, width);
            file->write(base, n, src + g * row_bytes + h);
        }
        src += (g + 1) * row_bytes;
        rows = count - g - 1;
        p = stride - h;
        if (rows == 0) return;
    } else {
        p = offset - a;
    }
    if (p >= width) return;
    // Same count as in read_window_strided. Continuing the example, span is 60 and full is 1: row
    // 3 is written whole, then 20 bytes of row 4 at base + 70.
    const uint64_t span = std::min(stride * (rows - 1) + row_bytes, width - p);
    const uint64_t full = (stride - row_bytes + span) / stride;
    const uint64_t whole = std::min(full, rows);
    if (whole > 0) file->write_strided(base + p, stride, whole, row_bytes, src);
    if (full < rows && full * stride < span)
        file->write(base + p + full * stride, span - full * stride, src + full * row_bytes);
}
