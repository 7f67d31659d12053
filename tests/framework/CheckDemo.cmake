# The demo's command-line host on the built bundle: it names the effect on every host kind,
# renders a small generated scene with the demo's values, and fails with a non-zero exit on a
# bad bundle or a bad command line.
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

# The demo's scene, small: some pixels are covered (the float image's pixel bytes are not all 0).
set(scene ${WORK_DIR}/demo-scene.ply)
set(image ${WORK_DIR}/demo-scene.pfm)
execute_process(COMMAND ${SPLAT_TOOL} --count 2000 --degree 3 --seed 7 --output ${scene}
  OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nimbrel-make-splats exited with ${result}: ${errors}")
endif()
execute_process(COMMAND ${RENDER_TOOL} ${BUNDLE} --host generic --size 64x36 --values ${VALUES}
  --set 3=${scene} --output ${image} OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nimbrel-render of the demo scene exited with ${result}:\n${output}${errors}")
endif()
string(LENGTH "PF\n64 36\n-1.0\n" header)
file(READ ${image} pixels OFFSET ${header} HEX)
string(LENGTH "${pixels}" length)
if(NOT length EQUAL 55296)  # 64 x 36 pixels of three 4-byte floats, two hex digits a byte
  message(FATAL_ERROR "The demo scene's image has ${length} hex digits of pixels")
endif()
string(REGEX MATCH "[1-9a-f]" covered "${pixels}")
if(NOT covered)
  message(FATAL_ERROR "The demo scene drew nothing")
endif()
