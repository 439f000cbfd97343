// Radix conversion and verification time per size, all threads, next to one full-length product of the
// same size. Sizes whose products need the VST engine print that they wait for it.
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bignum/convolution.h"
#include "fft/fft_transform.h"
#include "fft/fft_twiddles.h"
#include "runtime/table_holder.h"
#include "vst/vst_tables.h"
#include "vst/vst_transform.h"
#include "radix/cbr_convert.h"
#include "radix/cbr_plan.h"
#include "radix/cbr_verify.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/heap.h"
#include "runtime/test_support/test_build.h"

namespace {

constexpr uint64_t kR = 10000000000000000000ull;

void run(const TwiddleTables* tables, uint64_t digits, uint64_t threads) {
    const uint64_t m = digits / 19 + 3;
    const uint64_t words = uint64_t(double(m) * 0.9862) + 8;
    std::vector<uint64_t> x(words), out(m);
    std::mt19937_64 rng(1);
    for (auto& w : x) w = rng();
    std::printf("%12llu digits  %3llu threads  ", (unsigned long long)digits, (unsigned long long)threads);
    try {
        CBRv2_ap_t plan;
        CBR_plan_init(&plan, nullptr, kR, m, threads, threads);
        Block ws(CBR_convert_bytes_B(kR, m, threads));
        auto t0 = std::chrono::steady_clock::now();
        const int r = CBR_convert_B(tables, kR, out.data() + m, m, nullptr, x.data() + words, words, ws.p, threads,
                                    nullptr);
        const double convert = seconds_since(t0);
        Block vw(CBR_verify_bytes_B(kR, m, threads));
        uint64_t B;
        t0 = std::chrono::steady_clock::now();
        const int v = CBR_verify_B(tables, kR, m, x.data() + words, words, &B, vw.p, threads, nullptr);
        const double verify = seconds_since(t0);
        std::vector<uint64_t> prod(2 * words);
        Block scratch(conv_memory_c64i(2 * words, threads, false));
        t0 = std::chrono::steady_clock::now();
        conv_mul_c64i(tables, prod.data(), x.data(), words, x.data(), words, scratch.p, threads);
        const double product = seconds_since(t0);
        std::printf("levels %2d  convert %8.4f s  verify %8.4f s  product %8.4f s  (convert+verify)/(product x levels) "
                    "%5.2f  results %d %d\n",
                    plan.levels, convert, verify, product,
                    (convert + verify) / (product * (plan.levels > 0 ? plan.levels : 1)), r, v);
    } catch (const nm_exception& e) {
        std::printf("failed with code %d\n", e.code);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Sizes up to 10^7 digits by default; pass the largest digit count to go further (e.g. 100000000).
    const uint64_t largest = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000ull;
    std::printf("kernels %s\n", nb::test::use_fastest_build());
    register_fft_engines();
    register_vst_engines();
    Console::ScopedCapture quiet;  // the conversions' own console lines
    // A full-length product of the largest size, in bits, with room for the verification's powers.
    const uint64_t max_bits = (largest / 19 + 64) * 64 * 4;
    TableHolder holder;
    TwiddleTables tables{};
    allocate_twiddle_tables(tables, holder, max_bits);
    const uint64_t all = std::max(1u, std::thread::hardware_concurrency());
    for (uint64_t digits : {10000ull, 50000ull, 100000ull, 1000000ull, 10000000ull, 100000000ull}) {
        if (digits > largest) break;
        run(&tables, digits, 1);
        run(&tables, digits, all);
    }
    return 0;
}
