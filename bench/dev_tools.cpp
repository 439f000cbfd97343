// The developer tools that no command or menu of the program starts, run as the build this processor
// would run:
//   bench_dev_tools tables                       the in-memory convolution tables (32- and 64-bit words)
//   bench_dev_tools mul1                         schoolbook products per second, 2 to 100 words, 4 s each
//   bench_dev_tools vst-timing                   VST product times per length; asks for memory, threads
//                                                and seconds (answers on standard input)
//   bench_dev_tools gamma-plan <words> <k> [memory bytes] [threads]
//                                                partition plan of the Euler-Mascheroni C series of
//                                                parameter k at that precision (truncated-precision
//                                                partitions once one fits the memory; 0 = no bound)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fft/fft_transform.h"
#include "runtime/test_support/test_build.h"
#include "series/series_classes.h"
#include "series/series_plan.h"
#include "testers/dev_mul_bench.h"
#include "testers/dev_tables.h"
#include "vst/vst_transform.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: bench_dev_tools tables | mul1 | vst-timing | gamma-plan <words> <k> [memory] [threads]\n");
    return 2;
}

uint64_t arg_u64(int argc, char** argv, int i, uint64_t fallback) {
    return argc > i ? std::strtoull(argv[i], nullptr, 10) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    nb::test::use_fastest_build();
    register_fft_engines();
    register_vst_engines();
    const std::string tool = argv[1];
    if (tool == "tables") {
        show_conv_table_c32i();
        show_conv_table_c64i();
    } else if (tool == "mul1") {
        bench_mul1_all();
    } else if (tool == "vst-timing") {
        vst_mul_timing_tool();
    } else if (tool == "gamma-plan" && argc >= 4) {
        const Series_EulerGamma_BM_C series(int32_t(arg_u64(argc, argv, 3, 0)));
        print_eulergamma_param_table(plan_partitions_ASR(series, arg_u64(argc, argv, 2, 0), arg_u64(argc, argv, 4, 0),
                                                         arg_u64(argc, argv, 5, 1), 1.0));
    } else {
        return usage();
    }
    return 0;
}
