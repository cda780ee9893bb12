# vx_resources(<target> [MODULE <name>] FILES <script.vxr>...)
# Checks a library's resource scripts and the image files they name at build time (a bad resource
# fails the build with "<file>:<line>: <what>") and compiles them into the target, registered
# under the module name (the target's name unless MODULE is given) for the lookups of
# "ui/resources/AResources.h". The target must link the ui library. The format is described in
# docs/resources.md.
function(vx_resources target)
  cmake_parse_arguments(A "" "MODULE" "FILES" ${ARGN})
  if(NOT A_MODULE)
    set(A_MODULE ${target})
  endif()
  if(NOT TARGET vxrc)
    # The checker compiles the same parser as the ui library.
    add_executable(vxrc ${CMAKE_SOURCE_DIR}/cmake/vxrc.cpp
                        ${CMAKE_SOURCE_DIR}/platform/ui/resources/AResourceScript.cpp)
    vx_include_root(root vxrc ui ${CMAKE_SOURCE_DIR}/platform/ui)
    target_include_directories(vxrc PRIVATE ${root})
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${A_MODULE}_resources.cpp)
  set(scripts)
  set(depends)
  foreach(file IN LISTS A_FILES)
    get_filename_component(abs ${file} ABSOLUTE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    list(APPEND scripts ${rel})
    list(APPEND depends ${abs})
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND vxrc --module ${A_MODULE} --out ${out} --depfile ${out}.d ${scripts}
    DEPENDS vxrc ${depends}
    DEPFILE ${out}.d
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    COMMENT "Checking and embedding the resources of ${A_MODULE}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
