// One-thread square and product times of the table-based FFT of the SSE3, SSE4.1 and AVX builds (each
// with its own kernel set, where this processor runs it) next to the FFT of the AVX2 build, at product
// lengths from 64 to 17408 words of 64 bits (the SSE3 build's row reaches 17409, the others' 10241).
//
//   table_fft_bench [seconds per figure, default 0.05]
//   table_fft_bench repeat <SSE3|SSE4.1|AVX> <words> <count>   one product repeated, for a profiler

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "fft/fft_transform.h"
#include "fft_table/tfft_transform.h"
#include "fft_table/tfft_twiddles.h"
#include "fft_table/tfft_variants.h"
#include "runtime/test_support/aligned_buffer.h"
#include "runtime/test_support/test_build.h"

namespace {

using nb::test::AlignedBuffer;

// One row of the build table. kernels is a getter, so the same entry serves both runs_here() and
// set_kernels(); runs = false puts "-" in the build's column and makes the repeat mode skip the
// entry.
struct Build {
    const char* name;
    nb::BuildId id;
    const nb::KernelTable& (*kernels)();
    bool runs;
};

// The table FFT of the running build for products of `words` words, with its own twiddle set.
struct TableFft {
    // Declaration order matters: members are initialised in this order, and the size of buffer
    // comes from a call on builder.
    TableFFT_TwiddleBuilder builder;
    AlignedBuffer buffer;
    // The transform gets the address of this member while it is still zeroed. The constructor body
    // fills it once the twiddles are built, before a product runs.
    TwiddleTables tables{};
    TableFFT_Transform transform;
    // Sizes go to the library in bits: 64 words give 4096. Both callers select the build and its
    // kernels before constructing this.
    explicit TableFft(uint64_t words) : buffer(builder.reserve(words * 64)), transform(words * 64, &tables) {
        builder.build(buffer.bytes());
        tables = {words * 64, 0x100000, buffer.bytes(), nullptr};
    }
};

// Microseconds of one product (square when b is empty) of the transform t.
double product_us(ConvolutionTransform& t, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                  std::vector<uint32_t>& out, double budget) {
    // Room for two operands plus the transform's own scratch; the square gets the same buffer.
    AlignedBuffer scratch(t.scratch_bytes + 2 * t.operand_bytes);
    // Lengths passed on are in 32-bit words. A row of 64 has two operands of 64 such words, 2048
    // bits each, and so a product of 4096 bits, which is 64 words of 64 bits.
    if (b.empty()) return 1e6 * seconds_per_call([&] { t.sqr(out.data(), a.data(), a.size(), scratch.p); }, budget / 5);
    return 1e6 *
           seconds_per_call([&] { t.mul(out.data(), a.data(), a.size(), b.data(), b.size(), scratch.p); }, budget / 5);
}

}  // namespace

int main(int argc, char** argv) {
    // The SSE3 entry is marked as running without a check; the other two ask the processor through
    // their kernel tables.
    const Build builds[] = {
        {"SSE3", nb::BuildId::SSE3, nb::k_sse3::kernel_table, true},
        {"SSE4.1", nb::BuildId::SSE41, nb::k_sse41::kernel_table, nb::test::runs_here(nb::k_sse41::kernel_table())},
        {"AVX", nb::BuildId::AVX, nb::k_avx::kernel_table, nb::test::runs_here(nb::k_avx::kernel_table())},
    };
    if (argc == 5 && std::string(argv[1]) == "repeat") {
        for (const Build& bd : builds) {
            // A build that this processor can't run is passed over like an unknown name, so both
            // cases end in the message after the loop.
            if (std::string(argv[2]) != bd.name || !bd.runs) continue;
            nb::test::set_build(bd.id);
            nb::test::set_kernels(bd.kernels());
            const uint64_t words = std::strtoull(argv[3], nullptr, 10), count = std::strtoull(argv[4], nullptr, 10);
            TableFft fft(words);
            TableFFT_Transform& t = fft.transform;
            AlignedBuffer scratch(t.scratch_bytes + 2 * t.operand_bytes);
            // Constant operands are enough here because the result is not looked at. out holds 2 *
            // words 32-bit words, the full product.
            std::vector<uint32_t> a(words, 0x9E3779B9u), b(words, 0x7F4A7C15u), out(2 * words);
            // The clock starts after the twiddles, scratch and operands exist, so a long repeat
            // count measures products alone.
            const auto start = std::chrono::steady_clock::now();
            for (uint64_t i = 0; i < count; i++) t.mul(out.data(), a.data(), words, b.data(), words, scratch.p);
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%s: %llu products of %llu words, %.1f us each\n", bd.name,
                        static_cast<unsigned long long>(count), static_cast<unsigned long long>(words),
                        1e6 * s / double(count));
            return 0;
        }
        std::fprintf(stderr, "no such build here: %s\n", argv[2]);
        return 1;
    }
    const double budget = argc > 1 ? std::atof(argv[1]) : 0.05;
    const bool avx2 = nb::test::runs_here(nb::k_avx2::kernel_table());
    const uint64_t lengths[] = {64, 128, 256, 512, 1024, 2048, 4096, 8192, 10240, 16384, 17408};

    std::printf("One thread, microseconds per product (square / product of two halves), words of 64 bits\n");
    std::printf("%8s", "words");
    for (const Build& b : builds) std::printf(" %21s", b.name);
    std::printf(" %21s\n", avx2 ? "AVX2 FFT" : "");
    // The fixed seed gives the same operands on every run of the program.
    std::mt19937_64 rng(1);
    for (const uint64_t words : lengths) {
        std::vector<uint32_t> a(words), b(words), out(2 * words);
        for (auto& x : a) x = uint32_t(rng());
        for (auto& x : b) x = uint32_t(rng());
        std::printf("%8llu", static_cast<unsigned long long>(words));
        for (const Build& bd : builds) {
            // tfft_variant() takes no argument, so the build has to be selected before its cap is
            // asked for below.
            nb::test::set_build(bd.id);
            nb::test::set_kernels(bd.kernels());
            // The cap is in bits, hence words * 64. A length above it gets a dash, so the columns
            // stay aligned.
            if (!bd.runs || words * 64 > tfft_variant()->cap_bits) {
                std::printf(" %21s", "-");
                continue;
            }
            // Built once per build and length, outside the timed calls.
            TableFft fft(words);
            // The empty second operand selects the square.
            const double sq = product_us(fft.transform, a, {}, out, budget);
            const double mul = product_us(fft.transform, a, b, out, budget);
            std::printf(" %10.1f %10.1f", sq, mul);
        }
        // The rows of 16384 and 17408 words end without an AVX2 figure.
        if (avx2 && words <= 10240) {
            nb::test::set_build(nb::BuildId::AVX2);
            nb::test::set_kernels(nb::k_avx2::kernel_table());
            // Same steps as in TableFft, spelled out for the other FFT: the builder gives the
            // size, the buffer is filled, and the tables then point into it.
            FFT_TwiddleBuilder fb(words * 64);
            AlignedBuffer fbuf(fb.total_bytes);
            fb.build(fbuf.bytes());
            TwiddleTables tables{words * 64, 0x100000, fbuf.bytes(), nullptr};
            FFT_Transform t(words * 64, &tables);
            // The compiler may evaluate these two calls in either order. That does no harm, since
            // each overwrites out and nobody reads it.
            std::printf(" %10.1f %10.1f", product_us(t, a, {}, out, budget), product_us(t, a, b, out, budget));
        }
        std::printf("\n");
    }
    return 0;
}
