# Shared compile settings and helpers for the project's targets.

add_compile_options(-Wall -Wextra -Werror
  # Source tags and assertion texts name files relative to the project.
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)

include(GoogleTest)

# tq_sources(<library>): adds this folder's C and C++ sources to the library.
# Each module folder holds its own sources; new files need no list edits.
function(tq_sources library)
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(sources)
    target_sources(${library} PRIVATE ${sources})
  endif()
endfunction()

# tq_add_subdirs(): adds every child folder that has a CMakeLists.txt, except
# the benchmark and fuzz folders, which their own options add.
function(tq_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      if(child STREQUAL "bench")
        if(TQ_BENCH)
          add_subdirectory(${child})
        endif()
      elseif(child STREQUAL "fuzz")
        if(TQ_FUZZ)
          add_subdirectory(${child})
        endif()
      elseif(NOT TQ_FUZZ OR NOT child STREQUAL "tests")
        add_subdirectory(${child})
      endif()
    endif()
  endforeach()
endfunction()

# tq_test(<name> [SOURCES <files...>] [LIBS <libs...>])
# One GoogleTest executable (by default every *.cpp of the folder); every test
# case becomes a CTest test.
function(tq_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tqtestmain GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 120)
endfunction()

# tq_bench(<name> [SOURCES <files...>] [LIBS <libs...>]): a Google Benchmark.
function(tq_bench name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# tq_fuzz(<name> SOURCES <files...> [LIBS <libs...>]): a libFuzzer target.
function(tq_fuzz name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${T_LIBS})
endfunction()
