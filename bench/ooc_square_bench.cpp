// An out-of-core square next to the in-memory square of the same size.
//
//   bench_ooc_square_bench <folder> [digits = 1e8] [threads = 4] [budget divisor = 8] [what = both | ooc | mem]
//
// The operand has as many 64-bit words as `digits` decimal digits need. The in-memory square runs through
// the length dispatch (conv_sqr_c64i) in memory; the out-of-core one through conv_swap_sqr_c64i on a swap
// space of one path (<folder>/ooc, direct I/O, 64 MiB I/O buffer), with a work buffer of 1/divisor of the
// operand, raised to the least the transform accepts when that is more. Every request to the swap files is
// metered: the bytes read and written during the product are printed next to the least the passes can move
// (operand + product + 4 x passes x the stored transform). Both results are checked by their residue modulo
// 2^61 - 1 against the square of the operand's residue. Wall and CPU seconds of the product alone.

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/metered_swap.h"
#include "bignum/convolution.h"
#include "fft/fft_transform.h"
#include "fft/fft_twiddles.h"
#include "runtime/console.h"
#include "runtime/hash.h"
#include "runtime/test_support/test_build.h"
#include "storage/raid_descriptor.h"
#include "storage/swap_space.h"
#include "vst/vst_swap_transform.h"
#include "vst/vst_tables.h"
#include "vst/vst_transform.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Timer {
    Clock::time_point wall = Clock::now();
    double cpu = cpu_seconds();
    double wall_s() const { return std::chrono::duration<double>(Clock::now() - wall).count(); }
    double cpu_s() const { return cpu_seconds() - cpu; }
};

uint64_t residue(const std::vector<uint64_t>& w) {
    uint64_t h = 0;
    m61_hash_u64(&h, w.data(), w.size(), 0);
    return h;
}

// The residue of a stored number of n words, read from the top down in chunks.
uint64_t residue(SwapFile* f, uint64_t n) {
    std::vector<uint64_t> chunk(uint64_t(1) << 22);
    uint64_t h = 0;
    for (uint64_t top = n; top > 0;) {
        const uint64_t c = std::min<uint64_t>(chunk.size(), top);
        top -= c;
        f->read(8 * top, 8 * c, chunk.data());
        m61_hash_u64(&h, chunk.data(), c, h);
    }
    return h;
}

void* aligned(uint64_t bytes) { return std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [digits] [threads] [budget divisor] [both|ooc|mem]\n", argv[0]);
        return 1;
    }
    const std::string root = argv[1];
    const double digits = argc > 2 ? std::atof(argv[2]) : 1e8;
    const uint64_t threads = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 4;
    const uint64_t divisor = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 8;
    const std::string what = argc > 5 ? argv[5] : "both";
    nb::test::use_fastest_build();
    register_fft_engines();
    register_vst_engines();

    const uint64_t n = uint64_t(std::ceil(digits * std::log2(10.0) / 64));
    const uint64_t bits = 2 * n * 64;
    std::printf("digits %.0f: operand %lu words (%.1f MB), square %.1f MB, %lu threads\n", digits, n, 8e-6 * n,
                16e-6 * n, threads);
    std::vector<uint64_t> a(n);
    std::mt19937_64 rng(1);
    for (auto& w : a) w = rng();
    const uint64_t want = m61_mul(residue(a), residue(a));

    std::unique_ptr<char, decltype(&std::free)> table_buffer(static_cast<char*>(aligned(twiddle_tables_bytes(bits))),
                                                             &std::free);
    TwiddleTables tables{};
    build_twiddle_tables(tables, table_buffer.get(), bits);

    if (what != "ooc") {
        const uint64_t scratch_bytes = conv_memory_c64i(2 * n, threads, false);
        std::unique_ptr<char, decltype(&std::free)> scratch(static_cast<char*>(aligned(scratch_bytes)), &std::free);
        std::vector<uint64_t> out(2 * n);
        const Timer t;
        conv_sqr_c64i(&tables, out.data(), a.data(), n, scratch.get(), threads);
        const double wall = t.wall_s(), cpu = t.cpu_s();
        std::printf("in memory:   %.2f s wall, %.2f s CPU, memory %.1f MB, residue %s\n", wall, cpu,
                    1e-6 * double(scratch_bytes + 24 * n), residue(out) == want ? "ok" : "WRONG");
    }
    if (what == "mem") return 0;

    RaidDescriptor raid;
    if (!one_path_swap(raid, root + "/ooc")) return 1;
    MeteredSwap swap(raid);
    auto A = swap.create_file(8 * n, L"nbr_a.sf");
    A->write(0, 8 * n, a.data());
    a = std::vector<uint64_t>();

    vst_length_t len;
    vst_find_length(len, bits);
    const VST_SwapTransform least(len, 0, swap.minIO_logical, threads, &tables);
    const uint64_t budget = 8 * n / divisor, bytes = std::max(budget, least.work_bytes);
    const VST_SwapTransform t(len, bytes, swap.minIO_logical, threads, &tables);
    std::printf("out of core: budget %.1f MB (1/%lu of the operand), least work %.1f MB, buffer %.1f MB\n",
                1e-6 * double(budget), divisor, 1e-6 * double(least.work_bytes), 1e-6 * double(bytes));
    std::printf("             %lu blocks of %lu bytes, %lu disk passes per direction (%lu levels in memory, "
                "first pass %lu, middle passes of at most %lu), transform file %.1f MB\n",
                uint64_t(1) << t.block_levels, t.set->packed_block_bytes, t.passes, t.memory_levels, t.pass_levels,
                t.split_levels, 1e-6 * double(t.operand_bytes));
    std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char*>(aligned(bytes)), &std::free);
    std::unique_ptr<SwapFile> out;
    swap.read_bytes = swap.written_bytes = 0;
    const Timer timer;
    conv_swap_sqr_c64i(out, &swap, &tables, L"nbr_square.sf", 2 * n, 0, 2 * n, A.get(), 0, n, buffer.get(), bytes,
                       threads, nullptr);
    const double wall = timer.wall_s(), cpu = timer.cpu_s();
    const uint64_t read = swap.read_bytes, written = swap.written_bytes;
    const double moved = double(read + written);
    const double least_moved = double(24 * n + 4 * t.passes * t.operand_bytes);
    std::printf("out of core: %.2f s wall, %.2f s CPU, residue %s\n", wall, cpu,
                residue(out.get(), 2 * n) == want ? "ok" : "WRONG");
    std::printf("             disk: %.1f MB read, %.1f MB written, %.1f MB moved (%.0f MB/s); pass rule least %.1f MB "
                "(x %.3f)\n",
                1e-6 * double(read), 1e-6 * double(written), 1e-6 * moved, 1e-6 * moved / wall,
                1e-6 * least_moved, moved / least_moved);
    return 0;
}
