// Prints the step times of Pi in memory (series, division, inverse square root, final product) and
// the total, per size, series and thread count: bench_pi_bench [digits ...] [-t threads].
// Runs as the AVX2 build. The step times are the status line's own "Time:" lines of each step.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "constants/driver_context.h"
#include "constants/pi_driver.h"
#include "fft/fft_transform.h"
#include "fft/fft_twiddles.h"
#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/status_line.h"
#include "runtime/test_support/test_build.h"
#include "series/series_classes.h"
#include "vst/vst_tables.h"
#include "vst/vst_transform.h"

namespace {

std::vector<double> step_times(const std::string& console) {
    std::vector<double> t;
    for (size_t at = console.find("Time:"); at != std::string::npos; at = console.find("Time:", at + 5))
    {
        // The figure follows the label after blanks and a colour escape.
        size_t d = at + 5;
        while (d < console.size() && !(console[d] >= '0' && console[d] <= '9')) {
            if (console[d] == '\033') d = console.find('m', d);
            d++;
        }
        t.push_back(std::strtod(console.c_str() + d, nullptr));
    }
    return t;
}

void run(uint64_t digits, bool ramanujan, uint64_t threads) {
    const uint64_t p = (uint64_t(double(digits) * 0.8304820237218407) + 1) / 16 + 2;
    // The tables the program builds: the FFT set and the VST sets for products of this size.
    const uint64_t bits = (p + 100) * 128;
    char* buffer = static_cast<char*>(std::aligned_alloc(32, (twiddle_tables_bytes(bits) + 63) & ~uint64_t(63)));
    TwiddleTables tables{};
    build_twiddle_tables(tables, buffer, bits);
    StatusLine line(true);
    const DriverContext ctx{&tables, p, threads, &line, nullptr, nullptr};
    Series_Pi_Chudnovsky chud;
    Series_Pi_Ramanujan ram;
    BigFloat pi;
    std::string console;
    const auto t0 = std::chrono::steady_clock::now();
    try {
        Console::ScopedCapture capture;
        if (ramanujan)
            compute_pi_B(pi, ctx, ram, kRamanujanFormula, false);
        else
            compute_pi_B(pi, ctx, chud, kChudnovskyFormula, false);
        console = capture.text();
    } catch (const nm_exception& e) {
        std::printf("%12llu %-10s %3llu   (no product engine for this size: code %d)\n", (unsigned long long)digits,
                    ramanujan ? "Ramanujan" : "Chudnovsky", (unsigned long long)threads, e.code);
        std::free(buffer);
        return;
    }
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::vector<double> t = step_times(console);
    auto at = [&](size_t i) { return i < t.size() ? t[i] : 0.0; };
    std::printf("%12llu %-10s %3llu %10.3f %10.3f %10.3f %10.3f %10.3f\n", (unsigned long long)digits,
                ramanujan ? "Ramanujan" : "Chudnovsky", (unsigned long long)threads, at(0), at(1), at(2), at(3),
                total);
    free_words(pi);
    std::free(buffer);
}

}  // namespace

int main(int argc, char** argv) {
    const char* level = nb::test::use_fastest_build();
    register_fft_engines();
    register_vst_engines();
    std::vector<uint64_t> sizes;
    uint64_t threads = 8;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-t") == 0 && i + 1 < argc)
            threads = std::strtoull(argv[++i], nullptr, 10);
        else
            sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    }
    if (sizes.empty()) sizes = {10000, 100000, 1000000, 10000000};
    std::printf("Pi in memory, kernels %s (seconds; conversion to decimal is not included)\n", level);
    std::printf("%12s %-10s %3s %10s %10s %10s %10s %10s\n", "digits", "series", "thr", "series", "division",
                "invsqrt", "multiply", "total");
    for (uint64_t d : sizes)
        for (bool ramanujan : {false, true}) run(d, ramanujan, threads);
    return 0;
}
