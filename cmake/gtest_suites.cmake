# Run by ctest before the tests (see tb_gtest_suites in testing.cmake): lists
# the cases of TB_PROGRAM and adds one test per run of at most
# TB_CASES_PER_RUN cases of one suite, named "<TB_NAME>:<suite>" (with
# "/<n>" after it where a suite takes several runs). The list is made again
# only when the program, this file or the file that includes it (TB_INCLUDE)
# is newer than it.
#
# TB_PROGRAM, TB_NAME, TB_OUT: the program, its name, the file of tests made.
# TB_ENVIRONMENT: NAME=value pairs for the listing and each test.
# TB_TIMEOUT: the seconds each case may take; a run may take its cases' sum.
# TB_CMAKE: cmake, which ctest does not name.

if(NOT EXISTS "${TB_PROGRAM}")
  # Not built yet: ctest says so for each test it cannot find.
  add_test("${TB_NAME}:NOT_BUILT" "${TB_PROGRAM}")
  return()
endif()
if(EXISTS "${TB_OUT}" AND NOT "${TB_PROGRAM}" IS_NEWER_THAN "${TB_OUT}" AND
   NOT "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${TB_OUT}" AND NOT "${TB_INCLUDE}" IS_NEWER_THAN "${TB_OUT}")
  include("${TB_OUT}")
  return()
endif()

execute_process(COMMAND "${TB_CMAKE}" -E env ${TB_ENVIRONMENT} "${TB_PROGRAM}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TB_PROGRAM} --gtest_list_tests failed (${status}):\n${listing}\n${errors}")
endif()

# "Suite." starts a suite (a typed one adds "  # TypeParam = ..."), and
# "  Case" names one of its cases; gtest_main's greeting is neither.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite})
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    list(APPEND cases_${suite} "${CMAKE_MATCH_1}")
  endif()
endforeach()

function(tb_bracket out value)
  set(eq "=")
  while(value MATCHES "]${eq}]")
    string(APPEND eq "=")
  endwhile()
  set(${out} "[${eq}[${value}]${eq}]" PARENT_SCOPE)
endfunction()

set(text "# Made by cmake/gtest_suites.cmake from ${TB_PROGRAM} --gtest_list_tests.\n")
set(properties)
if(TB_ENVIRONMENT)
  tb_bracket(environment "${TB_ENVIRONMENT}")
  set(properties " ENVIRONMENT ${environment}")
endif()
tb_bracket(program "${TB_PROGRAM}")
foreach(suite IN LISTS suites)
  list(LENGTH cases_${suite} count)
  if(count EQUAL 0)
    continue()
  endif()
  math(EXPR runs "(${count} + ${TB_CASES_PER_RUN} - 1) / ${TB_CASES_PER_RUN}")
  set(run 0)
  while(run LESS runs)
    math(EXPR first "${run} * ${TB_CASES_PER_RUN}")
    math(EXPR run "${run} + 1")
    if(runs EQUAL 1)
      set(name "${TB_NAME}:${suite}")
      set(filter "${suite}.*")
      set(taken ${count})
    else()
      set(name "${TB_NAME}:${suite}/${run}")
      list(SUBLIST cases_${suite} ${first} ${TB_CASES_PER_RUN} chosen)
      list(TRANSFORM chosen PREPEND "${suite}.")
      list(JOIN chosen ":" filter)
      list(LENGTH chosen taken)
    endif()
    math(EXPR timeout "${TB_TIMEOUT} * ${taken}")
    tb_bracket(quoted_name "${name}")
    tb_bracket(quoted_filter "--gtest_filter=${filter}")
    string(APPEND text "add_test(${quoted_name} ${program} ${quoted_filter} --gtest_brief=1)\n")
    string(APPEND text "set_tests_properties(${quoted_name} PROPERTIES TIMEOUT ${timeout}${properties})\n")
  endwhile()
endforeach()
file(WRITE "${TB_OUT}" "${text}")
include("${TB_OUT}")
