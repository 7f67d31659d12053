# nimbrel-render --export on the built bundle with the demo's small scene and values: the scene
# is exported to a file the effect reads back, and a failed export (a full device) exits
# non-zero without the success message.
set(folder ${WORK_DIR}/export-cli)
file(REMOVE_RECURSE ${folder})
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${MAKE_SPLATS} --count 2000 --degree 3 --seed 7 --output ${folder}/scene.ply
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nimbrel-make-splats exited with ${result}")
endif()

# Exports the scene of model 1 = model into target; output and result in export_output and
# export_result.
function(export_scene model target)
  execute_process(COMMAND ${RENDER_TOOL} ${BUNDLE} --size 64x36 --values ${VALUES} --set 3=${model} --export ${target}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
  set(export_output "${output}${errors}" PARENT_SCOPE)
  set(export_result ${result} PARENT_SCOPE)
endfunction()

export_scene(${folder}/scene.ply ${folder}/exported.ply)
string(FIND "${export_output}" "The scene has been successfully exported." found)
if(NOT export_result EQUAL 0 OR found EQUAL -1)
  message(FATAL_ERROR "nimbrel-render --export exited with ${export_result}:\n${export_output}")
endif()
file(READ ${folder}/exported.ply header LIMIT 200)
string(FIND "${header}" "ply\nformat binary_little_endian 1.0\nelement vertex 2000\n" found)
if(NOT found EQUAL 0)
  message(FATAL_ERROR "the exported file does not start with the expected header:\n${header}")
endif()

# The exported file is a model the effect takes: exporting it again succeeds.
export_scene(${folder}/exported.ply ${folder}/again.ply)
if(NOT export_result EQUAL 0)
  message(FATAL_ERROR "exporting the exported file exited with ${export_result}:\n${export_output}")
endif()

if(EXISTS /dev/full)
  export_scene(${folder}/scene.ply /dev/full)
  string(FIND "${export_output}" "successfully exported" succeeded)
  string(FIND "${export_output}" "No space left on device" named)
  if(export_result EQUAL 0 OR NOT succeeded EQUAL -1 OR named EQUAL -1)
    message(FATAL_ERROR "an export to /dev/full exited with ${export_result}:\n${export_output}")
  endif()
endif()
