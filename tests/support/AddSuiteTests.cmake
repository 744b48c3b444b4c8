# Run after a test program is linked: lists its tests and writes one ctest
# entry per test suite (one process for the suite's tests; a Qt WebEngine
# page process or a QApplication starts once, not once per test). A suite
# of more than MAX_TESTS tests is cut into shards that ctest can run side
# by side. gtest prints each failing test's name in the entry's output. An
# entry whose tests passed with one skipped ends with status 77
# (runAllTests(), tests/support/TestSupport.h), which ctest shows as skipped;
# each skip's name and reason are in Testing/Temporary/LastTest.log.
#
# Arguments (-D): TEST_EXECUTABLE, TEST_PREFIX, CTEST_FILE, WORKING_DIR,
# ENVIRONMENT (a ;-list, passed with | for ;), TIMEOUT, MAX_TESTS, and
# optionally ENVIRONMENT_MODIFICATION (one entry, as ctest's property).
string(REPLACE "|" ";" environment "${ENVIRONMENT}")
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_|/DISABLED_")
      set(suite "")
    else()
      list(APPEND suites "${suite}")
      set(count_${suite} 0)
    endif()
  elseif(suite AND line MATCHES "^  ([^ ]+)$" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()

set(content "")
foreach(suite IN LISTS suites)
  # Suites named ...OnADisplay have an entry of their own on an X server
  # (tests/support/on_display.py), ...OnTwoScreens one offscreen with two
  # screens (tests/support/two-screens.json); here they only skip.
  if(count_${suite} EQUAL 0 OR suite MATCHES "OnADisplay$" OR suite MATCHES "OnTwoScreens$")
    continue()
  endif()
  math(EXPR shards "(${count_${suite}} + ${MAX_TESTS} - 1) / ${MAX_TESTS}")
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    set(name "${TEST_PREFIX}${suite}")
    set(shard_environment "${environment}")
    if(shards GREATER 1)
      math(EXPR number "${shard} + 1")
      string(APPEND name "/${number}of${shards}")
      list(APPEND shard_environment "GTEST_TOTAL_SHARDS=${shards}" "GTEST_SHARD_INDEX=${shard}")
    endif()
    string(APPEND content
      "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
      " ENVIRONMENT [==[${shard_environment}]==] TIMEOUT ${TIMEOUT} SKIP_RETURN_CODE 77)\n")
    if(ENVIRONMENT_MODIFICATION)
      string(APPEND content "set_tests_properties([==[${name}]==] PROPERTIES"
        " ENVIRONMENT_MODIFICATION [==[${ENVIRONMENT_MODIFICATION}]==])\n")
    endif()
  endforeach()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
