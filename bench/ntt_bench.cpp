// Prints the time of one forward transform and one square-and-inverse (the pair a squaring costs) of 2^20
// and 2^24 points, for each prime of the odd-1 set, on one thread and on N threads, in the four-lane form
// of the AVX2 build, the two-lane form of the AVX build and the scalar form of the SSE builds (those this
// processor runs). Every result is checked first: the output evaluated at 1 and at a random root of unity
// must be N times the square of the input's value there.
//
//   bench_ntt_bench [threads (default: all)] [largest log2 points (default 24)] [repeats (default 5)] [form]
// (form: avx2, avx or scalar for one form only)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "ntt/ntt64_plan.h"
#include "ntt/ntt64_transform.h"
#include "runtime/kernel_table.h"
#include "runtime/test_support/test_build.h"

namespace {

using u128 = unsigned __int128;
uint64_t mulmod(uint64_t a, uint64_t b, uint64_t p) { return uint64_t(u128(a) * b % p); }
uint64_t powmod(uint64_t b, uint64_t e, uint64_t p) {
    uint64_t r = 1;
    for (; e; e >>= 1, b = mulmod(b, b, p))
        if (e & 1) r = mulmod(r, b, p);
    return r;
}

struct Form {
    const char* key;
    const char* name;
    const nb::KernelTable& (*table)();
    bool runs;
};

struct Aligned {
    uint64_t* p;
    explicit Aligned(uint64_t words) : p(static_cast<uint64_t*>(std::aligned_alloc(64, (words * 8 + 63) / 64 * 64))) {}
    ~Aligned() { std::free(p); }
};

// sum over i of v(i)·r^i mod p.
template <typename F>
uint64_t evaluate(uint64_t n, uint64_t r, uint64_t p, F&& v) {
    uint64_t sum = 0, t = 1;
    for (uint64_t i = 0; i < n; ++i, t = mulmod(t, r, p)) sum = uint64_t((u128(sum) + mulmod(v(i) % p, t, p)) % p);
    return sum;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t threads = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : std::thread::hardware_concurrency();
    const int largest = argc > 2 ? std::atoi(argv[2]) : 24;
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
    const char* only = argc > 4 ? argv[4] : nullptr;
    const bool avx = nb::test::runs_here(nb::k_avx::kernel_table());
    const bool avx2 = nb::test::runs_here(nb::k_avx2::kernel_table());
    const Form forms[] = {{"avx2", "i64v2_AVX2 (4 lanes)", nb::k_avx2::kernel_table, avx2},
                          {"avx", "i64v1_SSE42 (2 lanes)", nb::k_avx::kernel_table, avx},
                          {"scalar", "i64v0_x64 (scalar)", nb::k_sse3::kernel_table, true}};
    std::printf("Integer NTT: one forward transform + one square-and-inverse per prime (odd-1 set), median of %d\n",
                repeats);
    std::printf("%-22s %7s %20s %12s %12s %9s\n", "form", "points", "prime", "1 thread", "threads", "scaling");
    std::mt19937_64 rng(20260311);
    for (int log_n : {20, 24}) {
        if (log_n > largest) continue;
        for (const Form& f : forms) {
            if (!f.runs || (only && std::strcmp(only, f.key) != 0)) continue;
            nb::test::set_kernels(f.table());
            const uint64_t shift = ntt64_block_shift(1), rows = uint64_t(log_n) - shift, n = uint64_t(1) << log_n;
            ntt64_plan_t plan;
            plan.init(ntt64_set1, rows);
            Aligned shared(ntt64_shared_words(plan)), work(ntt64_work_words(plan)), input(n);
            const uint64_t W = plan.lanes, bp = plan.block_points;
            for (uint64_t k = 0; k < plan.count; ++k) {
                TableHolder holder;  // one prime's record and tables at a time (2^24 points: 512 MiB of tables)
                alloc_ntt64_prime_with_kernels(holder, ntt64_set1, k, rows);
                const ntt64_prime_t& rec = *static_cast<const ntt64_prime_t*>(holder.block);
                const uint64_t p = rec.prime;
                auto at = [&](uint64_t i) {
                    return (i / bp * plan.shared_stride + k * plan.shared_vectors) * W + i % bp;
                };
                for (uint64_t i = 0; i < n; ++i) input.p[i] = rng() % p;
                auto run = [&](uint64_t t) {
                    for (uint64_t i = 0; i < n; ++i) shared.p[at(i)] = input.p[i];
                    const auto t0 = std::chrono::steady_clock::now();
                    ntt64_forward(plan, rec, k, work.p, shared.p, t);
                    ntt64_square_back(plan, rec, k, work.p, shared.p, t);
                    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                };
                run(threads);
                // Z(r) = N·X(r)² at r = 1 and at a random N-th root of unity.
                for (uint64_t r : {uint64_t(1), powmod(rec.roots_fwd[log_n].value, rng() % n, p)}) {
                    const uint64_t x = evaluate(n, r, p, [&](uint64_t i) { return input.p[i]; });
                    const uint64_t z = evaluate(n, r, p, [&](uint64_t i) { return shared.p[at(i)]; });
                    if (z != mulmod(n % p, mulmod(x, x, p), p)) {
                        std::printf("WRONG RESULT: %s, 2^%d points, prime %#llx\n", f.name, log_n,
                                    (unsigned long long)p);
                        return 1;
                    }
                }
                std::vector<double> one, many;
                for (int r = 0; r < repeats; ++r) one.push_back(run(1)), many.push_back(run(threads));
                std::printf("%-22s %5s%d %#20llx %9.2f ms %9.2f ms %8.2fx   (%llu threads)\n", f.name, "2^", log_n,
                            (unsigned long long)p, 1e3 * median(one), 1e3 * median(many), median(one) / median(many),
                            (unsigned long long)threads);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
