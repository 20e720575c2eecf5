# Shared compile settings and helpers for the project's targets.

add_compile_options(-Wall -Wextra -Werror
  # Source tags and assertion texts name files relative to the project.
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)

include(GoogleTest)

# tq_test(<name> SOURCES <files...> [LIBS <libs...>])
# One GoogleTest executable; every test case becomes a CTest test.
function(tq_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tqbase tqtestmain GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TQ_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
