# The folder graph and the helpers every module folder calls.
#
# cmake/layers.txt declares the folders, lowest layer first, each with the folders its production code uses
# and, after a "|", those its tests add. The top-level CMakeLists adds every declared folder that exists, in
# that order.
#
# nb_module(NAME): the folder's *.cpp become the static library nb_NAME, compiled once at the x86-64
#   baseline and linked with the modules its line's production column in layers.txt names (through a folder
#   that does not exist yet, with what that one names). Its test/*_test.cpp are its tests and its
#   test/support/*.cpp their support (cmake/NumbrookBuilds.cmake makes them into a test program and a
#   library, linked with both columns).
# nb_module_kernels(NAME [LEVELS set...]): the folder's kernels/*.cpp, compiled once per listed kernel set
#   (default: every set) inside namespace nb::k_<set> with that set's instruction-set flags.
# nb_kernel_file_levels(NAME FILE LEVELS set...): one kernel file compiled at fewer sets than its module.
# nb_compose(TARGET MODULES module... SETS set...): links an executable with the modules (and everything
#   they use) and, for each set, the kernels of those modules compiled at that set and that set's kernel
#   table (app/entry/kernel_table.cpp), whose entries for the other modules stay null.
# nb_build_program(TARGET BUILD build KERNELS set NAME file-name [DIR folder]): a computation program: the
#   build's values (app/entry/build_select.cpp) with one kernel set and every module.

# ---- Kernel sets and builds -------------------------------------------------------------------------------
# Six kernel sets: one per build, and "xopemu", the XOP build's kernels over a portable stand-in of its
# vector layer, so their logic runs on processors without XOP/FMA4.
set(NB_SETS sse3 sse41 avx xop avx2 xopemu)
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
# The five builds (runtime/build_values.h numbers them).
set(NB_BUILDS sse3 sse41 avx xop avx2)
set(NB_BUILD_ID_sse3 0)
set(NB_BUILD_ID_sse41 1)
set(NB_BUILD_ID_avx 2)
set(NB_BUILD_ID_xop 3)
set(NB_BUILD_ID_avx2 4)
set(NB_BUILD_NAME_sse3 "x64 SSE3 ~ Telvara")
set(NB_BUILD_NAME_sse41 "x64 SSE4.1 ~ Orvane")
set(NB_BUILD_NAME_avx "x64 AVX ~ Marisk")
set(NB_BUILD_NAME_xop "x64 XOP ~ Dovrel")
set(NB_BUILD_NAME_avx2 "x64 AVX2 ~ Zephro")

# ---- The graph --------------------------------------------------------------------------------------------
# Per folder: NB_USES_<f>, what its production code uses directly, and NB_BELOW_<f> with everything those use;
# NB_TUSES_<f>, what its tests add, and NB_TBELOW_<f>, everything its tests may use: both columns and what
# the tests of those folders may use (their test support comes with them).
set(NB_LAYERS "")
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/layers.txt _nb_lines)
foreach(_line IN LISTS _nb_lines)
  string(REGEX REPLACE "#.*" "" _line "${_line}")
  string(STRIP "${_line}" _line)
  if(_line STREQUAL "")
    continue()
  endif()
  set(_test_words "")
  if(_line MATCHES "\\|")
    string(REGEX REPLACE "^[^|]*\\|" "" _test_words "${_line}")
    string(REGEX REPLACE "\\|.*$" "" _line "${_line}")
    string(STRIP "${_test_words}" _test_words)
    string(STRIP "${_line}" _line)
  endif()
  string(REGEX REPLACE "[ \t]+" ";" _words "${_line}")
  string(REGEX REPLACE "[ \t]+" ";" _test_words "${_test_words}")
  list(POP_FRONT _words _name)
  set(_below "")
  set(_tbelow "")
  foreach(_d IN LISTS _words _test_words)
    if(NOT _d IN_LIST NB_LAYERS)
      message(FATAL_ERROR "cmake/layers.txt: ${_name} uses ${_d}, which is not declared above it")
    endif()
    list(APPEND _tbelow ${_d} ${NB_TBELOW_${_d}})
  endforeach()
  foreach(_d IN LISTS _words)
    list(APPEND _below ${_d} ${NB_BELOW_${_d}})
  endforeach()
  list(REMOVE_DUPLICATES _below)
  list(REMOVE_DUPLICATES _tbelow)
  set(NB_USES_${_name} ${_words})
  set(NB_BELOW_${_name} ${_below})
  set(NB_TUSES_${_name} ${_test_words})
  set(NB_TBELOW_${_name} ${_tbelow})
  list(APPEND NB_LAYERS ${_name})
endforeach()

function(nb_folder_present out name)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${name}/CMakeLists.txt)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The libraries a module links directly: the present folders its line names, and for an absent one what
# that one names.
function(nb_linked_modules out name)
  set(r "")
  foreach(d IN LISTS NB_USES_${name})
    nb_folder_present(present ${d})
    if(present)
      list(APPEND r nb_${d})
    else()
      nb_linked_modules(sub ${d})
      list(APPEND r ${sub})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES r)
  set(${out} ${r} PARENT_SCOPE)
endfunction()

set_property(GLOBAL PROPERTY NB_MODULES "")
set_property(GLOBAL PROPERTY NB_KERNEL_MODULES "")
set_property(GLOBAL PROPERTY NB_COMPOSITIONS "")

function(nb_module name)
  if(NOT name IN_LIST NB_LAYERS)
    message(FATAL_ERROR "nb_module(${name}): declare the folder in cmake/layers.txt")
  endif()
  # DEPS are accepted for older module files, but only as far as the graph allows them.
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  foreach(d IN LISTS M_DEPS)
    string(REGEX REPLACE "^nb_" "" d "${d}")
    if(NOT d IN_LIST NB_BELOW_${name})
      message(FATAL_ERROR "nb_module(${name}): cmake/layers.txt does not let ${name} use ${d}")
    endif()
  endforeach()
  nb_linked_modules(deps ${name})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(nb_${name} STATIC ${srcs})
    target_include_directories(nb_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(nb_${name} PUBLIC ${deps} Threads::Threads)
  else()
    add_library(nb_${name} INTERFACE)
    target_include_directories(nb_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(nb_${name} INTERFACE ${deps} Threads::Threads)
  endif()
  set_property(GLOBAL APPEND PROPERTY NB_MODULES ${name})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/support/*.cpp)
  set_property(GLOBAL PROPERTY NB_TESTS_${name} ${tests})
  set_property(GLOBAL PROPERTY NB_TEST_SUPPORT_${name} ${support})
endfunction()

# Ends the configuration at a level that is not a kernel set (a typo would build no kernel at all).
function(nb_check_kernel_levels caller)
  foreach(s IN LISTS ARGN)
    if(NOT s IN_LIST NB_SETS)
      message(FATAL_ERROR "${caller}: unknown kernel set ${s} (${NB_SETS})")
    endif()
  endforeach()
endfunction()

function(nb_module_kernels name)
  cmake_parse_arguments(K "" "" "LEVELS" ${ARGN})
  if(NOT K_LEVELS)
    set(K_LEVELS ${NB_SETS})
  endif()
  nb_check_kernel_levels("nb_module_kernels(${name})" ${K_LEVELS})
  file(GLOB ksrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kernels/*.cpp)
  set_property(GLOBAL APPEND PROPERTY NB_KERNEL_MODULES ${name})
  set_property(GLOBAL PROPERTY NB_KERNEL_FILES_${name} ${ksrcs})
  foreach(f IN LISTS ksrcs)
    set_property(GLOBAL PROPERTY NB_KERNEL_LEVELS_${f} ${K_LEVELS})
  endforeach()
endfunction()

function(nb_kernel_file_levels name file)
  cmake_parse_arguments(K "" "" "LEVELS" ${ARGN})
  nb_check_kernel_levels("nb_kernel_file_levels(${name} ${file})" ${K_LEVELS})
  set(path ${CMAKE_CURRENT_SOURCE_DIR}/kernels/${file})
  get_property(files GLOBAL PROPERTY NB_KERNEL_FILES_${name})
  if(NOT path IN_LIST files)
    message(FATAL_ERROR "nb_kernel_file_levels(${name}): no kernels/${file}; call nb_module_kernels first")
  endif()
  set_property(GLOBAL PROPERTY NB_KERNEL_LEVELS_${path} ${K_LEVELS})
endfunction()

function(nb_compose target)
  cmake_parse_arguments(C "" "" "MODULES;SETS" ${ARGN})
  string(JOIN "," mods ${C_MODULES})
  string(JOIN "," sets ${C_SETS})
  set_property(GLOBAL APPEND PROPERTY NB_COMPOSITIONS "${target}|${mods}|${sets}")
endfunction()

function(nb_build_program target)
  cmake_parse_arguments(P "" "BUILD;KERNELS;NAME;DIR" "" ${ARGN})
  if(NOT P_DIR)
    set(P_DIR ${NB_BIN_DIR})
  endif()
  add_executable(${target} ${PROJECT_SOURCE_DIR}/app/entry/build_select.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE NB_BUILD_ID=${NB_BUILD_ID_${P_BUILD}} NB_KERNEL_NS=k_${P_KERNELS})
  target_link_libraries(${target} PRIVATE Threads::Threads)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME "${P_NAME}" SUFFIX ".out" RUNTIME_OUTPUT_DIRECTORY ${P_DIR})
  nb_compose(${target} MODULES app SETS ${P_KERNELS})
endfunction()
