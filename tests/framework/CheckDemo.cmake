# The demo's command-line host on the built bundle: it names the effect on every host kind,
# and fails with a non-zero exit on a bad bundle or a bad command line.
foreach(host IN ITEMS generic nuke resolve)
  execute_process(COMMAND ${RENDER_TOOL} ${BUNDLE} --host ${host}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "nimbrel-render --host ${host} exited with ${result}:\n${output}${errors}")
  endif()
  foreach(expected IN ITEMS "Identifier: com.tolvary.Nimbrel\n" "Version: 1.3\n" "Label: Nimbrel\n"
          "Group: Tolvary\n" "Contexts: OfxImageEffectContextFilter, OfxImageEffectContextGeneral\n"
          "Pixel depths: OfxBitDepthByte, OfxBitDepthShort, OfxBitDepthFloat\n")
    string(FIND "${output}" "${expected}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "nimbrel-render --host ${host} did not print \"${expected}\":\n${output}")
    endif()
  endforeach()
endforeach()

foreach(case IN ITEMS "${BUNDLE}/../Missing.ofx.bundle" "${BUNDLE};--host;bogus" "${BUNDLE};extra" "")
  execute_process(COMMAND ${RENDER_TOOL} ${case} OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE result)
  if(result EQUAL 0)
    message(FATAL_ERROR "nimbrel-render ${case} succeeded but should fail")
  endif()
endforeach()
