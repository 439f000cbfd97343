# What is composed once every module is known: the kernel objects, the five programs, the test programs and
# every composition (nb_compose) asked for in any folder.
#
# Shared code is compiled once (module libraries). Per build only two things are compiled again:
#   - app/entry/build_select.cpp at the baseline ISA (it names the build; no instruction above the baseline
#     may run before the start-up feature check), and
#   - the kernels of each set the build uses, with the set's instruction-set flags, inside the namespace
#     nb::NB_KERNEL_NS so several sets' kernels can live in one test binary.

# Kernel objects: one object library per module and set, holding the module's kernel files listed for it.
get_property(kmodules GLOBAL PROPERTY NB_KERNEL_MODULES)
foreach(m IN LISTS kmodules)
  get_property(files GLOBAL PROPERTY NB_KERNEL_FILES_${m})
  set(NB_KSETS_${m} "")
  foreach(s IN LISTS NB_SETS)
    set(at "")
    foreach(f IN LISTS files)
      get_property(levels GLOBAL PROPERTY NB_KERNEL_LEVELS_${f})
      if(s IN_LIST levels)
        list(APPEND at ${f})
      endif()
    endforeach()
    if(at)
      # Built only for the compositions that use it (xopemu, for one, only by tests and benchmarks).
      add_library(nb_${m}_k_${s} OBJECT EXCLUDE_FROM_ALL ${at})
      target_include_directories(nb_${m}_k_${s} PRIVATE ${PROJECT_SOURCE_DIR})
      target_compile_options(nb_${m}_k_${s} PRIVATE ${NB_FLAGS_${s}})
      target_compile_definitions(nb_${m}_k_${s} PRIVATE ${NB_LEVEL_${s}}=1 NB_KERNEL_NS=k_${s})
      list(APPEND NB_KSETS_${m} ${s})
    endif()
  endforeach()
endforeach()

# The five builds of the computation program: only the build values and the kernel set differ.
set(NB_ALL_BUILD_TARGETS "")
foreach(b IN LISTS NB_BUILDS)
  nb_build_program(numbrook_build_${b} BUILD ${b} KERNELS ${b} NAME "${NB_BUILD_NAME_${b}}")
  list(APPEND NB_ALL_BUILD_TARGETS numbrook_build_${b})
endforeach()
add_custom_target(numbrook_all_builds ALL DEPENDS ${NB_ALL_BUILD_TARGETS} numbrook)

# Test code (the test programs' own files and the test support) compiles for a quick build: -O1, since the
# code under test is the module libraries', compiled as the programs compile it; and GoogleTest's header,
# about 2 s of every test file, parsed once into a precompiled header that every test program reuses. Not
# under ccache, which would not cache the files that use it: there the cache saves more.
set(NB_TEST_PCH OFF)
if(NB_TESTS AND NOT CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(NB_TEST_PCH ON)
endif()
function(nb_test_code target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
  if(NB_TEST_PCH)
    # With the header precompiled, g++ 12 reports false bounds warnings inside libstdc++'s string copies
    # (the -Wrestrict false positive of CMakeLists.txt, in other guises). Builds without the precompiled
    # header (ccache) still check the test code with them.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow)
    endif()
    if(target STREQUAL "nb_test_support")
      target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
    else()
      target_precompile_headers(${target} REUSE_FROM nb_test_support)
    endif()
  endif()
endfunction()
if(TARGET nb_test_support)
  nb_test_code(nb_test_support)
endif()

# Test programs: one per module, test_<module>, from its test/*_test.cpp and test/support/*.cpp, linked with
# the module (and what it uses), every kernel set and the test support. ctest -L <module> runs its tests.
get_property(modules GLOBAL PROPERTY NB_MODULES)
set(unit_tests "")
foreach(module IN LISTS modules)
  if(NOT NB_TESTS)
    break()
  endif()
  get_property(tests GLOBAL PROPERTY NB_TESTS_${module})
  get_property(support GLOBAL PROPERTY NB_TEST_SUPPORT_${module})
  if(NOT tests)
    continue()
  endif()
  set(exe test_${module})
  add_executable(${exe} ${tests} ${support})
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${exe} PRIVATE nb_test_support GTest::gtest GTest::gtest_main Threads::Threads)
  nb_test_code(${exe})
  nb_compose(${exe} MODULES ${module} SETS ${NB_SETS})
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${module})
  list(APPEND unit_tests ${exe})
endforeach()
# Every test program (the sanitizer run builds only these).
add_custom_target(nb_unit_tests DEPENDS ${unit_tests})

# Every composition: its modules, and per set the kernels of those modules and the set's table.
function(nb_closure out)
  set(r "")
  foreach(m IN LISTS ARGN)
    list(APPEND r ${m} ${NB_BELOW_${m}})
  endforeach()
  list(REMOVE_DUPLICATES r)
  set(${out} ${r} PARENT_SCOPE)
endfunction()

get_property(compositions GLOBAL PROPERTY NB_COMPOSITIONS)
foreach(c IN LISTS compositions)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 target)
  list(GET parts 1 mods)
  list(GET parts 2 sets)
  string(REPLACE "," ";" mods "${mods}")
  string(REPLACE "," ";" sets "${sets}")
  foreach(m IN LISTS mods)
    target_link_libraries(${target} PRIVATE nb_${m})
  endforeach()
  nb_closure(closure ${mods})
  foreach(s IN LISTS sets)
    set(kmods "")
    foreach(m IN LISTS kmodules)
      if(m IN_LIST closure AND s IN_LIST NB_KSETS_${m})
        list(APPEND kmods ${m})
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:nb_${m}_k_${s}>)
      endif()
    endforeach()
    # One table object per set and module list, shared by the compositions that have the same.
    string(JOIN "_" key ${s} ${kmods})
    if(NOT TARGET nb_ktable_${key})
      add_library(nb_ktable_${key} OBJECT EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/app/entry/kernel_table.cpp)
      target_include_directories(nb_ktable_${key} PRIVATE ${PROJECT_SOURCE_DIR})
      set(defs NB_KERNEL_NS=k_${s})
      foreach(m IN LISTS kmods)
        list(APPEND defs NB_KSET_${m}=1)
      endforeach()
      target_compile_definitions(nb_ktable_${key} PRIVATE ${defs})
    endif()
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:nb_ktable_${key}>)
  endforeach()
endforeach()

# What cmake/check_layers.sh reads to find the link references between folders: per module, its library
# and its kernel objects.
set(map "")
foreach(m IN LISTS modules)
  get_target_property(type nb_${m} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    string(APPEND map "${m} $<TARGET_FILE:nb_${m}>\n")
  endif()
  foreach(s IN LISTS NB_KSETS_${m})
    string(APPEND map "${m} $<JOIN:$<TARGET_OBJECTS:nb_${m}_k_${s}>, >\n")
  endforeach()
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/module_files.txt CONTENT "${map}")
if(NB_TESTS)
  add_test(NAME module_graph
           COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/check_layers.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/module_files.txt)
  set_tests_properties(module_graph PROPERTIES LABELS graph)
endif()
