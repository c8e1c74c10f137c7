# Which headers a target shows to others.
#
# Nothing includes from the source tree directly: every target sees the
# public headers of its own folder and of the libraries it links PUBLIC,
# directly or through others (each folder's are linked into
# ${PROJECT_BINARY_DIR}/public/FOLDER under their path in the source tree),
# and the internal headers of its own folder (linked into
# ${PROJECT_BINARY_DIR}/internal/FOLDER). A header of a folder is internal
# unless it is named PUBLIC, so a layer cannot include another layer's
# internals, nor the public headers of a layer it does not link (a library
# linked PRIVATE hides its headers from those above). Every public header
# is also gathered in ${PROJECT_BINARY_DIR}/include, the tree of the
# whole library as its users see it.
#
#   tarnwick_headers(TARGET... [PUBLIC header...])
#
# Headers are named relative to the current folder; the internal ones are
# every other header under it (its subfolders included). Call it once per
# folder, naming every target built there.

set(TARNWICK_PUBLIC_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
set_property(GLOBAL PROPERTY TARNWICK_PUBLIC_HEADERS "")
file(REMOVE_RECURSE ${TARNWICK_PUBLIC_INCLUDE_DIR} ${PROJECT_BINARY_DIR}/internal ${PROJECT_BINARY_DIR}/public)

function(_tarnwick_stage_header source link)
  get_filename_component(dir ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${source} ${link} SYMBOLIC)
endfunction()

function(tarnwick_headers)
  cmake_parse_arguments(H "" "" "PUBLIC" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.h)
  set(public_dir ${PROJECT_BINARY_DIR}/public/${folder})
  file(MAKE_DIRECTORY ${public_dir})
  foreach(h ${H_PUBLIC})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${h})
      message(FATAL_ERROR "tarnwick_headers: no header ${h} in ${folder}")
    endif()
    _tarnwick_stage_header(${CMAKE_CURRENT_SOURCE_DIR}/${h} ${TARNWICK_PUBLIC_INCLUDE_DIR}/${folder}/${h})
    _tarnwick_stage_header(${CMAKE_CURRENT_SOURCE_DIR}/${h} ${public_dir}/${folder}/${h})
    set_property(GLOBAL APPEND PROPERTY TARNWICK_PUBLIC_HEADERS ${folder}/${h})
  endforeach()
  set(internal_dir ${PROJECT_BINARY_DIR}/internal/${folder})
  foreach(h ${all})
    if(NOT h IN_LIST H_PUBLIC)
      _tarnwick_stage_header(${CMAKE_CURRENT_SOURCE_DIR}/${h} ${internal_dir}/${folder}/${h})
    endif()
  endforeach()
  foreach(target ${H_UNPARSED_ARGUMENTS})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_include_directories(${target} PRIVATE ${public_dir} ${internal_dir})
    else()
      target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${public_dir}> PRIVATE ${internal_dir})
    endif()
  endforeach()
endfunction()

# A program that uses a library through that library's public headers only.
#
#   tarnwick_client(TARGET LIBRARY HEADERS header...)
#
# TARGET links LIBRARY (and what it links in turn) without taking its
# include directories. It sees the headers named (paths in the public
# include directory), the headers that those include, followed from
# header to header, and the internal headers of its own folder (call
# tarnwick_headers() for the folder first, naming no target): a header of
# a layer under the library that the library's public headers do not
# bring along is not found.
function(tarnwick_client target library)
  cmake_parse_arguments(C "" "" "HEADERS" ${ARGN})
  set(view ${PROJECT_BINARY_DIR}/client/${target})
  file(REMOVE_RECURSE ${view})
  set(pending ${C_HEADERS})
  set(seen "")
  while(pending)
    list(POP_FRONT pending h)
    if(h IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${h})
    set(staged ${TARNWICK_PUBLIC_INCLUDE_DIR}/${h})
    if(NOT EXISTS ${staged})
      message(FATAL_ERROR "tarnwick_client(${target}): ${h} is no public header")
    endif()
    file(REAL_PATH ${staged} source)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    _tarnwick_stage_header(${source} ${view}/${h})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND pending ${included})
    endforeach()
  endwhile()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_include_directories(${target} PRIVATE ${view} ${PROJECT_BINARY_DIR}/internal/${folder})
  # LINK_ONLY: the library's objects and libraries, not its include directories.
  add_library(${target}_links_${library} INTERFACE)
  target_link_libraries(${target}_links_${library} INTERFACE $<LINK_ONLY:${library}>)
  target_link_libraries(${target} PRIVATE ${target}_links_${library})
endfunction()
