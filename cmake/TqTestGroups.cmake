# Test cases run in groups: TQ_TEST_GROUP cases of a test program to a
# process. Each process of a sanitizer build spends most of a second starting
# (relocations, the sanitizer's tables, its leak check at exit, a window
# test's own X server) before its first case; CI runs thousands of cases,
# so it runs them a group at a time. A group is one of GoogleTest's shards
# of the program (every K-th case), so neighbouring cases, such as the
# shards of one parameterised test, run in different processes. With 1 (the
# default) every case is a CTest test of its own, named after it, as
# `ctest -R` expects; the README's test rules keep a program passing whole as
# well as case by case, so both ways hold.
#
# Run as a script (cmake -P) after each link, it lists the program's cases
# and writes its groups as CTest tests named <program>.<i>/<K>.
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND "${TQ_EXE}" --gtest_list_tests "--gtest_filter=-*DISABLED_*"
                  WORKING_DIRECTORY "${TQ_DIR}" TIMEOUT 120
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TQ_EXE} --gtest_list_tests failed (${rc}):\n${listing}")
  endif()
  # What the program's CMakeLists asked of every group (tq_test_groups).
  set(TQ_EXTRA_ENV "")
  set(TQ_EXTRA_PROPS "")
  if(TQ_EXTRA AND EXISTS "${TQ_EXTRA}")
    include("${TQ_EXTRA}")
  endif()
  # Suites start a line, cases are indented.
  string(REGEX MATCHALL "\n  [^ \n]+" found "\n${listing}")
  list(LENGTH found cases)
  set(script "")
  if(cases GREATER 0)
    math(EXPR groups "(${cases} + ${TQ_GROUP} - 1) / ${TQ_GROUP}")
    math(EXPR last "${groups} - 1")
    foreach(i RANGE ${last})
      math(EXPR n "${i} + 1")
      set(test "${TQ_NAME}.${n}/${groups}")
      string(APPEND script
        "add_test([==[${test}]==] [==[${TQ_EXE}]==])\n"
        "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${TQ_DIR}]==]"
        " ENVIRONMENT \"GTEST_TOTAL_SHARDS=${groups};GTEST_SHARD_INDEX=${i}${TQ_EXTRA_ENV}\"${TQ_EXTRA_PROPS})\n")
    endforeach()
  endif()
  file(WRITE "${TQ_OUT}" "${script}")
  return()
endif()

set(TQ_TEST_GROUP 1 CACHE STRING
    "Test cases of a program that one CTest test runs in one process (1: each case alone)")

# tq_test_groups(<program>): the program's cases as CTest tests, a group of
# TQ_TEST_GROUP cases each, listed after every link. A program whose cases
# run long sets TQ_TEST_GROUP_<program> before its tq_test to take fewer to
# a process, so that no group runs long. TQ_TEST_ENVIRONMENT_<program>
# (NAME=VALUE entries) and TQ_TEST_PROPERTIES_<program> (property and value
# pairs, as set_tests_properties takes them) reach every group.
function(tq_test_groups name)
  set(group ${TQ_TEST_GROUP})
  if(DEFINED TQ_TEST_GROUP_${name} AND TQ_TEST_GROUP_${name} LESS group)
    set(group ${TQ_TEST_GROUP_${name}})
  endif()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${name}_groups)
  set(env "")
  foreach(entry ${TQ_TEST_ENVIRONMENT_${name}})
    string(APPEND env ";${entry}")
  endforeach()
  set(props "")
  foreach(word ${TQ_TEST_PROPERTIES_${name}})
    string(APPEND props " [==[${word}]==]")
  endforeach()
  file(WRITE ${base}_extra.cmake
    "set(TQ_EXTRA_ENV [===[${env}]===])\nset(TQ_EXTRA_PROPS [===[${props}]===])\n")
  add_custom_command(TARGET ${name} POST_BUILD
    BYPRODUCTS ${base}_tests.cmake
    COMMAND ${CMAKE_COMMAND} -D TQ_EXE=$<TARGET_FILE:${name}> -D TQ_NAME=${name}
            -D TQ_DIR=${CMAKE_CURRENT_BINARY_DIR} -D TQ_GROUP=${group}
            -D TQ_EXTRA=${base}_extra.cmake
            -D TQ_OUT=${base}_tests.cmake -P ${CMAKE_SOURCE_DIR}/cmake/TqTestGroups.cmake
    VERBATIM)
  file(WRITE ${base}_include.cmake
    "if(EXISTS \"${base}_tests.cmake\")\n"
    "  include(\"${base}_tests.cmake\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()
