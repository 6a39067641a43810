include(GoogleTest)

# Test code compiles without optimization: at -O1 the sanitizers make the
# optimizer the larger part of a test file's compile time (about two thirds
# of it), and tests gain little from it. The libraries under test keep the
# build's own level. The precompiled test header (testing/) is made with the
# same level, as GCC uses one only under the level it was built with.
set(TB_TEST_COMPILE_OPTIONS -O0)

# A GoogleTest program from `SOURCES`: compiled in unity batches of about 8
# files, on the shared precompiled test header, each test registered with ctest on its
# own so that ctest runs them in parallel. `ENVIRONMENT` is set for every
# test.
function(tb_gtest_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBS;ENVIRONMENT")
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBS} tambrel_testing GTest::gtest GTest::gtest_main GTest::gmock)
  # As many batches as 8 files a batch needs, filled evenly (9 files make
  # 5 + 4, not 8 + 1).
  list(LENGTH arg_SOURCES files)
  math(EXPR batches "(${files} + 7) / 8")
  math(EXPR batch_size "(${files} + ${batches} - 1) / ${batches}")
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch_size})
  target_compile_options(${target} PRIVATE ${TB_TEST_COMPILE_OPTIONS})
  tb_reuse_pch(${target} tambrel_test_pch)
  # ctest lists the tests by running the program (a slow sanitizer start on
  # a loaded machine, hence the long timeout) whenever it has changed.
  set(properties)
  if(arg_ENVIRONMENT)
    set(properties PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${target} EXTRA_ARGS --gtest_brief=1 DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    ${properties})
endfunction()
