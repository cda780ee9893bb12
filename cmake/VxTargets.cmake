# Helpers shared by every folder's CMakeLists.txt.

# vx_library(<name> [SHARED|STATIC|OBJECT] PREFIX <include prefix> DIRS <dir>... EXCLUDE <regex>
#            LIBS <lib>... PRIVATE_LIBS <lib>...)
# Builds every .cpp under the given folders (recursively; less those whose path matches EXCLUDE)
# into one library. Its headers are
# included as "<prefix>/<path below the first folder>" ("storage/CompoundFile.h",
# "tavion/model/AObject.h"): the library's include root is a folder of the build tree that holds
# only a link named <prefix> to its first folder, so a library sees its own headers and those of
# the libraries it links, and nothing else. An include of a higher layer does not compile.
# Headers under an "internal" folder are the library's own (scripts/check-layers enforces it).
function(vx_library name)
  cmake_parse_arguments(A "SHARED;STATIC;OBJECT" "PREFIX;EXCLUDE" "DIRS;LIBS;PRIVATE_LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS A_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  if(A_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  if(NOT sources)
    message(STATUS "${name}: no sources yet, not built")
    return()
  endif()
  if(A_STATIC)
    add_library(${name} STATIC ${sources})
  elseif(A_OBJECT)
    add_library(${name} OBJECT ${sources})
  else()
    add_library(${name} SHARED ${sources})
  endif()
  if(NOT A_PREFIX)
    message(FATAL_ERROR "vx_library(${name}): PREFIX is required")
  endif()
  list(GET A_DIRS 0 first)
  vx_include_root(root ${name} ${A_PREFIX} ${first})
  target_include_directories(${name} PUBLIC ${root})
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
  if(A_PRIVATE_LIBS)
    target_link_libraries(${name} PRIVATE ${A_PRIVATE_LIBS})
  endif()
endfunction()

# vx_include_root(<out-var> <name> <prefix> <source dir>)
# Makes (once) the include root of a library: <build>/include/<name>/<prefix> links to the folder.
function(vx_include_root out name prefix dir)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  set(link ${root}/${prefix})
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${link})
    file(CREATE_LINK ${dir} ${link} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# vx_test(<name> DIRS <dir>... SOURCES <file>... EXCLUDE <regex> LIBS <lib>... SHARDS <n>)
# One GoogleTest program from every .cpp in the given test folders (less those whose path matches
# EXCLUDE) and the given sources, registered with ctest. Programs are named test_<path below tests/
# with _> (test_platform_storage, test_tavion_model); a second program in one folder adds a suffix
# (test_tavion_figures_dsc). Every program links the test support library (tests/support).
# Tests run with VX_SOURCE_DIR set in their environment (both folders are also compiled in as
# VX_SOURCE_DIR and VX_BINARY_DIR) and carry the program's name as their label
# (ctest -L test_platform_comm). Their per-user folder (VX_USER_DIR) is <build>/test-user, made
# when configuring: the tests never write into the per-user folder of whoever runs them, and the
# caches kept there (the faces' metrics) serve every test process from the first one on.
#
# ctest runs a program as SHARDS processes (VX_TEST_SHARDS unless given), each running its share of
# the program's tests (GoogleTest's GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX): every test runs
# once, and the cost of starting a sanitized process with the libraries it loads (about a second
# of processor time) is paid per shard instead of per test. The shards are named
# <program>.<index> ("test_tavion_model.1"); a failing shard's output names its failing tests.
# With VX_TEST_EACH_CASE every test is a ctest test of its own (one process each), so that
# ctest -R can pick single tests.
set(VX_TEST_SHARDS 2 CACHE STRING "Processes ctest runs each test program as (vx_test)")
option(VX_TEST_EACH_CASE "Register every test of a test program with ctest, one process each" OFF)
function(vx_test name)
  cmake_parse_arguments(A "" "EXCLUDE;SHARDS" "DIRS;SOURCES;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS A_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(A_EXCLUDE)
      list(FILTER found EXCLUDE REGEX "${A_EXCLUDE}")
    endif()
    list(APPEND sources ${found})
  endforeach()
  list(APPEND sources ${A_SOURCES})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${A_LIBS} vx_test_support GTest::gtest GTest::gmock GTest::gtest_main
                                        pthread)
  target_compile_definitions(${name} PRIVATE VX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             VX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(user_dir ${CMAKE_BINARY_DIR}/test-user)
  file(MAKE_DIRECTORY ${user_dir})
  if(VX_TEST_EACH_CASE)
    # A parameterised test is listed by its generated name alone, without the parameter's printed
    # value after it (NO_PRETTY_VALUES), so every ctest line stays one short readable line.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
      PROPERTIES LABELS ${name} ENVIRONMENT "VX_SOURCE_DIR=${CMAKE_SOURCE_DIR};VX_USER_DIR=${user_dir}")
    return()
  endif()
  set(shards ${VX_TEST_SHARDS})
  if(A_SHARDS)
    set(shards ${A_SHARDS})
  endif()
  math(EXPR last "${shards} - 1")
  # Each test process publishes its drop windows in a registry folder of its shard's own: headless
  # windows of concurrent test programs lie at the same screen points, and a drop must not reach
  # another program's window. The folder is short and fixed (socket paths have a small limit).
  string(MD5 build_hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${build_hash}" 0 8 build_hash)
  foreach(index RANGE ${last})
    # --gtest_also_run_disabled_tests: the same tests as one process per test runs.
    add_test(NAME ${name}.${index} COMMAND ${name} --gtest_also_run_disabled_tests)
    # A shard runs many tests: it has the time of many (ctest's --timeout is for single tests).
    set_tests_properties(${name}.${index} PROPERTIES LABELS ${name} TIMEOUT 1800
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      ENVIRONMENT "VX_SOURCE_DIR=${CMAKE_SOURCE_DIR};VX_USER_DIR=${user_dir};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};VX_DRAGDROP_DIR=/tmp/vx-dnd-${build_hash}-${name}.${index}")
  endforeach()
endfunction()

# vx_fuzz(<name> SOURCES <src>... LIBS <lib>... CORPUS <dir>)
# A fuzz target is a plain LLVMFuzzerTestOneInput. With the normal compiler it is linked to the
# replay driver and its seed corpus is replayed as a test; with VX_LIBFUZZER it is also built as
# a libFuzzer program (scripts/fuzz). The code under test comes from the libraries in LIBS, as it
# is built: with VX_LIBFUZZER every library is compiled with the fuzzer's coverage instrumentation
# (the top-level CMakeLists.txt), so a fuzz target compiles only its own sources. The replay driver
# is compiled once for all targets.
function(vx_fuzz name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET vx_fuzz_replay_main)
    add_library(vx_fuzz_replay_main OBJECT ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  endif()
  add_executable(fuzz_${name}_replay ${A_SOURCES})
  target_link_libraries(fuzz_${name}_replay PRIVATE vx_fuzz_replay_main ${A_LIBS})
  add_test(NAME fuzz_${name}_corpus COMMAND fuzz_${name}_replay ${A_CORPUS})
  if(VX_LIBFUZZER)
    add_executable(fuzz_${name} ${A_SOURCES})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${A_LIBS})
  endif()
endfunction()
