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

# tq_module(<target> [SUBDIRS <folders...>] [PRIVATE_SUBDIRS <folders...>]
#           [DEPS <targets...>] [PRIVATE_DEPS <targets...>] [NO_UNITY])
# One static library per module: the sources of this folder (and of the named
# subfolders, for modules that span a few). Its headers are reached by their
# path from the project's top ("base/rtl/mem.h"), but only by targets that
# link the module: each module's public headers are linked into a folder of
# its own under the build tree, and that folder is the module's PUBLIC include
# directory. Headers named *int.h, the headers of PRIVATE_SUBDIRS (a back end
# behind the module's own table) and the helpers in each folder's tests/,
# bench/ and fuzz/ are the module's private ones: only the module itself and
# its tests (tq_test ... MODULE <target>) see them. A module without sources (a table
# header that several libraries share) is an INTERFACE library.
function(tq_module target)
  cmake_parse_arguments(M "NO_UNITY" "" "SUBDIRS;PRIVATE_SUBDIRS;DEPS;PRIVATE_DEPS" ${ARGN})
  set(public ${CMAKE_BINARY_DIR}/include/${target})
  set(private ${CMAKE_BINARY_DIR}/include-private/${target})
  file(REMOVE_RECURSE ${public} ${private})
  set(folders ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(sub ${M_SUBDIRS})
    list(APPEND folders ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
  endforeach()
  set(hidden)
  foreach(sub ${M_PRIVATE_SUBDIRS})
    list(APPEND folders ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
    list(APPEND hidden ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
  endforeach()
  set(all_sources)
  foreach(folder ${folders})
    file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.c)
    list(APPEND all_sources ${sources})
    file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
    file(GLOB test_headers CONFIGURE_DEPENDS ${folder}/tests/*.h ${folder}/bench/*.h
         ${folder}/fuzz/*.h)
    foreach(header ${headers} ${test_headers})
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${header})
      get_filename_component(name ${header} NAME)
      get_filename_component(dir ${header} DIRECTORY)
      if(name MATCHES "int\\.h$" OR dir IN_LIST hidden OR header IN_LIST test_headers)
        set(stage ${private})
      else()
        set(stage ${public})
      endif()
      get_filename_component(dir ${stage}/${rel} DIRECTORY)
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${header} ${stage}/${rel} SYMBOLIC)
    endforeach()
  endforeach()
  file(MAKE_DIRECTORY ${public} ${private})
  if(all_sources)
    add_library(${target} STATIC ${all_sources})
    set_property(GLOBAL APPEND PROPERTY TQ_LIBRARIES ${target})
    # A fake stands in for its real library's objects one by one: batched,
    # one of its calls pulled in would bring the others along. NO_UNITY is
    # for a module whose tests link fakes of many of its own parts.
    if(NOT M_NO_UNITY AND NOT target MATCHES "fake$")
      tq_unity(${target} ${all_sources})
    endif()
    target_include_directories(${target} PUBLIC ${public} PRIVATE ${private})
    # Assertion texts name headers by their path in the project, not the stage.
    target_compile_options(${target} PUBLIC -fmacro-prefix-map=${public}/=
                                     PRIVATE -fmacro-prefix-map=${private}/=)
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${public})
    target_compile_options(${target} INTERFACE -fmacro-prefix-map=${public}/=)
    set(scope INTERFACE)
  endif()
  set_target_properties(${target} PROPERTIES TQ_PRIVATE_INCLUDE ${private})
  if(M_DEPS)
    target_link_libraries(${target} ${scope} ${M_DEPS})
  endif()
  if(M_PRIVATE_DEPS)
    target_link_libraries(${target} PRIVATE ${M_PRIVATE_DEPS})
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
      else()
        add_subdirectory(${child})
      endif()
    endif()
  endforeach()
endfunction()

# The program of tq_test, tq_bench and tq_fuzz: its SOURCES (by default every
# *.cpp of the folder), and the module under test (MODULE) linked with its
# private headers visible. A macro: T_LIBS and the other arguments stay set
# for the caller.
macro(tq_program name)
  cmake_parse_arguments(T "" "MODULE" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_MODULE)
    target_link_libraries(${name} PRIVATE ${T_MODULE})
    target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:${T_MODULE},TQ_PRIVATE_INCLUDE>)
    target_compile_options(${name} PRIVATE
      -fmacro-prefix-map=$<TARGET_PROPERTY:${T_MODULE},TQ_PRIVATE_INCLUDE>/=)
  endif()
endmacro()

# The test programs' own sources take TQ_TEST_FLAGS after the build's flags:
# the presets compile them with less optimising than the modules they test,
# which keep the build's flags (most of a build's time goes to the tests'
# sources, and little of a test run to their code).
set(TQ_TEST_FLAGS "" CACHE STRING "Compile options added to the test programs' own sources")

# With TQ_TEST_CHECK (CI's release tree), each test program also gets a
# target <name>_check that compiles its sources to assembly and keeps none
# (-S -g0: every warning of the compile, those its code generation gives
# among them, without assembling, debug information or a link) with the
# program's own include folders, definitions and options; `tq_test_check`
# builds them all. So GCC's warnings reach every test source at about half
# a build's cost.
option(TQ_TEST_CHECK "Add <test>_check targets that compile each test program's sources for their warnings only" OFF)
if(TQ_TEST_CHECK)
  add_custom_target(tq_test_check)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/TqUnity.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/TqTestGroups.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/TqTestPch.cmake)

# `tq_libraries` builds every module's library, the fakes and the tests'
# helpers among them (tq_libraries_target, called once every folder is in).
function(tq_libraries_target)
  get_property(libraries GLOBAL PROPERTY TQ_LIBRARIES)
  add_custom_target(tq_libraries)
  add_dependencies(tq_libraries ${libraries})
endfunction()

function(tq_test_check name)
  get_target_property(sources ${name} SOURCES)
  add_library(${name}_check OBJECT EXCLUDE_FROM_ALL ${sources})
  # The program's include folders, definitions and options, those of what it
  # links among them, whenever the folder's CMakeLists added them.
  target_include_directories(${name}_check PRIVATE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${name}_check PRIVATE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
  target_compile_options(${name}_check PRIVATE $<TARGET_PROPERTY:${name},COMPILE_OPTIONS> -S -g0
                                                 -Wno-error=invalid-pch)
  # Headers that a library's build or the program's own steps generate come
  # before the check.
  target_link_libraries(${name}_check PRIVATE $<TARGET_PROPERTY:${name},LINK_LIBRARIES>)
  tq_test_check_pch(${name}_check)
  get_target_property(steps ${name} MANUALLY_ADDED_DEPENDENCIES)
  if(steps)
    add_dependencies(${name}_check ${steps})
  endif()
  # The program's own batches (its sources in the same order). The build's
  # launcher (ccache, which keeps such checks too) runs inside ours.
  set_target_properties(${name}_check PROPERTIES UNITY_BUILD ${TQ_UNITY} UNITY_BUILD_BATCH_SIZE ${TQ_UNITY_BATCH}
                        CXX_COMPILER_LAUNCHER "${CMAKE_SOURCE_DIR}/cmake/tqcheck.sh;${CMAKE_CXX_COMPILER_LAUNCHER}")
  add_dependencies(tq_test_check ${name}_check)
endfunction()

# tq_test(<name> [MODULE <module>] [SOURCES <files...>] [LIBS <libs...>])
# One GoogleTest executable (by default every *.cpp of the folder); every test
# case becomes a CTest test. MODULE links the module under test and lets the
# test see its private headers.
function(tq_test name)
  tq_program(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tqtestmain GTest::gtest GTest::gmock)
  if(TQ_TEST_FLAGS)
    separate_arguments(flags UNIX_COMMAND "${TQ_TEST_FLAGS}")
    target_compile_options(${name} PRIVATE ${flags})
  endif()
  tq_unity(${name} ${T_SOURCES})
  tq_test_pch(${name})
  if(TQ_TEST_CHECK)
    # Once the folder's CMakeLists has added the program's last source.
    # (A deferred call reads its arguments when it runs: the name is bound
    # now.)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL tq_test_check [[${name}]])")
  endif()
  if(TQ_TEST_GROUP GREATER 1)
    tq_test_groups(${name})
  else()
    # What tq_test_groups gives every group, each case here.
    set(props ${TQ_TEST_PROPERTIES_${name}})
    if(TQ_TEST_ENVIRONMENT_${name})
      list(JOIN TQ_TEST_ENVIRONMENT_${name} "\\;" env)
      list(APPEND props ENVIRONMENT "${env}")
    endif()
    if(props)
      set(props PROPERTIES ${props})
    endif()
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_TIMEOUT 120
      ${props})
  endif()
endfunction()

# tq_bench(<name> [MODULE <module>] [SOURCES <files...>] [LIBS <libs...>]): a Google Benchmark,
# with the shared main (tests/bench: pairs of ours beside a peer, medians).
# `tq_benchmarks` builds every one; each is also a CTest test, label
# "bench", that runs every benchmark of the program once for a moment
# (TQ_BENCH_MIN_TIME seconds; TQ_BENCH_SHORT=1 tells programs with a fixed
# workload of their own, such as a sweep of many seeds, to do the least): it
# fails when a benchmark reports an error or a pair loses a side, so a
# benchmark cannot rot unseen. It measures nothing worth reading: run the
# program itself for figures.
set(TQ_BENCH_MIN_TIME "0.001" CACHE STRING "Least seconds of each benchmark in the bench label's runs")
function(tq_bench name)
  tq_program(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tqbenchmain benchmark::benchmark)
  add_dependencies(tq_benchmarks ${name})
  add_test(NAME Bench.${name}
    COMMAND ${name} --benchmark_repetitions=1 --benchmark_min_time=${TQ_BENCH_MIN_TIME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(Bench.${name} PROPERTIES LABELS bench ENVIRONMENT TQ_BENCH_SHORT=1)
endfunction()

# tq_fuzz(<name> [MODULE <module>] SOURCES <files...> [LIBS <libs...>]): a libFuzzer target.
# `fuzz_targets` builds every target and only the libraries they link.
function(tq_fuzz name)
  tq_program(${name} ${ARGN})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  add_dependencies(fuzz_targets ${name})
endfunction()
