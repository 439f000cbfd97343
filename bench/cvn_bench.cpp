// Digit conversion kernels: digits per second of the scalar forms next to each level's vector forms this
// processor runs, over one buffer of 1.9 million digits (kept in cache-sized repeats).
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "radix/digit_kernels.h"
#include "radix/kernels/cvn_kernel_set.h"
#include "runtime/kernel_table.h"
#include "runtime/test_support/test_build.h"

namespace {

// Each word holds 19 decimal digits, so one pass covers 1.9 million digits.
constexpr uint64_t kWords = 100000;
constexpr uint64_t kDigits = 19 * kWords;
constexpr int kRepeats = 20;

// Runs f once untimed, then divides the digits of all 20 repeats by their total time: 38 million
// digits in 0.02 s give 1.9 billion per second.
template <class F>
double digits_per_second(F f) {
    f();  // warm-up
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < kRepeats; r++) f();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return double(kDigits) * kRepeats / s;
}

// Filled by position in main. The types of cdi and unpack are identical, as a swap of those two
// would still compile, so keep the initialisers in this field order.
struct Forms {
    const char* name;
    void (*cdi)(char*, const uint64_t*, uint64_t);
    void (*pack)(uint64_t*, const char*, uint64_t);
    void (*unpack)(char*, const uint64_t*, uint64_t);
    void (*to_str)(char*, uint64_t);
    bool (*to_raw)(char*, uint64_t);
};

volatile bool g_sink;

void measure(const Forms& f, const std::vector<uint64_t>& words, std::vector<char>& buf) {
    const double cdi = digits_per_second([&] { f.cdi(buf.data(), words.data(), kWords); });
    // to_raw undoes to_str, so each repeat starts from raw digits again. The figure counts the
    // digits once although both conversions run.
    const double str = digits_per_second([&] { f.to_str(buf.data(), kDigits); f.to_raw(buf.data(), kDigits); });
    std::vector<uint64_t> packed(kWords);
    // Refills the buffer with raw digits for pack, whose output in packed is then the input of
    // unpack; the order of these steps matters.
    f.cdi(buf.data(), words.data(), kWords);
    const double pack = digits_per_second([&] { f.pack(packed.data(), buf.data(), kWords); });
    const double unpack = digits_per_second([&] { f.unpack(buf.data(), packed.data(), kWords); });
    // The volatile store makes the compiler keep this use of the returned flag.
    g_sink = f.to_raw(buf.data(), 0);
    std::printf("%-7s M digits/s: cdi_to_raw_dec %6.0f  raw_to_str + str_to_raw %6.0f  raw_to_u64 %6.0f  u64_to_raw %6.0f\n",
                f.name, cdi / 1e6, str / 1e6, pack / 1e6, unpack / 1e6);
}

}  // namespace

int main() {
    // A fixed seed gives every run and every level the same words.
    std::mt19937_64 rng(1);
    std::vector<uint64_t> words(kWords);
    // Keeps each word below 10^19, the most that 19 digits can express.
    for (auto& w : words) w = rng() % 10000000000000000000ull;
    std::vector<char> buf(kDigits);
    measure({"scalar", CVN_cdi_to_raw_dec, CVN_raw_to_u64_dec, CVN_u64_to_raw_dec, CVN_raw_to_str_dec, CVN_str_to_raw_dec}, words, buf);
    for (const nb::test::KernelLevel& l : nb::test::levels_with(&nb::KernelTable::cvn)) {
        // Kernels of a level this processor lacks would stop the program with an illegal
        // instruction.
        if (!l.runs()) continue;
        const CvnKernelSet& k = *l.table().cvn;
        measure({l.name, k.cdi_to_raw_dec, k.raw_to_u64_dec, k.u64_to_raw_dec, k.raw_to_str_dec, k.str_to_raw_dec}, words, buf);
    }
    return 0;
}
