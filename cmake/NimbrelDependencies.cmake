# Every third-party library comes from Debian's packages (scripts/install-deps.sh).
find_package(Threads REQUIRED)
# The parameter generator (Source/Parameter/generate_parameters.py) uses the standard library only.
find_package(Python3 3.11 COMPONENTS Interpreter REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(glm REQUIRED)
find_package(TBB REQUIRED)
find_package(PkgConfig REQUIRED)
# The overlay draws with the host's OpenGL; the tests make their own contexts with EGL.
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
if(NIMBREL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(NIMBREL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
