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

# Compiles `target` in unity batches: as many as 8 files or 100 kB of
# source a batch need, filled in order up to an even share of the sources' bytes, so that a run
# of large files spreads over more batches instead of making one batch too
# slow (the build report's limit). Files marked SKIP_UNITY_BUILD_INCLUSION
# stay on their own.
function(tb_unity_batches target)
  set(sources)
  set(total 0)
  foreach(source IN LISTS ARGN)
    get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
    if(skip OR NOT source MATCHES "\\.(cpp|cc)$")
      continue()
    endif()
    if(IS_ABSOLUTE ${source})
      set(path ${source})
    else()
      set(path ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    endif()
    file(SIZE ${path} size)
    list(APPEND sources ${source})
    list(APPEND sizes ${size})
    math(EXPR total "${total} + ${size}")
  endforeach()
  list(LENGTH sources files)
  if(files EQUAL 0)
    return()
  endif()
  # At most 8 files, and at most about 100 kB of source, a batch: the
  # service's tests at 8 a batch took 70-80 s each.
  math(EXPR batches "(${files} + 7) / 8")
  math(EXPR by_size "(${total} + 99999) / 100000")
  if(by_size GREATER batches)
    set(batches ${by_size})
  endif()
  math(EXPR share "${total} / ${batches}")
  # A file opens a new batch when more than half of it would go past the
  # share.
  set(group 0)
  set(filled 0)
  set(before 0)
  set(groups)
  math(EXPR last "${files} - 1")
  foreach(i RANGE ${last})
    list(GET sizes ${i} size)
    math(EXPR reach "${filled} + ${size} / 2")
    if(filled GREATER 0 AND reach GREATER share)
      math(EXPR group "${group} + 1")
      set(before ${filled})
      set(filled 0)
    endif()
    math(EXPR filled "${filled} + ${size}")
    list(APPEND groups ${group})
  endforeach()
  # A small last batch joins the one before it when the two stay within a
  # tenth over the share.
  math(EXPR both "${before} + ${filled}")
  math(EXPR bound "${share} + ${share} / 10")
  if(group GREATER 0 AND NOT both GREATER bound)
    math(EXPR merged "${group} - 1")
    list(TRANSFORM groups REPLACE "^${group}$" ${merged})
  endif()
  foreach(i RANGE ${last})
    list(GET sources ${i} source)
    list(GET groups ${i} group)
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${target}_${group})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# A GoogleTest program from `SOURCES`: compiled in unity batches (above),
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
