# nimbrel-make-splats takes only plain unsigned decimals within each option's range: anything
# else prints the usage, exits with 2 and writes no file.
set(output ${WORK_DIR}/make-splats-check.ply)
foreach(case IN ITEMS "--count;-5" "--count;12abc" "--count;" "--count;99999999999" "--count; 7" "--count;+7"
                      "--count;4294967296" "--count;3;--degree;4" "--count;3;--degree;-1" "--count;3;--seed;4294967296"
                      "--count;3;--seed;0x10")
  file(REMOVE ${output})
  execute_process(COMMAND ${MAKE_SPLATS} ${case} --output ${output}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
  if(NOT result EQUAL 2 OR NOT err MATCHES "^usage: nimbrel-make-splats" OR EXISTS ${output})
    message(FATAL_ERROR "nimbrel-make-splats ${case}: exit ${result}, file written: ${output}\n${out}${err}")
  endif()
endforeach()

file(REMOVE ${output})
execute_process(COMMAND ${MAKE_SPLATS} --count 3 --degree 3 --seed 4294967295 --output ${output}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS ${output})
  message(FATAL_ERROR "nimbrel-make-splats on a good command line: exit ${result}\n${out}${err}")
endif()
file(REMOVE ${output})
