# vx_unity()
# With VX_UNITY on, compiles the C++ sources of each library and program in batches of
# VX_UNITY_BATCH (CMake's unity build): a batch parses the headers its sources share and emits the
# inline and template code they use once, which takes a fraction of the processor time of
# compiling them one by one. The sanitizer builds of scripts/test use it; a developer's build
# need not.
#
# Two sources that each define a name of their own at file level (in an anonymous namespace, as a
# file-level static or as a macro) would clash in one batch, so the names of every source are
# scanned when configuring (cmake/vx-unity-names.py), which groups the sources of each target into
# batches whose sources share no such name (CMake's UNITY_BUILD_MODE GROUP). A source marked
# SKIP_UNITY_BUILD_INCLUSION, or one that two targets of one folder compile, compiles on its own.
# The header check's sources are never batched: each must compile alone.
#
# Call it once, after every folder is added.
option(VX_UNITY "Compile each target's C++ sources in batches (unity build)" OFF)
set(VX_UNITY_BATCH 12 CACHE STRING "Sources in one unity batch (VX_UNITY)")

function(vx_unity)
  if(NOT VX_UNITY)
    return()
  endif()
  _vx_header_check_targets(${CMAKE_SOURCE_DIR} targets)
  # The C++ sources of each library and program, as absolute paths.
  set(kept)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR target MATCHES "^vx_header_check")
      continue()
    endif()
    list(APPEND kept ${target})
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    set(cxx_${target})
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.cpp$" AND NOT source MATCHES "^\\$<")
        if(NOT IS_ABSOLUTE ${source})
          set(source ${dir}/${source})
        endif()
        list(APPEND cxx_${target} ${source})
        # The group is a property of the source in its folder: one compiled by two targets of a
        # folder could be given two groups, so it is left out of both.
        string(MD5 key "${dir}|${source}")
        if(DEFINED _vx_unity_users_${key})
          set(_vx_unity_shared_${key} ON)
        endif()
        set(_vx_unity_users_${key} ${target})
      endif()
    endforeach()
  endforeach()
  set(listing "")
  set(batched)
  foreach(target IN LISTS kept)
    get_target_property(dir ${target} SOURCE_DIR)
    set(cxx)
    foreach(source IN LISTS cxx_${target})
      get_source_file_property(skip ${source} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
      string(MD5 key "${dir}|${source}")
      if(NOT skip AND NOT _vx_unity_shared_${key})
        list(APPEND cxx ${source})
      endif()
    endforeach()
    list(LENGTH cxx count)
    if(count LESS 2)
      continue()
    endif()
    foreach(source IN LISTS cxx)
      string(APPEND listing "${target}\t${source}\n")
    endforeach()
    list(APPEND batched ${target})
  endforeach()
  set(in ${CMAKE_BINARY_DIR}/unity/sources.txt)
  set(out ${CMAKE_BINARY_DIR}/unity/groups.txt)
  file(WRITE ${in} "${listing}")
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/vx-unity-names.py ${in} ${out}
                          ${VX_UNITY_BATCH}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "vx_unity: the scan of file-level names failed (${result})")
  endif()
  file(STRINGS ${out} grouped)
  foreach(line IN LISTS grouped)
    string(REPLACE "\t" ";" line "${line}")
    list(GET line 0 target)
    list(GET line 1 source)
    list(GET line 2 group)
    set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP batch${group})
  endforeach()
  # Rescanned at every configure and when the scan changes (CI configures a fresh tree; an edited
  # source that newly shares a name with one of its batch shows as that batch's compile error).
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/cmake/vx-unity-names.py)
  foreach(target IN LISTS batched)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # GCC warns when a type of a source's anonymous namespace is used by a type of a named scope in
    # a file other than the main one, meant for headers; in a batch every source is such a file.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endforeach()
endfunction()
