# quirvel_library(<name> SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
#   One static library per layer folder; includes are relative to the repository root.
# quirvel_test(<name> LABEL <label> SOURCES ... [DEPS ...] [ENV ...])
#   One GoogleTest executable per library, each test suite registered with CTest under the label
#   (each test case with -DQUIRVEL_TEST_PER_CASE=ON).
#   ENV takes NAME=value pairs that the test executable sets for itself at start; every CTest
#   test has a time limit, so that a hang fails the run instead of stalling it.
option(QUIRVEL_TEST_PER_CASE "Register every GoogleTest case as a CTest test of its own (one process each)" OFF)
if(QUIRVEL_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # The entry point every test program links, compiled once.
  add_library(quirvel_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/test_main.cpp)
  target_link_libraries(quirvel_test_main PUBLIC GTest::gtest GTest::gmock)
  quirvel_warnings(quirvel_test_main)
endif()

function(quirvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
  quirvel_warnings(${name})
endfunction()

function(quirvel_test name)
  if(NOT QUIRVEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS;ENV" ${ARGN})
  set(env_source "")
  if(ARG_ENV)
    string(JOIN "|" env_text ${ARG_ENV})
    string(REPLACE "\\" "\\\\" env_text "${env_text}")
    string(REPLACE "\"" "\\\"" env_text "${env_text}")
    set(env_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cpp)
    file(WRITE ${env_source} "extern \"C\" const char* QuirvelTestEnvironment() { return \"${env_text}\"; }\n")
  endif()
  add_executable(${name} ${ARG_SOURCES} ${env_source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} quirvel_test_main GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  quirvel_warnings(${name})
  # GoogleTest's assertions expand to an if/else that is guarded against a following else;
  # GCC still asks for braces around `if (c) EXPECT_EQ(...)`, which is safe as written.
  target_compile_options(${name} PRIVATE -Wno-dangling-else)
  # Tests find their fixtures through this definition, independent of the working directory.
  target_compile_definitions(${name} PRIVATE
    QUIRVEL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    QUIRVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(QUIRVEL_TEST_PER_CASE)
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_TIMEOUT 120
      PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 600)
  else()
    # One CTest test per GoogleTest suite, named <program>:<suite>; the list is written after
    # each build of the program and read by CTest through the include file.
    set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${name}> -D TEST_TARGET=${name}
              -D TEST_LABEL=${ARG_LABEL} -D TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}
              -D CTEST_FILE=${suites_file} -P ${PROJECT_SOURCE_DIR}/cmake/QuirvelGTestSuites.cmake
      BYPRODUCTS ${suites_file}
      VERBATIM)
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
    file(WRITE ${include_file}
      "if(EXISTS \"${suites_file}\")\n"
      "  include(\"${suites_file}\")\n"
      "else()\n"
      "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  endif()
endfunction()
