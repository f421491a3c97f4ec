# SPDX-License-Identifier: BSD-3-Clause
# Include roots of a library's own, so that what it does not name as public cannot be reached.
#
# A library's headers are included as "<folder>/<Header>.h". Exporting the folder's parent would
# hand every user of the library every sibling folder too, and every private header in each; so
# each library gets two roots in the build tree, made of links to its sources:
#   public/<folder>/<Header>.h  only the headers named here, for whoever links the library;
#   private/<folder>            the whole folder, for the library's own sources and for the tests
#                               that look inside it (ktx_look_inside).
# A header reached across that line fails to compile ("No such file or directory"); the tests of
# tests/includeroots/ hold the build to it.
# The roots lie under build/roots/<the folder's path>/ so that a path still says which folder a
# header is of (.clang-tidy checks the headers of board/ by that path).

# ktx_include_roots(target [FOLDER name] HEADERS header...)
#   FOLDER defaults to the name of the current source folder.
function(ktx_include_roots target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "HEADERS")
  if(NOT arg_FOLDER)
    get_filename_component(arg_FOLDER ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  endif()
  file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/roots/${where}/${target})
  # Made again at each configuration, so a header taken off the list is gone from the root.
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/public/${arg_FOLDER} ${root}/private)
  foreach(header ${arg_HEADERS})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "${target}: the public header ${header} is not in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    # A header of a room inside the folder keeps its room: "<folder>/<room>/<Header>.h".
    get_filename_component(room ${root}/public/${arg_FOLDER}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${room})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/public/${arg_FOLDER}/${header} SYMBOLIC)
  endforeach()
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/private/${arg_FOLDER} SYMBOLIC)

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root}/public)
  else()
    target_include_directories(${target} PUBLIC ${root}/public PRIVATE ${root}/private)
  endif()
  set_property(TARGET ${target} PROPERTY KTX_PRIVATE_ROOT ${root}/private)
endfunction()

# ktx_look_inside(target library...): a white-box test of those libraries sees their private
# headers too. Only tests and fuzzers do this; a library or a program links what it uses.
function(ktx_look_inside target)
  foreach(library ${ARGN})
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${library},KTX_PRIVATE_ROOT>)
  endforeach()
endfunction()
