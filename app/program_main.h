#pragma once

// The whole computation chain (settings, constant registry, transform tables, output stage) is in the
// tree; until it is, the entry only runs its start-up check and says so.
#if __has_include("vst/vst_tables.h") && __has_include("constants/constant.h") && \
    __has_include("radix/output_stage.h")
#define NB_COMPUTE_CHAIN 1
#else
#define NB_COMPUTE_CHAIN 0
#endif

namespace nb {

// The computation program's entry: start-up order, command dispatch, exit status.
int program_main(int argc, char** argv);

}  // namespace nb
