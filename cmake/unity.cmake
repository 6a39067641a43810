# Compiles `target` in unity batches: as many as FILES files (8 unless
# given) or BYTES bytes of source (100 kB unless given) a batch need, filled
# in order up to an even share of the sources' bytes, so that a run of large
# files spreads over more batches instead of making one batch too slow (the
# build report's limit). Files marked SKIP_UNITY_BUILD_INCLUSION stay on
# their own, and so do those with compile settings of their own (which CMake
# leaves out of a batch anyway) or without the precompiled header.
function(tb_unity_batches target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILES;BYTES" "")
  if(NOT arg_FILES)
    set(arg_FILES 8)
  endif()
  if(NOT arg_BYTES)
    set(arg_BYTES 100000)
  endif()
  set(sources)
  set(total 0)
  foreach(source IN LISTS arg_UNPARSED_ARGUMENTS)
    if(NOT source MATCHES "\\.(cpp|cc)$")
      continue()
    endif()
    set(alone OFF)
    foreach(property SKIP_UNITY_BUILD_INCLUSION SKIP_PRECOMPILE_HEADERS COMPILE_DEFINITIONS COMPILE_OPTIONS
        COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value ${source} ${property})
      if(value)
        set(alone ON)
      endif()
    endforeach()
    if(alone)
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
  # The service's tests at 8 a batch took 70-80 s each: hence the bytes too.
  math(EXPR batches "(${files} + ${arg_FILES} - 1) / ${arg_FILES}")
  math(EXPR by_size "(${total} + ${arg_BYTES} - 1) / ${arg_BYTES}")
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
  # A batch is one file to GCC, so a type of a file's anonymous namespace
  # in another file's coroutine frame reads as a header's: not a fault here.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# qmlcachegen's files of `target`, FILES (16 unless given) to a batch. They
# are generated, so have no size yet; each is a byte array in a namespace
# of its own, and nearly all of its compile time is one Qt header.
function(tb_unity_qmlcache target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILES" "")
  if(NOT arg_FILES)
    set(arg_FILES 16)
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "/\\.rcc/qmlcache/.*_(qml|js|mjs)\\.cpp$")
  set(i 0)
  foreach(source IN LISTS sources)
    math(EXPR group "${i} / ${arg_FILES}")
    set_source_files_properties(${source} TARGET_DIRECTORY ${target}
      PROPERTIES UNITY_GROUP ${target}_qml_${group})
    math(EXPR i "${i} + 1")
  endforeach()
  if(i GREATER 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endif()
endfunction()

# The core and the service (libtambrel.so) compile in batches in the Debug
# build, CI's and the tests', and file by file in the others. Batched, the
# Release library laid its code out so that the unlock first touched about
# 1 MB more of it: bench_open_list's unlock peak, which counts those pages,
# read 4.26-4.40 times vault.bin against 3.87-3.90, with the same heap.
function(tb_unity_library target)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    tb_unity_batches(${target} ${ARGN})
  endif()
endfunction()
