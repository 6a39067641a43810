include(GoogleTest)

# Every test ends within TB_TEST_TIMEOUT seconds, so that a test that hangs
# fails alone instead of using up the run. A test that needs longer sets its
# own TIMEOUT with a comment saying why; add_test (below) refuses a test
# without one.
set(TB_TEST_TIMEOUT 60)

# Test code compiles without optimization: at -O1 the sanitizers make the
# optimizer the larger part of a test file's compile time (about two thirds
# of it), and tests gain little from it. The libraries under test keep the
# build's own level. The precompiled test header (testing/) is made with the
# same level, as GCC uses one only under the level it was built with.
# A release build keeps its level for test code too: the load test and the
# benchmarks time the loopback service's answers, whose JSON work at -O0 cost
# a sync of a large vault more than the client's. Optimizing only the
# service's files would not do: the linker keeps one copy of each inline
# function, whichever object it meets first.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(TB_TEST_COMPILE_OPTIONS)
else()
  set(TB_TEST_COMPILE_OPTIONS -O0)
endif()

# A GoogleTest program from `SOURCES`: compiled in unity batches (cmake/unity.cmake),
# on the shared precompiled test header, each test registered with ctest on its
# own so that ctest runs them in parallel. `ENVIRONMENT` is set for every
# test.
function(tb_gtest_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBS;ENVIRONMENT")
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBS} tambrel_testing GTest::gtest GTest::gtest_main GTest::gmock)
  tb_unity_batches(${target} ${arg_SOURCES})
  target_compile_options(${target} PRIVATE ${TB_TEST_COMPILE_OPTIONS})
  tb_reuse_pch(${target} tambrel_test_pch)
  # ctest lists the tests by running the program (a slow sanitizer start on
  # a loaded machine, hence the long timeout) whenever it has changed.
  # gtest_discover_tests flattens a list value into separate arguments, so
  # a first variable goes in ENVIRONMENT and a second in
  # ENVIRONMENT_MODIFICATION, each a single value.
  set(properties TIMEOUT ${TB_TEST_TIMEOUT})
  if(arg_ENVIRONMENT)
    list(POP_FRONT arg_ENVIRONMENT first)
    list(APPEND properties ENVIRONMENT "${first}")
    list(LENGTH arg_ENVIRONMENT more)
    if(more GREATER 1)
      message(FATAL_ERROR "tb_gtest_program: at most two ENVIRONMENT variables")
    elseif(more EQUAL 1)
      string(REGEX REPLACE "^([^=]*)=" "\\1=set:" modification "${arg_ENVIRONMENT}")
      list(APPEND properties ENVIRONMENT_MODIFICATION "${modification}")
    endif()
  endif()
  gtest_discover_tests(${target} EXTRA_ARGS --gtest_brief=1 DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES ${properties})
endfunction()

# add_test as CMake has it, and a check at the end of the adding directory
# (where alone its properties can be read) that the test has a TIMEOUT. The
# tests gtest_discover_tests finds are added only when they run;
# tb_gtest_program gives them theirs.
function(add_test)
  _add_test(${ARGV})
  if(ARGV0 STREQUAL "NAME")
    set(name ${ARGV1})
  else()
    set(name ${ARGV0})
  endif()
  # Deferred arguments are read when the call runs: the name goes in now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL tb_check_test_timeout [[${name}]])")
endfunction()

function(tb_check_test_timeout name)
  get_test_property(${name} TIMEOUT timeout)
  if(NOT timeout)
    message(FATAL_ERROR "the test ${name} (${CMAKE_CURRENT_SOURCE_DIR}) has no TIMEOUT")
  endif()
endfunction()
