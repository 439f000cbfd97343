# Helpers shared by every module folder.
#
# nb_module(NAME [DEPS ...]): a static library of the folder's *.cpp files (compiled once, baseline ISA),
#   and one GoogleTest executable per test/*_test.cpp, linked with the library and the test build values.
# nb_module_kernels(NAME): registers the folder's kernels/*.cpp for per-build compilation; each build
#   compiles them with its instruction-set flags (see NumbrookBuilds.cmake).

set_property(GLOBAL PROPERTY NB_KERNEL_SOURCES "")
set_property(GLOBAL PROPERTY NB_MODULE_LIBS "")

function(nb_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(nb_${name} STATIC ${srcs})
  else()
    add_library(nb_${name} INTERFACE)
  endif()
  get_target_property(kind nb_${name} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(nb_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(nb_${name} INTERFACE ${M_DEPS} Threads::Threads)
  else()
    target_include_directories(nb_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(nb_${name} PUBLIC ${M_DEPS} Threads::Threads)
    set_property(GLOBAL APPEND PROPERTY NB_MODULE_LIBS nb_${name})
  endif()
  nb_module_tests(${name} nb_${name})
endfunction()

# One test executable per file, so a broken test file never hides the others.
function(nb_module_tests name lib)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/support/*.cpp)
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    set(exe test_${name}_${base})
    add_executable(${exe} ${t} ${support})
    target_link_libraries(${exe} PRIVATE ${lib} nb_test_support GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS ${name})
  endforeach()
endfunction()

function(nb_module_kernels name)
  file(GLOB ksrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kernels/*.cpp)
  set_property(GLOBAL APPEND PROPERTY NB_KERNEL_SOURCES ${ksrcs})
endfunction()
