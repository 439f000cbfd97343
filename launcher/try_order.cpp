/*
 * Picks the x64 build to start by trying candidates in a fixed order and launching the first whose
 * feature check passes. Each try function ties one check to one build name and reports a launch as
 * true, so the || chains in the two select functions stop there. When nothing fits, they print the
 * reasons and return false.
 */
#include "launcher/launcher.h"

namespace {

constexpr const char* kAvx2 = "x64 AVX2 ~ Zephro";
constexpr const char* kXop = "x64 XOP ~ Dovrel";
constexpr const char* kAvx = "x64 AVX ~ Marisk";
constexpr const char* kSse41 = "x64 SSE4.1 ~ Orvane";
constexpr const char* kSse3 = "x64 SSE3 ~ Telvara";

LaunchFunction g_launch = launch_build;

bool start_if(bool condition, const char* build_name) {
    if (!condition) return false;
    g_launch(build_name);
    return true;
}

}  // namespace

LaunchFunction set_launch_function(LaunchFunction fn) {
    const LaunchFunction previous = g_launch;
    // Null restores the default, so g_launch is never null and start_if can call it unchecked.
    g_launch = fn ? fn : launch_build;
    return previous;
}

bool try_x64_avx2(const cpu_features_t& f) { return start_if(can_run_x64_avx2(f), kAvx2); }
bool try_x64_xop(const cpu_features_t& f) { return start_if(can_run_x64_xop(f), kXop); }
bool try_x64_avx(const cpu_features_t& f) { return start_if(can_run_x64_avx(f), kAvx); }
bool try_x64_sse41_sse42(const cpu_features_t& f) { return start_if(can_run_x64_sse41(f) && f.SSE42, kSse41); }
bool try_x64_sse41(const cpu_features_t& f) { return start_if(can_run_x64_sse41(f), kSse41); }
bool try_x64_sse3(const cpu_features_t& f) { return start_if(can_run_x64_sse3(f), kSse3); }

// An AMD processor is never given the AVX or SSE4.1 build: its AVX machines run XOP or AVX2, and the
// SSE3 build serves the rest.
bool select_build_amd(const cpu_features_t& f) {
    if (try_x64_avx2(f) || try_x64_xop(f)) return true;
    // Comes before the SSE3 try because a launch returns at once and would skip the hint.
    warn_avx_disabled(f);
    if (try_x64_sse3(f)) return true;
    warn_32bit_os(f);
    warn_too_old(f);
    return false;
}

bool select_build_default(const cpu_features_t& f) {
    if (try_x64_avx2(f) || try_x64_avx(f)) return true;
    warn_avx_disabled(f);
    if (try_x64_sse41_sse42(f) || try_x64_sse41(f) || try_x64_sse3(f)) return true;
    // Reached only when no build was launched.
    warn_32bit_os(f);
    warn_too_old(f);
    return false;
}
