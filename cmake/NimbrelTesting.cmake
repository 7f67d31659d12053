# nimbrel_add_test(<name> AREA <area> SOURCES <files...> [LIBS <targets...>] [GL_SHIM] [THREADS])
# Builds one GoogleTest program and registers it with CTest, labelled with its area
# (framework, gpu, splat, params, overlay, effect) so `ctest -L <area>` runs one area.
# The framework's overlay drawing calls OpenGL, which the program links, unless GL_SHIM says
# that one of its LIBS records the calls instead. THREADS marks a program that runs work on
# several threads: it is also labelled `threads`, and the target `threads-tests` builds it, so
# the race detector's build (the tsan preset) builds and runs only these, with oneTBB's pool
# kept to the calling thread (tests/support/SerialTbbUnderTsan.cpp says why).
function(nimbrel_add_test name)
  cmake_parse_arguments(ARG "GL_SHIM;THREADS" "AREA" "SOURCES;LIBS" ${ARGN})
  set(areas framework gpu splat params overlay effect)
  if(NOT ARG_AREA IN_LIST areas)
    message(FATAL_ERROR "nimbrel_add_test(${name}): AREA must be one of ${areas}")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_GL_SHIM)
    target_link_libraries(${name} PRIVATE OpenGL::GL)
  endif()
  target_compile_definitions(${name} PRIVATE
    NIMBREL_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    NIMBREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_AREA} TIMEOUT 900)
  if(ARG_THREADS)
    set_property(TEST ${name} APPEND PROPERTY LABELS threads)
    if(NIMBREL_SANITIZE_THREADS)
      target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/SerialTbbUnderTsan.cpp)
      target_link_libraries(${name} PRIVATE TBB::tbb)
    endif()
    if(NOT TARGET threads-tests)
      add_custom_target(threads-tests)
    endif()
    add_dependencies(threads-tests ${name})
  endif()
endfunction()
