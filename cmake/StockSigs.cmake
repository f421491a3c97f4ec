# SPDX-License-Identifier: BSD-3-Clause
# ktx_add_stocksigs(TARGET_NAME MANIFEST_TOOL_TARGET OUTPUT_DIR INSTALL_DIR)
#
# Speaks the stock-signal set at build time: MANIFEST_TOOL_TARGET (an executable printing
# "stem<TAB>text[<TAB>carrier]" lines) writes ${CMAKE_CURRENT_BINARY_DIR}/phrases.tsv, then
# tools/make-stocksigs.sh turns it into OUTPUT_DIR/<stem>.wav and OUTPUT_DIR/MANIFEST.txt, with
# the two tools it needs built here: phrase-voice (espeak-ng's library, which tells where a phrase
# falls inside its carrier) and ktx-level (the active speech level every phrase is brought to).
# TARGET_NAME is built by ALL; OUTPUT_DIR is installed to INSTALL_DIR.
# The phrases are spoken again only when the tool's output or the script changes.

set(KTX_STOCKSIGS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../tools/make-stocksigs.sh)
cmake_path(NORMAL_PATH KTX_STOCKSIGS_SCRIPT)
set(KTX_STOCKSIGS_REPO ${CMAKE_CURRENT_LIST_DIR}/..)
cmake_path(NORMAL_PATH KTX_STOCKSIGS_REPO)

# Defined once, from their sources, so that a project of its own can speak a set too.
function(ktx_add_stocksig_tools)
  if(TARGET phrase-voice)
    return()
  endif()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KTX_ESPEAK_NG_LIB REQUIRED IMPORTED_TARGET espeak-ng)
  pkg_check_modules(KTX_STOCKSIG_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  set(tools ${KTX_STOCKSIGS_REPO}tools)
  add_executable(phrase-voice
    ${tools}/phrase-voice/main.cpp ${tools}/phrase-voice/CarrierText.cpp ${tools}/phrase-voice/SpokenCut.cpp
    ${tools}/wavfile/WavFileWriter.cpp)
  target_include_directories(phrase-voice PRIVATE ${tools}/wavfile ${KTX_STOCKSIGS_REPO}board)
  target_link_libraries(phrase-voice PRIVATE PkgConfig::KTX_ESPEAK_NG_LIB PkgConfig::KTX_STOCKSIG_SNDFILE)
  add_executable(ktx-level
    ${tools}/ktx-level/main.cpp ${tools}/ktx-level/SoundLevels.cpp
    ${KTX_STOCKSIGS_REPO}board/loudness/ActiveSpeechLevel.cpp)
  target_include_directories(ktx-level PRIVATE ${KTX_STOCKSIGS_REPO}board)
  target_link_libraries(ktx-level PRIVATE PkgConfig::KTX_STOCKSIG_SNDFILE)
  if(DEFINED KTX_STAGE_BINDIR)
    # Beside the other tools, for checking a set of one's own.
    set_target_properties(ktx-level PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KTX_STAGE_BINDIR})
  endif()
  foreach(tool phrase-voice ktx-level)
    target_compile_features(${tool} PRIVATE cxx_std_20)
    if(TARGET ktx_warnings)
      target_link_libraries(${tool} PRIVATE ktx_warnings)
    endif()
  endforeach()
endfunction()

function(ktx_add_stocksigs TARGET_NAME MANIFEST_TOOL_TARGET OUTPUT_DIR INSTALL_DIR)
  ktx_add_stocksig_tools()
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
            KTX_PHRASE_VOICE=$<TARGET_FILE:phrase-voice> KTX_LEVEL=$<TARGET_FILE:ktx-level>
            KTX_SOX=${KTX_SOX_PROGRAM}
            ${KTX_BASH_PROGRAM} ${KTX_STOCKSIGS_SCRIPT} ${phrases} ${OUTPUT_DIR}
    DEPENDS ${phrases} ${KTX_STOCKSIGS_SCRIPT} phrase-voice ktx-level
    COMMENT "Speaking the stock signals into ${OUTPUT_DIR}"
    VERBATIM
  )
  add_custom_target(${TARGET_NAME} ALL DEPENDS ${listing})

  install(DIRECTORY ${OUTPUT_DIR}/ DESTINATION ${INSTALL_DIR})
endfunction()
