# SPDX-License-Identifier: BSD-3-Clause
# cmake -DCXX=compiler -DROOTS=a|b|... -DREFUSED=header -DREACHED=header -P IncludeProbe.cmake
# Fails unless REACHED compiles through ROOTS and REFUSED is not found there.
string(REPLACE "|" ";" roots "${ROOTS}")
set(flags -std=c++20 -fsyntax-only -x c++)
foreach(root ${roots})
  list(APPEND flags -I${root})
endforeach()

function(compile header result output)
  string(MAKE_C_IDENTIFIER ${header} id)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/include_probe_${id}.cpp)
  file(WRITE ${source} "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} ${flags} ${source} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(REMOVE ${source})
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

compile(${REACHED} code out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${REACHED} should compile through these roots, and did not:\n${out}")
endif()
compile(${REFUSED} code out)
if(code EQUAL 0)
  message(FATAL_ERROR "${REFUSED} compiled: it is reached across a library's edge")
endif()
# Refused for not being found, not for some other fault in it.
string(FIND "${out}" "${REFUSED}" named)
if(named EQUAL -1 OR NOT out MATCHES "No such file or directory|file not found")
  message(FATAL_ERROR "${REFUSED} failed, but not as a header out of reach:\n${out}")
endif()
message(STATUS "${REFUSED} is out of reach; ${REACHED} is reached")
