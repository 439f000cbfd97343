# The five builds of the computation program.
#
# Shared code is compiled once (module libraries). Per build only two things are compiled again:
#   - app/entry/build_select.cpp at the baseline ISA (it names the build; no instruction above the baseline
#     may run before the start-up feature check), and
#   - every registered kernels/*.cpp with the build's instruction-set flags, inside the namespace
#     nb::NB_KERNEL_NS so several builds' kernels can live in one test binary.
# A sixth kernel set, "xopemu", compiles the XOP build's kernels over a portable stand-in of its vector
# layer so their logic is tested on processors without XOP/FMA4.

set(NB_BUILDS      sse3   sse41   avx   xop   avx2)
set(NB_BUILD_IDS   0      1       2     3     4)
set(NB_BUILD_NAMES "x64 SSE3 ~ Telvara" "x64 SSE4.1 ~ Orvane" "x64 AVX ~ Marisk" "x64 XOP ~ Dovrel" "x64 AVX2 ~ Zephro")
set(NB_FLAGS_sse3   -msse3)
set(NB_FLAGS_sse41  -msse3 -mssse3 -msse4.1)
set(NB_FLAGS_avx    -msse3 -mssse3 -msse4.1 -msse4.2 -mpopcnt -mavx)
set(NB_FLAGS_xop    -msse3 -mssse3 -msse4.1 -msse4.2 -mpopcnt -mavx -mabm -mfma4 -mxop)
set(NB_FLAGS_avx2   -msse3 -mssse3 -msse4.1 -msse4.2 -mpopcnt -mavx -mabm -mfma -mavx2 -mbmi -mbmi2)
set(NB_FLAGS_xopemu -msse3 -mssse3 -msse4.1 -msse4.2 -mpopcnt -mavx)
set(NB_LEVEL_sse3   NB_LEVEL_SSE3)
set(NB_LEVEL_sse41  NB_LEVEL_SSE41)
set(NB_LEVEL_avx    NB_LEVEL_AVX)
set(NB_LEVEL_xop    NB_LEVEL_XOP)
set(NB_LEVEL_avx2   NB_LEVEL_AVX2)
set(NB_LEVEL_xopemu NB_LEVEL_XOP_EMU)

get_property(NB_KERNELS GLOBAL PROPERTY NB_KERNEL_SOURCES)
get_property(NB_LIBS GLOBAL PROPERTY NB_MODULE_LIBS)

# Kernel object libraries, one per instruction-set level (plus the XOP stand-in).
foreach(k sse3 sse41 avx xop avx2 xopemu)
  add_library(nb_kernels_${k} OBJECT ${NB_KERNELS})
  target_include_directories(nb_kernels_${k} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(nb_kernels_${k} PRIVATE ${NB_FLAGS_${k}})
  target_compile_definitions(nb_kernels_${k} PRIVATE ${NB_LEVEL_${k}}=1 NB_KERNEL_NS=k_${k})
endforeach()

list(LENGTH NB_BUILDS nbuilds)
math(EXPR last "${nbuilds} - 1")
set(NB_ALL_BUILD_TARGETS "")
foreach(i RANGE ${last})
  list(GET NB_BUILDS ${i} tag)
  list(GET NB_BUILD_IDS ${i} id)
  list(GET NB_BUILD_NAMES ${i} bname)
  set(exe numbrook_build_${tag})
  add_executable(${exe} ${PROJECT_SOURCE_DIR}/app/entry/build_select.cpp $<TARGET_OBJECTS:nb_kernels_${tag}>)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${exe} PRIVATE NB_BUILD_ID=${id} NB_KERNEL_NS=k_${tag})
  # Modules call each other both ways (bignum <-> transforms): link them as one group.
  string(JOIN "," libs_csv ${NB_LIBS})
  target_link_libraries(${exe} PRIVATE "$<LINK_GROUP:RESCAN,${libs_csv}>" Threads::Threads)
  set_target_properties(${exe} PROPERTIES
    OUTPUT_NAME "${bname}"
    SUFFIX ".out"
    RUNTIME_OUTPUT_DIRECTORY ${NB_BIN_DIR})
  list(APPEND NB_ALL_BUILD_TARGETS ${exe})
endforeach()
add_custom_target(numbrook_all_builds ALL DEPENDS ${NB_ALL_BUILD_TARGETS} numbrook)

# Test-only: the XOP build's code over the portable stand-in of its kernels, so that its whole road runs
# on processors without XOP/FMA4. Outside Binaries/: not shipped, never chosen by the launcher.
add_executable(numbrook_build_xop_emulated ${PROJECT_SOURCE_DIR}/app/entry/build_select.cpp
               $<TARGET_OBJECTS:nb_kernels_xopemu>)
target_include_directories(numbrook_build_xop_emulated PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(numbrook_build_xop_emulated PRIVATE NB_BUILD_ID=3 NB_KERNEL_NS=k_xopemu)
target_link_libraries(numbrook_build_xop_emulated PRIVATE "$<LINK_GROUP:RESCAN,${libs_csv}>" Threads::Threads)
set_target_properties(numbrook_build_xop_emulated PROPERTIES
  OUTPUT_NAME "x64 XOP ~ Dovrel (emulated)" SUFFIX ".out" RUNTIME_OUTPUT_DIRECTORY ${NB_OUT_DIR}/Testing)

# Test executables: one per test file, linked with every module and every kernel set.
string(JOIN "," all_libs_csv ${NB_LIBS})
get_property(NB_TESTS GLOBAL PROPERTY NB_TESTS)
foreach(entry ${NB_TESTS})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 module)
  list(GET parts 1 base)
  list(GET parts 2 file)
  list(LENGTH parts nparts)
  set(support "")
  if(nparts GREATER 3)
    list(SUBLIST parts 3 -1 support)
  endif()
  set(exe test_${module}_${base})
  add_executable(${exe} ${file} ${support}
    $<TARGET_OBJECTS:nb_kernels_sse3> $<TARGET_OBJECTS:nb_kernels_sse41> $<TARGET_OBJECTS:nb_kernels_avx>
    $<TARGET_OBJECTS:nb_kernels_xop> $<TARGET_OBJECTS:nb_kernels_avx2> $<TARGET_OBJECTS:nb_kernels_xopemu>)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${exe} PRIVATE "$<LINK_GROUP:RESCAN,nb_test_support,${all_libs_csv}>"
                        GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${module})
endforeach()
