# vx_header_check()
# Checks that every header of every library compiles on its own: for each header one small source
# that includes it twice (the second include catches a missing include guard) is compiled alone,
# with the include roots, definitions and options of the library the header belongs to. A header
# that leans on an include its includer happened to make before fails the build.
#
# Call it once, after every folder is added. The libraries are found, not listed:
#   - every library made by vx_library (it has an include root <build>/include/<name> holding the
#     link <prefix> -> <folder>): each .h below its folder, included as "<prefix>/<path>";
#   - every other library target (a plug-in module such as StdPorts): each .h directly in its
#     folder, included by its file name from a source in that folder, as its own sources do.
# Only libraries whose folder is below one of VX_HEADER_CHECK_FOLDERS are checked (tests, hosts,
# fuzz targets and benchmarks are programs, not libraries). Headers under "internal" folders are
# checked too: they are few and cost little, and the library's own sources include them alone.
#
# Each library gets an object library vx_header_check_<name>; the target vx_header_check builds
# them all and is part of the default build. The sources are compiled with the library's own
# options less the sanitizer ones, for diagnostics only (cmake/vx-syntax-only): the objects are
# never linked or run, so instrumentation, code and assembly would only cost time.
set(VX_HEADER_CHECK_FOLDERS platform tavion quellix plugins orrida discstart)

# Every build-system target of a directory and its sub-directories.
function(_vx_header_check_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _vx_header_check_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The links below an include root, as "<prefix>=<folder>" entries.
function(_vx_header_check_links root out)
  set(links)
  set(pending ${root})
  while(pending)
    list(POP_FRONT pending dir)
    file(GLOB entries LIST_DIRECTORIES true ${dir}/*)
    foreach(entry IN LISTS entries)
      if(IS_SYMLINK ${entry})
        file(RELATIVE_PATH prefix ${root} ${entry})
        file(READ_SYMLINK ${entry} folder)
        list(APPEND links "${prefix}=${folder}")
      elseif(IS_DIRECTORY ${entry})
        list(APPEND pending ${entry})
      endif()
    endforeach()
  endwhile()
  set(${out} ${links} PARENT_SCOPE)
endfunction()

# One object library compiling a source per header, with the flags of library <lib>.
# <includes> are the include lines, <names> the matching source names.
function(_vx_header_check_add lib includes names extra_dir)
  set(out_dir ${CMAKE_BINARY_DIR}/header_check/${lib})
  set(sources)
  foreach(include name IN ZIP_LISTS includes names)
    set(source ${out_dir}/${name}.cpp)
    # Written only when its text changes, so that configuring again compiles nothing.
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${include}\"\n#include \"${include}\"\n")
    list(APPEND sources ${source})
  endforeach()
  set(check vx_header_check_${lib})
  add_library(${check} OBJECT ${sources})
  # The library's own view: its include roots and those of everything it links, its definitions
  # and its options, less the sanitizers'. The folders of outside libraries (those of imported
  # targets) are system folders, as in the library's build, so that their headers' warnings do
  # not count (GCC ignores a -I for a folder also given with -isystem). They are listed in a
  # response file written at generation time: evaluated for the check target itself, the
  # library's folders would no longer see the imported targets of the library's own folder.
  set(dirs $<TARGET_PROPERTY:${lib},INCLUDE_DIRECTORIES>)
  set(system_dirs $<FILTER:${dirs},EXCLUDE,^${CMAKE_BINARY_DIR}/include/>)
  # Less the compiler's own folders, which CMake leaves out of the library's command line too
  # (an -isystem /usr/include breaks the standard library's #include_next).
  set(implicit)
  foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    string(REGEX REPLACE "([][+.*?()|^$])" "\\\\\\1" dir "${dir}")
    list(APPEND implicit ${dir})
  endforeach()
  string(REPLACE ";" "|" implicit "${implicit}")
  set(system_dirs "$<FILTER:${system_dirs},EXCLUDE,^(${implicit})$>")
  set(system_file ${out_dir}/system-folders.rsp)
  file(GENERATE OUTPUT ${system_file}
    CONTENT "$<$<BOOL:${system_dirs}>:'-isystem$<JOIN:${system_dirs},'\n'-isystem>'\n>")
  set_source_files_properties(${sources} PROPERTIES OBJECT_DEPENDS ${system_file})
  target_include_directories(${check} PRIVATE ${dirs} ${extra_dir})
  target_compile_definitions(${check} PRIVATE $<TARGET_PROPERTY:${lib},COMPILE_DEFINITIONS>)
  set_property(TARGET ${check} PROPERTY COMPILE_OPTIONS
    "$<FILTER:$<TARGET_PROPERTY:${lib},COMPILE_OPTIONS>,EXCLUDE,sanitize|omit-frame-pointer>"
    @${system_file})
  set_property(TARGET ${check} PROPERTY CXX_COMPILER_LAUNCHER /bin/sh ${CMAKE_SOURCE_DIR}/cmake/vx-syntax-only)
  add_dependencies(vx_header_check ${check})
endfunction()

function(vx_header_check)
  add_custom_target(vx_header_check ALL)
  string(REPLACE ";" "|" folders "${VX_HEADER_CHECK_FOLDERS}")
  set(checked_folder "^${CMAKE_SOURCE_DIR}/(${folders})(/|$)")
  _vx_header_check_targets(${CMAKE_SOURCE_DIR} targets)
  set(seen)
  set(plain)
  foreach(lib IN LISTS targets)
    get_target_property(type ${lib} TYPE)
    if(NOT type MATCHES "^(SHARED|STATIC|MODULE|OBJECT)_LIBRARY$" OR lib MATCHES "^vx_header_check_")
      continue()
    endif()
    set(root ${CMAKE_BINARY_DIR}/include/${lib})
    if(NOT IS_DIRECTORY ${root})
      list(APPEND plain ${lib})
      continue()
    endif()
    _vx_header_check_links(${root} links)
    set(includes)
    set(names)
    foreach(link IN LISTS links)
      string(REPLACE "=" ";" link ${link})
      list(GET link 0 prefix)
      list(GET link 1 folder)
      if(NOT "${folder}/" MATCHES "${checked_folder}")
        continue()
      endif()
      file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${folder}/*.h)
      list(SORT headers)
      foreach(header IN LISTS headers)
        list(APPEND seen ${header})
        file(RELATIVE_PATH path ${folder} ${header})
        list(APPEND includes ${prefix}/${path})
        string(REGEX REPLACE "\\.h$" "" name ${path})
        list(APPEND names ${name})
      endforeach()
    endforeach()
    if(includes)
      _vx_header_check_add(${lib} "${includes}" "${names}" "")
    endif()
  endforeach()
  # Libraries without an include root: their sources include the headers of their own folder by
  # file name.
  foreach(lib IN LISTS plain)
    get_target_property(folder ${lib} SOURCE_DIR)
    if(NOT "${folder}/" MATCHES "${checked_folder}")
      continue()
    endif()
    file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
    list(SORT headers)
    set(includes)
    set(names)
    foreach(header IN LISTS headers)
      if(NOT header IN_LIST seen)
        list(APPEND seen ${header})
        get_filename_component(file ${header} NAME)
        list(APPEND includes ${file})
        string(REGEX REPLACE "\\.h$" "" name ${file})
        list(APPEND names ${name})
      endif()
    endforeach()
    if(includes)
      _vx_header_check_add(${lib} "${includes}" "${names}" ${folder})
    endif()
  endforeach()
endfunction()
