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

# Test programs go in batches twice the libraries' size: each batch repeats
# the template work of gtest, Qt and the coroutines its files share, and the
# larger batches cut the test programs' compile CPU by about a third (the
# build report's limit grows with the files in a batch).
set(TB_TEST_BATCH_FILES 16)
set(TB_TEST_BATCH_BYTES 200000)

# A GoogleTest program from `SOURCES`: compiled in unity batches (cmake/unity.cmake),
# on the shared precompiled test header, its cases registered with ctest by
# tb_gtest_suites. `ENVIRONMENT` is set for every test.
function(tb_gtest_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBS;ENVIRONMENT")
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBS} tambrel_testing GTest::gtest GTest::gtest_main GTest::gmock)
  tb_unity_batches(${target} ${arg_SOURCES} FILES ${TB_TEST_BATCH_FILES} BYTES ${TB_TEST_BATCH_BYTES})
  target_compile_options(${target} PRIVATE ${TB_TEST_COMPILE_OPTIONS})
  tb_reuse_pch(${target} tambrel_test_pch)
  tb_gtest_suites(${target} ENVIRONMENT ${arg_ENVIRONMENT})
endfunction()

# The cases of the GoogleTest program `target` as ctest tests: one process
# runs up to TB_CASES_PER_RUN cases of one suite, as a sanitized program's
# start (relocating and registering its globals, and the leak check's scan
# of them at exit) costs more than most cases. ctest lists the cases by
# running the program whenever it has changed (cmake/gtest_suites.cmake).
# Each case has TB_TEST_TIMEOUT seconds; a test, its cases' sum.
set(TB_CASES_PER_RUN 8)
function(tb_gtest_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ENVIRONMENT")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT "\
set(TB_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(TB_NAME [==[${target}]==])
set(TB_OUT [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])
set(TB_ENVIRONMENT [==[${arg_ENVIRONMENT}]==])
set(TB_TIMEOUT ${TB_TEST_TIMEOUT})
set(TB_CMAKE [==[${CMAKE_COMMAND}]==])
set(TB_CASES_PER_RUN ${TB_CASES_PER_RUN})
set(TB_INCLUDE \"\${CMAKE_CURRENT_LIST_FILE}\")
include([==[${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# add_test as CMake has it, and a check at the end of the adding directory
# (where alone its properties can be read) that the test has a TIMEOUT. The
# tests tb_gtest_suites adds are added only when ctest runs, with theirs.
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
