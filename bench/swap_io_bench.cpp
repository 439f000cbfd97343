// Sequential throughput of swap files and the speed of RAID 3 parity.
//
//   bench_swap_io_bench <folder> [GiB = 4] [request MiB = 256] [what = all | one | raid0 | parity]
//
// Writes a swap file of the given size front to back in requests of the given size, then reads it back,
// on one path (<folder>/one) and on a RAID 0 group of two folders (<folder>/r0a, <folder>/r0b), with the
// default 64 MiB I/O buffer per path. Every request read back is checked against the pattern written
// (outside the timed part); the file is deleted afterwards. Then parity generation over three 64 MiB
// data blocks next to a plain copy of 64 MiB, both from memory to memory.
// Output lines: "<what> <layout> <MB/s>" (10^6 bytes per second, as dd prints them).

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/heap.h"
#include "storage/raid_descriptor.h"
#include "storage/raid_parity.h"
#include "storage/swap_space.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

uint64_t word_at(uint64_t j) { return j * 0x9E3779B97F4A7C15ull + 12345; }

void fill(uint64_t* words, uint64_t count, uint64_t first) {
    for (uint64_t i = 0; i < count; i++) words[i] = word_at(first + i);
}

bool matches(const uint64_t* words, uint64_t count, uint64_t first) {
    for (uint64_t i = 0; i < count; i++)
        if (words[i] != word_at(first + i)) return false;
    return true;
}

std::wstring folder(const std::string& root, const std::string& name) {
    const std::string path = root + "/" + name;
    mkdir(path.c_str(), 0775);
    return a_to_w_direct(path);
}

int sequential(const std::string& layout, const std::vector<std::wstring>& paths, uint64_t bytes, uint64_t request) {
    RaidDescriptor d;
    if (const char* error = d.config.configure_raid0(paths)) {
        std::fprintf(stderr, "%s\n", error);
        return 1;
    }
    d.allocate_buffers(nullptr);
    uint64_t* buffer = static_cast<uint64_t*>(heap_alloc(nullptr, request, 4096));
    double write_s = 0, read_s = 0;
    bool ok = true;
    {
        auto file = d.create_file(bytes, L"nbr_bench.sf");
        for (uint64_t off = 0; off < bytes; off += request) {
            const uint64_t n = std::min(request, bytes - off);
            fill(buffer, n / 8, off / 8);
            const auto t = Clock::now();
            file->write(off, n, buffer);
            write_s += seconds_since(t);
        }
        for (uint64_t off = 0; off < bytes; off += request) {
            const uint64_t n = std::min(request, bytes - off);
            std::memset(buffer, 0, n);
            const auto t = Clock::now();
            file->read(off, n, buffer);
            read_s += seconds_since(t);
            ok = ok && matches(buffer, n / 8, off / 8);
        }
    }
    heap_free(buffer);
    if (!ok) {
        std::printf("read-back mismatch on %s\n", layout.c_str());
        return 1;
    }
    std::printf("seq_write %s %.1f\n", layout.c_str(), bytes / write_s / 1e6);
    std::printf("seq_read %s %.1f\n", layout.c_str(), bytes / read_s / 1e6);
    std::fflush(stdout);
    return 0;
}

void parity_speed() {
    const uint64_t bytes = 64u << 20, words = bytes / 8;
    std::vector<uint64_t*> blocks;
    for (int i = 0; i < 4; i++) {
        blocks.push_back(static_cast<uint64_t*>(heap_alloc(nullptr, bytes, 4096)));
        fill(blocks[i], words, uint64_t(i) * words);
    }
    const uint64_t* src[3] = {blocks[0], blocks[1], blocks[2]};
    double best_parity = 1e9, best_copy = 1e9;
    for (int r = 0; r < 7; r++) {
        auto t = Clock::now();
        parity_xor_not(blocks[3], src, 3, words);
        best_parity = std::min(best_parity, seconds_since(t));
        t = Clock::now();
        std::memcpy(blocks[3], blocks[0], bytes);
        best_copy = std::min(best_copy, seconds_since(t));
    }
    // Parity: data bytes covered per second (three blocks read, one written); copy: bytes copied.
    std::printf("parity_generate raid3_3data %.1f\n", 3 * bytes / best_parity / 1e6);
    std::printf("memcpy memory %.1f\n", bytes / best_copy / 1e6);
    for (uint64_t* b : blocks) heap_free(b);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [GiB = 4] [request MiB = 256] [all|one|raid0|parity]\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const uint64_t bytes = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 4) << 30;
    const uint64_t request = (argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 256) << 20;
    const std::string what = argc > 4 ? argv[4] : "all";
    Console::ScopedCapture quiet;  // the layer's own console lines stay out of the figures
    int status = 0;
    if (what == "all" || what == "one") status |= sequential("one_path", {folder(root, "one")}, bytes, request);
    if (what == "all" || what == "raid0")
        status |= sequential("raid0_two_folders", {folder(root, "r0a"), folder(root, "r0b")}, bytes, request);
    if (what == "all" || what == "parity") parity_speed();
    return status;
}
