# Helpers shared by every module folder.
#
# nb_module(NAME [DEPS ...]): a static library of the folder's *.cpp files (compiled once, baseline ISA).
#   Each test/*_test.cpp becomes its own GoogleTest executable (test_<module>_<file>), linked with every
#   module library, every kernel set and the test support; test/support/*.cpp are added to each of them.
#   The executables are made in NumbrookBuilds.cmake, once every module and kernel is known.
# nb_module_kernels(NAME): registers the folder's kernels/*.cpp for per-build compilation; each build
#   compiles them with its instruction-set flags inside namespace nb::NB_KERNEL_NS.

set_property(GLOBAL PROPERTY NB_KERNEL_SOURCES "")
set_property(GLOBAL PROPERTY NB_MODULE_LIBS "")
set_property(GLOBAL PROPERTY NB_TESTS "")

function(nb_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(nb_${name} STATIC ${srcs})
    target_include_directories(nb_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(nb_${name} PUBLIC ${M_DEPS} Threads::Threads)
    set_property(GLOBAL APPEND PROPERTY NB_MODULE_LIBS nb_${name})
  else()
    add_library(nb_${name} INTERFACE)
    target_include_directories(nb_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(nb_${name} INTERFACE ${M_DEPS} Threads::Threads)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/support/*.cpp)
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    set_property(GLOBAL APPEND PROPERTY NB_TESTS "${name}|${base}|${t}|${support}")
  endforeach()
endfunction()

function(nb_module_kernels name)
  file(GLOB ksrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kernels/*.cpp)
  set_property(GLOBAL APPEND PROPERTY NB_KERNEL_SOURCES ${ksrcs})
endfunction()
