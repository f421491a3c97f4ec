# SPDX-License-Identifier: BSD-3-Clause
# ktx_add_stocksigs(TARGET_NAME MANIFEST_TOOL_TARGET OUTPUT_DIR INSTALL_DIR)
#
# Speaks the stock-signal set at build time: MANIFEST_TOOL_TARGET (an executable printing
# "stem<TAB>text" lines) writes ${CMAKE_CURRENT_BINARY_DIR}/phrases.tsv, then
# tools/make-stocksigs.sh turns it into OUTPUT_DIR/<stem>.wav and OUTPUT_DIR/MANIFEST.txt.
# TARGET_NAME is built by ALL; OUTPUT_DIR is installed to INSTALL_DIR.
# The phrases are spoken again only when the tool's output or the script changes.

set(KTX_STOCKSIGS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../tools/make-stocksigs.sh)
cmake_path(NORMAL_PATH KTX_STOCKSIGS_SCRIPT)

function(ktx_add_stocksigs TARGET_NAME MANIFEST_TOOL_TARGET OUTPUT_DIR INSTALL_DIR)
  find_program(KTX_ESPEAK_NG_PROGRAM espeak-ng REQUIRED)
  find_program(KTX_SOX_PROGRAM sox REQUIRED)
  find_program(KTX_BASH_PROGRAM bash REQUIRED)

  set(phrases ${CMAKE_CURRENT_BINARY_DIR}/phrases.tsv)
  set(fresh_phrases ${CMAKE_CURRENT_BINARY_DIR}/phrases.tsv.new)
  set(listing ${OUTPUT_DIR}/MANIFEST.txt)

  # copy_if_different leaves phrases.tsv untouched when a rebuilt tool prints the same table,
  # and Ninja then skips speaking everything again.
  add_custom_command(
    OUTPUT ${phrases}
    COMMAND ${KTX_BASH_PROGRAM} -c "set -o pipefail; \"$1\" > \"$2\"" make-phrases
            $<TARGET_FILE:${MANIFEST_TOOL_TARGET}> ${fresh_phrases}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${fresh_phrases} ${phrases}
    DEPENDS ${MANIFEST_TOOL_TARGET}
    BYPRODUCTS ${fresh_phrases}
    COMMENT "Listing the stock-signal phrases"
    VERBATIM
  )
  add_custom_command(
    OUTPUT ${listing}
    COMMAND ${CMAKE_COMMAND} -E env
            KTX_ESPEAK_NG=${KTX_ESPEAK_NG_PROGRAM} KTX_SOX=${KTX_SOX_PROGRAM}
            ${KTX_BASH_PROGRAM} ${KTX_STOCKSIGS_SCRIPT} ${phrases} ${OUTPUT_DIR}
    DEPENDS ${phrases} ${KTX_STOCKSIGS_SCRIPT}
    COMMENT "Speaking the stock signals into ${OUTPUT_DIR}"
    VERBATIM
  )
  add_custom_target(${TARGET_NAME} ALL DEPENDS ${listing})

  install(DIRECTORY ${OUTPUT_DIR}/ DESTINATION ${INSTALL_DIR})
endfunction()
