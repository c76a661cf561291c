# Registers a GoogleTest program with CTest one test suite at a time (run after each build of
# the program by quirvel_test). A suite runs in one process: the program starts once for all
# its cases, which under the sanitizers costs a good part of a second for a large program.
#
# Input: TEST_EXECUTABLE, TEST_TARGET, TEST_LABEL, TEST_WORKING_DIR, CTEST_FILE.
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE rc
  TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${rc}):\n${listing}\n${errors}")
endif()

set(script "")
set(suites "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with a dot, before an optional comment
  # ("Typed/0.  # TypeParam = int"); case lines are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} 0)
  elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
  endif()
endforeach()
foreach(suite IN LISTS suites)
  # Without timings of an earlier run (a clean build), CTest starts the tests of higher cost
  # first: suites with many cases start early instead of trailing at the end of the run.
  set(name "${TEST_TARGET}:${suite}")
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " LABELS [==[${TEST_LABEL}]==] TIMEOUT 600 COST ${cases_${suite}})\n")
endforeach()
if(script STREQUAL "")
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suite")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
