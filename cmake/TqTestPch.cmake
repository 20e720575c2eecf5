# A precompiled header for the test programs: GoogleTest and the standard
# library headers most tests include. A test batch otherwise spends a third
# of its compile time reading them again. One header is built once and every
# test program reuses it, so it holds only what all of them may see: no
# module's headers, nothing that needs a program's own definitions.
option(TQ_TEST_PCH "Compile the test programs with a shared precompiled header" ON)
# GCC reports the standard library's known false warnings (array bounds,
# string overflows) as the test's own once it comes from a precompiled
# header, and -Werror stops the build: the header serves clang's builds.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(TQ_TEST_PCH OFF)
endif()

set(TQ_TEST_PCH_HEADERS
  <gtest/gtest.h>
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib>
  <cstring> <deque> <filesystem> <fstream> <functional> <limits> <map>
  <memory> <mutex> <random> <set> <sstream> <string> <thread> <utility>
  <vector>)

# tq_pch_library(<name> [EXCLUDE_FROM_ALL]): an object library that only
# builds the shared header. The header is compiled with the test programs' own
# flags, or the compiler refuses (clang) or ignores (GCC) it.
function(tq_pch_library name)
  set(source ${CMAKE_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Only a precompiled header of the test sources.\n")
  endif()
  add_library(${name} OBJECT ${ARGN} ${source})
  target_link_libraries(${name} PRIVATE GTest::gtest)
  if(TQ_TEST_FLAGS)
    separate_arguments(flags UNIX_COMMAND "${TQ_TEST_FLAGS}")
    target_compile_options(${name} PRIVATE ${flags})
  endif()
  target_precompile_headers(${name} PRIVATE ${TQ_TEST_PCH_HEADERS})
endfunction()

if(TQ_TEST_PCH)
  tq_pch_library(tqtestpch)
  # Built as an executable's source is (-fPIE, not a library's -fPIC): the
  # compilers take a header only with the code model it was built for.
  set_target_properties(tqtestpch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(tqtestpch PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  # Without its build time inside, the header is the same bytes each build,
  # and ccache finds the programs' objects again (with its sloppiness
  # pch_defines,time_macros, set by .ci/run and tools/test).
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(tqtestpch PRIVATE -Xclang -fno-pch-timestamp)
  endif()
endif()

# tq_test_pch(<target>): the test program's C++ sources start with the shared
# header.
function(tq_test_pch target)
  if(TQ_TEST_PCH)
    target_precompile_headers(${target} REUSE_FROM tqtestpch)
  endif()
endfunction()

# The test sources' GCC check (TQ_TEST_CHECK) compiles at -O0 without
# debug information, where the false warnings above do not arise: it starts
# from a header of its own.
if(TQ_TEST_CHECK AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  tq_pch_library(tqtestpch_check EXCLUDE_FROM_ALL)
  target_compile_options(tqtestpch_check PRIVATE -g0)
endif()

# tq_test_check_pch(<target>): a <test>_check target starts with that
# header. GCC takes it only where the target's flags allow, and parses the
# headers themselves where not.
function(tq_test_check_pch target)
  if(TARGET tqtestpch_check)
    target_precompile_headers(${target} REUSE_FROM tqtestpch_check)
  endif()
endfunction()
