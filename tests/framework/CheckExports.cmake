# The bundle's dynamic symbol table defines exactly the two OpenFX entry points.
execute_process(COMMAND nm -D --defined-only ${BUNDLE_BINARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${BUNDLE_BINARY}")
endif()
string(REGEX REPLACE "[^\n]* ([^ \n]+)\n" "\\1;" names "${symbols}")
list(SORT names)
list(REMOVE_ITEM names "")
if(NOT names STREQUAL "OfxGetNumberOfPlugins;OfxGetPlugin")
  message(FATAL_ERROR "The bundle exports [${names}] instead of [OfxGetNumberOfPlugins;OfxGetPlugin]:\n${symbols}")
endif()
