// Throughput of the streaming passes over swap numbers on a real swap file, next to the disk's own speed and
// a plain memory copy.
//
//   bench_swap_stream_bench <folder> [MiB per number = 1024] [work buffer MiB = 64] [threads = 1]
//
// One path (<folder>/one, direct I/O, the default 64 MiB I/O buffer). Two numbers a and b of the given size
// are written with the test pattern; then, each timed on its own:
//   disk_write, disk_read   plain sequential requests of half the work buffer (what a pass issues)
//   fill_test               the test pattern written by its pipelined pass
//   hash                    m61 hash of a (read only)
//   saved_check             the check value a checkpoint keeps of a saved number (its pass and buffer), of a
//   hash_4MiB               the hash of a through the same 4 MiB buffer (the check value of earlier builds)
//   mul_uW_in_place         a * w in place (read + write)
//   mul_uW_to               a * w into a new number (read + write)
//   add                     a + b into a new number (reads both, writes one)
//   memcpy, mul_uW_memory   the same work buffer copied, and multiplied by a word, in memory
//   hash_memory, saved_check_memory   its hash (m61_hash_u64) and its check value (m61_hash_u32_base), in memory
// Output lines: "<pass> <MB/s of number bytes> <MB/s of disk traffic>" (10^6 bytes per second). Every pass's
// result is checked by its residue modulo 2^61-1 outside the timed part (hash(a w) = hash(a) w, hash(a + b) =
// hash(a) + hash(b)); a mismatch ends with status 1.

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/console.h"
#include "runtime/hash.h"
#include "runtime/heap.h"
#include "storage/checkpoint.h"
#include "storage/raid_descriptor.h"
#include "storage/stream_kernels.h"
#include "storage/swap_float.h"
#include "swapnum/swap_arith.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void report(const char* pass, double number_bytes, double disk_bytes, double seconds) {
    std::printf("%-18s %8.1f %8.1f\n", pass, number_bytes / seconds / 1e6, disk_bytes / seconds / 1e6);
    std::fflush(stdout);
}

struct Bench {
    RaidDescriptor d;
    uint64_t words, buffer_bytes;
    uint64_t* buffer = nullptr;
    SwapContext ctx;
    bool ok = true;

    uint64_t hash(const SwapFloat& x) {
        return nmd_hash_u64(x.swap_file, x.T, x.L, 0, buffer, buffer_bytes / 8, nullptr);
    }
    void check(bool good, const char* pass) {
        if (!good) std::printf("%s: residue mismatch\n", pass);
        ok = ok && good;
    }
};

SwapFloat pattern_number(Bench& b, const wchar_t* name, uint64_t first, double* seconds) {
    SwapFloat x;
    x.owner = b.d.create_file(8 * (b.words + 4), name);
    x.swap_file = x.owner.get();
    x.L = b.words;
    x.AL = b.words + 4;
    const auto t = Clock::now();
    nmd_fill_test_u64(x.swap_file, 0, b.words, first, b.buffer, b.buffer_bytes / 8, nullptr);
    if (seconds) *seconds = seconds_since(t);
    return x;
}

void disk_speed(Bench& b) {
    const uint64_t bytes = 8 * b.words, request = b.buffer_bytes / 2;
    auto file = b.d.create_file(bytes, L"nbr_bench_disk.sf");
    double write_s = 0, read_s = 0;
    for (uint64_t off = 0; off < bytes; off += request) {
        const uint64_t n = std::min(request, bytes - off);
        const auto t = Clock::now();
        file->write(off, n, b.buffer);
        write_s += seconds_since(t);
    }
    for (uint64_t off = 0; off < bytes; off += request) {
        const uint64_t n = std::min(request, bytes - off);
        const auto t = Clock::now();
        file->read(off, n, b.buffer);
        read_s += seconds_since(t);
    }
    report("disk_write", bytes, bytes, write_s);
    report("disk_read", bytes, bytes, read_s);
}

void memory_speed(Bench& b) {
    const uint64_t half = b.buffer_bytes / 2;
    char* p = reinterpret_cast<char*>(b.buffer);
    std::memset(p, 1, b.buffer_bytes);
    double copy = 1e30, mul = 1e30, hash = 1e30, check = 1e30;
    uint64_t h = 0;
    for (int r = 0; r < 5; r++) {
        auto t0 = Clock::now();
        m61_hash_u64(&h, b.buffer, half / 8, h);
        hash = std::min(hash, seconds_since(t0));
        t0 = Clock::now();
        m61_hash_u32_base(&h, 0x123456789abcdefull, reinterpret_cast<const uint32_t*>(b.buffer), half / 4, h);
        check = std::min(check, seconds_since(t0));
        auto t = Clock::now();
        std::memcpy(p + half, p, half);
        copy = std::min(copy, seconds_since(t));
        t = Clock::now();
        uint64_t* w = b.buffer;
        uint64_t carry = 0;
        for (uint64_t i = 0; i < half / 8; i++) {
            const unsigned __int128 x = static_cast<unsigned __int128>(w[i]) * 0x9E3779B97F4A7C15ull + carry;
            w[i] = static_cast<uint64_t>(x);
            carry = static_cast<uint64_t>(x >> 64);
        }
        if (carry == 42 || h == 42) std::printf(" ");  // keeps the loops
        mul = std::min(mul, seconds_since(t));
    }
    report("memcpy", half, 2.0 * half, copy);
    report("mul_uW_memory", half, 2.0 * half, mul);
    report("hash_memory", half, half, hash);
    report("saved_check_memory", half, half, check);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [MiB per number = 1024] [work buffer MiB = 64] [threads = 1]\n",
                     argv[0]);
        return 2;
    }
    const std::string root = std::string(argv[1]) + "/one";
    mkdir(root.c_str(), 0775);
    Bench b;
    const uint64_t bytes = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024) << 20;
    b.buffer_bytes = (argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 64) << 20;
    b.words = bytes / 8;
    Console::ScopedCapture quiet;  // the layer's own console lines stay out of the figures
    if (const char* error = b.d.config.configure_raid0({a_to_w_direct(root)})) {
        std::fprintf(stderr, "%s\n", error);
        return 1;
    }
    b.d.allocate_buffers(nullptr);
    b.buffer = static_cast<uint64_t*>(heap_alloc(nullptr, b.buffer_bytes, 4096));
    b.ctx.descriptor = &b.d;
    b.ctx.buffer = b.buffer;
    b.ctx.buffer_bytes = b.buffer_bytes;
    b.ctx.threads = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
    std::printf("%-18s %8s %8s   (%llu MiB numbers, %llu MiB work buffer)\n", "pass", "MB/s", "disk",
                static_cast<unsigned long long>(bytes >> 20), static_cast<unsigned long long>(b.buffer_bytes >> 20));
    {
        disk_speed(b);
        double s = 0;
        SwapFloat A = pattern_number(b, L"nbr_bench_a.sf", 0, &s);
        report("fill_test", bytes, bytes, s);
        SwapFloat B = pattern_number(b, L"nbr_bench_b.sf", 777, nullptr);

        auto t = Clock::now();
        const uint64_t ha = b.hash(A);
        report("hash", bytes, bytes, seconds_since(t));
        const uint64_t hb = b.hash(B);
        const uint64_t top_power = m61_word_power(static_cast<int64_t>(b.words));

        t = Clock::now();
        saved_words_check(A, draw_check_base());
        report("saved_check", bytes, bytes, seconds_since(t));
        // In base 2^32 the halves' polynomial is the residue of the words under a leading word 1.
        b.check(saved_words_check(A, uint64_t(1) << 32) == m61_add(ha, top_power), "saved_check");
        t = Clock::now();
        b.check(nmd_hash_u64(A.swap_file, 0, A.L, 0, b.buffer, (4 << 20) / 8, nullptr) == ha, "hash_4MiB");
        report("hash_4MiB", bytes, bytes, seconds_since(t));

        const uint64_t w = 0xfedcba9876543211ull;
        SwapFloat P;
        t = Clock::now();
        SwapFloatO::mul_uW(P, b.ctx, L"nbr_bench_p.sf", A, w);
        report("mul_uW_to", bytes, 2.0 * bytes, seconds_since(t));
        b.check(b.hash(P) == m61_mul(ha, w % kM61), "mul_uW_to");
        P = SwapFloat();

        t = Clock::now();
        const uint64_t carry = nmd_mul_uW_u64(A.swap_file, 0, A.L, w, 0, b.buffer, b.buffer_bytes / 8, nullptr);
        report("mul_uW_in_place", bytes, 2.0 * bytes, seconds_since(t));
        b.check(m61_add(b.hash(A), m61_mul(carry % kM61, top_power)) == m61_mul(ha, w % kM61), "mul_uW_in_place");
        const uint64_t ha2 = b.hash(A);

        SwapFloat S;
        t = Clock::now();
        SwapFloatO::add(S, b.ctx, L"nbr_bench_s.sf", A, B, 0);
        report("add", 2.0 * bytes, 3.0 * bytes, seconds_since(t));
        b.check(b.hash(S) == m61_add(ha2, hb), "add");
    }
    memory_speed(b);
    heap_free(b.buffer);
    return b.ok ? 0 : 1;
}
