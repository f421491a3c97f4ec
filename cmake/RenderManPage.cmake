# SPDX-License-Identifier: BSD-3-Clause
# cmake -P RenderManPage.cmake: one manual page from its Markdown source, through pandoc.
#
#   -DSOURCE=page.1.md -DPAGE=page.1 -DPANDOC=pandoc
#   -DHELP_TOOL=program -DHELP_ARGUMENT=--help   (optional) the usage text for @AJUDA@
#   -DCONFIG=kantorix4.conf                      the board's default configuration for @CONFIGURACAO@
#   -DNOME=name -DRESUMO=...                     the page's name (@TITULO@ in capitals) and summary
#   -DVERSAO=... -DPROGRAMDIR=... -DLIBRARYDIR=... -DMANDIR=...   the version and the installed folders
#
# The usage text is the program's own, read when the page is made, so the page cannot fall
# behind it; it is taken from its "uso:" line on (whatever stream it went to, whatever the exit
# code), with the program's build path replaced by its bare name.

foreach(required SOURCE PAGE PANDOC CONFIG)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "RenderManPage: ${required} is not set")
  endif()
endforeach()

function(literal_block TEXT OUT)
  string(REGEX REPLACE "\n+$" "" text "${TEXT}")
  set(${OUT} "~~~~~~~~\n${text}\n~~~~~~~~" PARENT_SCOPE)
endfunction()

if(DEFINED HELP_TOOL)
  execute_process(COMMAND ${HELP_TOOL} ${HELP_ARGUMENT}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
  set(usage "${out}${err}")
  string(REGEX MATCH "(^|\n)[Uu]so:.*" from_usage "${usage}")
  if(from_usage)
    string(REGEX REPLACE "^\n" "" usage "${from_usage}")
  endif()
  if(usage STREQUAL "")
    message(FATAL_ERROR "${HELP_TOOL} ${HELP_ARGUMENT} printed nothing (exit ${code})")
  endif()
  get_filename_component(tool_name "${HELP_TOOL}" NAME)
  string(REPLACE "${HELP_TOOL}" "${tool_name}" usage "${usage}")
  literal_block("${usage}" AJUDA)
endif()

if(DEFINED NOME)
  string(TOUPPER "${NOME}" TITULO)
endif()

file(READ "${CONFIG}" config_text)
literal_block("${config_text}" CONFIGURACAO)

file(READ "${SOURCE}" markdown)
string(REGEX MATCHALL "@[A-Z_]+@" names "${markdown}")
foreach(name IN LISTS names)
  string(REPLACE "@" "" variable "${name}")
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${SOURCE}: ${name} has no value")
  endif()
endforeach()
string(CONFIGURE "${markdown}" markdown @ONLY)
file(WRITE "${PAGE}.md" "${markdown}")

execute_process(COMMAND ${PANDOC} --standalone --from markdown --to man --output "${PAGE}" "${PAGE}.md"
  RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "pandoc failed on ${PAGE}.md")
endif()
