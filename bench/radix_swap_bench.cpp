// The swap-mode radix conversion and its verification next to the in-memory ones, on the same random value.
//
//   bench_radix_swap_bench <folder> [digits = 1e8] [budget MiB = 64] [threads = all] [rounds = 3]
//
// x has as many fraction words as the digits need; the in-memory conversion (CBR_convert_B) and verification
// (CBR_verify_B) get all the memory they ask for; the swap-mode ones (CBR_convert_S, CBR_verify_S) run on a
// swap space of one path (<folder>/swap, direct I/O, 64 MiB I/O buffer) with `budget` MiB of working memory
// (raised to the least the plan accepts when that is more). The rounds alternate in memory and swap mode and
// the medians are printed at the end. Each round checks that both conversions give the same radix words and
// that each verification hash agrees with them within one unit.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/metered_swap.h"
#include "bench/bench_support.h"
#include "bignum/convolution.h"
#include "fft/fft_transform.h"
#include "hnt/hnt_transform.h"
#include "radix/cbr_convert.h"
#include "radix/cbr_convert_swap.h"
#include "radix/cbr_plan.h"
#include "radix/cbr_plan_swap.h"
#include "radix/cbr_verify.h"
#include "radix/cbr_verify_swap.h"
#include "runtime/console.h"
#include "runtime/hash.h"
#include "runtime/table_holder.h"
#include "runtime/test_support/test_build.h"
#include "storage/raid_descriptor.h"
#include "vst/vst_tables.h"
#include "vst/vst_transform.h"

namespace {

constexpr uint64_t kR = 10000000000000000000ull;

bool agree(uint64_t a, uint64_t b) { return a == b || m61_sub(a, b) == 1 || m61_sub(b, a) == 1; }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [digits] [budget MiB] [threads] [rounds]\n", argv[0]);
        return 1;
    }
    const std::string root = argv[1];
    const uint64_t digits = argc > 2 ? uint64_t(std::atof(argv[2])) : 100000000ull;
    const uint64_t budget = (argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 64) << 20;
    const uint64_t threads =
        argc > 4 ? std::strtoull(argv[4], nullptr, 10) : std::max(1u, std::thread::hardware_concurrency());
    const int rounds = argc > 5 ? std::atoi(argv[5]) : 3;
    std::printf("kernels %s\n", nb::test::use_fastest_build());
    register_fft_engines();
    register_hnt_engines();
    register_vst_engines();
    Console::ScopedCapture quiet;  // the conversions' own console lines

    const uint64_t m = digits / 19 + 3, words = uint64_t(double(m) * 0.9862) + 8;
    std::vector<uint64_t> x(words);
    std::mt19937_64 rng(1);
    for (auto& w : x) w = rng();
    TableHolder holder;
    TwiddleTables tables{};
    allocate_twiddle_tables(tables, holder, (m + 64) * 64 * 4);

    RaidDescriptor raid;
    if (!one_path_swap(raid, root + "/swap")) return 1;
    MeteredSwap swap(raid);
    auto X = swap.create_file(8 * words, L"nbr_x.sf");
    X->write(0, 8 * words, x.data());
    auto out = swap.create_file(8 * m, L"nbr_R.sf");

    uint64_t need = 0, swap_need = 0;
    CBR_convert_bytes_S(kR, m, budget, swap.minIO_logical, threads, &need, &swap_need);
    uint64_t memory = std::max(budget, need), index = 0, verify_need = 0, operand = 0;
    for (;;) {
        CBR_verify_sizes_S(kR, m, memory, swap.minIO_logical, threads, &index, &verify_need, &operand);
        if (verify_need <= memory) break;
        memory = verify_need;
    }
    auto plan = std::make_unique<CBRv2_swap_ap_t>();
    CBR_plan_init_S(plan.get(), nullptr, kR, m, memory - cbr_swap_fixed_bytes(), swap.minIO_logical, threads);
    const uint64_t mem_convert = CBR_convert_bytes_B(kR, m, threads), mem_verify = CBR_verify_bytes_B(kR, m, threads);
    std::printf("%llu digits (%llu radix words, x %llu words), %llu threads\n", (unsigned long long)digits,
                (unsigned long long)m, (unsigned long long)words, (unsigned long long)threads);
    std::printf("in memory: convert workspace %.1f MiB, verify workspace %.1f MiB\n", double(mem_convert) / 1048576,
                double(mem_verify) / 1048576);
    std::printf("swap mode: budget %.1f MiB (conversion needs %.1f, verification %.1f), %d of %d levels in memory, "
                "swap estimate %.1f MiB\n",
                double(memory) / 1048576, double(need) / 1048576, double(verify_need) / 1048576, plan->mem_levels,
                plan->total_levels, double(swap_need) / 1048576);

    std::vector<double> mc, mv, sc, sv;
    for (int r = 0; r < rounds; r++) {
        std::vector<uint64_t> q(m), in(x);
        uint64_t Bm = 0, Bs = 0;
        {
            Block ws(mem_convert);
            auto t0 = std::chrono::steady_clock::now();
            const int rc = CBR_convert_B(&tables, kR, q.data() + m, m, nullptr, in.data() + words, words, ws.p,
                                         threads, nullptr);
            mc.push_back(seconds_since(t0));
            Block vw(mem_verify);
            t0 = std::chrono::steady_clock::now();
            const int rv = CBR_verify_B(&tables, kR, m, x.data() + words, words, &Bm, vw.p, threads, nullptr);
            mv.push_back(seconds_since(t0));
            if (rc != 0 || rv != 0) std::printf("in memory: results %d %d\n", rc, rv);
        }
        Block W(memory);
        swap.read_bytes = swap.written_bytes = 0;
        auto t0 = std::chrono::steady_clock::now();
        const int rc = CBR_convert_S(&swap, &tables, kR, out.get(), 8 * m, m, nullptr, X.get(), 8 * words, words, W.p,
                                     memory, threads, nullptr);
        sc.push_back(seconds_since(t0));
        const uint64_t cr = swap.read_bytes, cw = swap.written_bytes;
        swap.read_bytes = swap.written_bytes = 0;
        t0 = std::chrono::steady_clock::now();
        const int rv = CBR_verify_S(&swap, &tables, kR, m, X.get(), 8 * words, words, &Bs, W.p, memory, threads,
                                    nullptr);
        sv.push_back(seconds_since(t0));
        const uint64_t vr = swap.read_bytes, vwr = swap.written_bytes;
        std::vector<uint64_t> s(m);
        out->read(0, 8 * m, s.data());
        uint64_t R = 0;
        m61_hash_u64_radix(&R, kR, q.data(), m, 0);
        std::printf("round %d  in memory: convert %7.2f s  verify %7.2f s | swap: convert %7.2f s (disk %.0f MB read, "
                    "%.0f MB written)  verify %7.2f s (disk %.0f MB read, %.0f MB written) | results %d %d, words %s, "
                    "hashes %s %s\n",
                    r, mc.back(), mv.back(), sc.back(), 1e-6 * double(cr), 1e-6 * double(cw), sv.back(),
                    1e-6 * double(vr), 1e-6 * double(vwr), rc, rv, s == q ? "equal" : "DIFFER",
                    agree(R, Bm) ? "ok" : "WRONG", agree(R, Bs) ? "ok" : "WRONG");
        std::fflush(stdout);
    }
    std::printf("median  in memory: convert %7.2f s  verify %7.2f s | swap: convert %7.2f s  verify %7.2f s | "
                "swap/memory: convert %.2f  convert+verify %.2f\n",
                median(mc), median(mv), median(sc), median(sv), median(sc) / median(mc),
                (median(sc) + median(sv)) / (median(mc) + median(mv)));
    return 0;
}
