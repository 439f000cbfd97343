// Prints the time of a VST product, square and two-convolution (CRT) product of two n-word operands
// (32-bit words) for n from 10^4 to 10^7, on one thread and on all threads, and the thread scaling.
// Each result is checked by its residue modulo 2^61 - 1 so a wrong figure is never printed as a time.
//
//   bench_vst_bench [max words] [threads]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "runtime/hash.h"
#include "runtime/kernel_table.h"
#include "runtime/test_support/test_build.h"
#include "vst/vst_transform.h"

namespace {

// Buffer with a 32-byte aligned start. The 8 spare words cover both the rounding down of bytes / 8
// and the bytes skipped by data(): 100 bytes give 20 words, or 160 bytes, and skipping even 31
// leaves 129.
struct Aligned {
    std::vector<uint64_t> words;
    explicit Aligned(uint64_t bytes) : words(bytes / 8 + 8) {}
    void* data() {
        const uintptr_t p = reinterpret_cast<uintptr_t>(words.data());
        // Rounds up to a multiple of 32: an address ending in 0x48 becomes one ending in 0x60.
        return reinterpret_cast<void*>((p + 31) & ~uintptr_t(31));
    }
};

// Owns the table memory that tables.vst_sets points into. A copy would still point at the buffer
// of the original, so pass it by reference.
struct Tables {
    Aligned buffer;
    TwiddleTables tables{};
    // A temporary builder supplies only the size; the one in the body, made from the same bits,
    // fills the buffer.
    explicit Tables(uint64_t bits) : buffer(VST_TableBuilder(bits).total_bytes) {
        VST_TableBuilder b(bits);
        tables.bits = bits;
        tables.reserved = 0x100000;
        tables.vst_sets = static_cast<VST_PrimeSet*>(buffer.data());
        b.build(static_cast<char*>(buffer.data()));
    }
};

uint64_t hash(const std::vector<uint32_t>& w) {
    uint64_t h = 0;
    m61_hash_u32(&h, w.data(), w.size(), 0);
    return h;
}

// Seconds per call for each kind of product.
struct Figures {
    double mul = 0, sqr = 0, crt = 0;
};

// Residues multiply like the numbers themselves, so the expected values come from the operands
// alone and don't depend on the transform under test.
Figures run(const TwiddleTables& tables, uint64_t n, uint64_t threads, std::mt19937_64& rng) {
    std::vector<uint32_t> a(n), b(n), out(2 * n);
    for (auto& w : a) w = uint32_t(rng());
    for (auto& w : b) w = uint32_t(rng());
    const uint64_t want_mul = m61_mul(hash(a), hash(b)), want_sqr = m61_mul(hash(a), hash(a));
    Figures f;
    {
        vst_length_t len;
        vst_find_length(len, 2 * n * 32);
        VST_Transform t(len, threads, &tables);
        Aligned scratch(2 * t.operand_bytes + t.scratch_bytes);
        f.mul = best_seconds([&] { t.mul(out.data(), a.data(), n, b.data(), n, scratch.data()); }, 1, 5, 0.3);
        // Checks what the last timed call left in out, outside the timed part.
        if (hash(out) != want_mul) std::printf("  WRONG PRODUCT at %llu words\n", (unsigned long long)n);
        f.sqr = best_seconds([&] { t.sqr(out.data(), a.data(), n, scratch.data()); }, 1, 5, 0.3);
        if (hash(out) != want_sqr) std::printf("  WRONG SQUARE at %llu words\n", (unsigned long long)n);
    }
    {
        vst_length_t len;
        vst_find_length(len, 2 * n * 32);
        // The CRT product runs on a transform of half the bits: for n = 10000 the full product has
        // 640000 bits.
        len.L -= 1;
        len.bits /= 2;
        VST_Transform t(len, threads, &tables);
        // Two and a half operands of the smaller transform, against two for the plain product.
        Aligned scratch(t.operand_bytes * 5 / 2 + t.scratch_bytes);
        f.crt = best_seconds([&] { t.CRT_mulp(out.data(), 0, 2 * n, a.data(), n, b.data(), n, scratch.data()); }, 1, 5, 0.3);
        // out held the square before this call, so a call that wrote nothing would normally show
        // up here too.
        if (hash(out) != want_mul) std::printf("  WRONG CRT PRODUCT at %llu words\n", (unsigned long long)n);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t max_words = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
    uint64_t all = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the count is unknown.
    if (all == 0) all = 1;
    nb::test::use_fastest_build();
    std::mt19937_64 rng(2024);
    // One table set, sized for the longest product, serves every length: 640000000 bits by
    // default.
    const Tables tables(2 * max_words * 32);
    std::printf("VST products of two n-word operands (32-bit words), kernels %s, seconds; scaling = 1 thread / %llu "
                "threads\n",
                nb::this_kernels().level, (unsigned long long)all);
    std::printf("%10s %10s %10s %10s %10s %10s %10s %8s\n", "words", "mul 1t", "sqr 1t", "crt 1t", "mul Nt",
                "sqr Nt", "crt Nt", "scaling");
    // Only powers of ten from 10000 up are run, so a limit of 50000 gives one row.
    for (uint64_t n = 10000; n <= max_words; n *= 10) {
        const Figures one = run(tables.tables, n, 1, rng);
        // rng carries on from the previous call, so the two runs multiply different operands of
        // the same length.
        const Figures many = run(tables.tables, n, all, rng);
        std::printf("%10llu %10.4f %10.4f %10.4f %10.4f %10.4f %10.4f %8.2f\n", (unsigned long long)n, one.mul,
                    one.sqr, one.crt, many.mul, many.sqr, many.crt, one.mul / many.mul);
        // Shows each row at once, as the later ones take much longer.
        std::fflush(stdout);
    }
    return 0;
}
