# How every target compiles and links: the compiler launcher (CPU timing and
# ccache), clone-independent paths, and the linker.

# Each compile leaves its CPU seconds in <object>.cpu for scripts/build-report.
set(TB_LAUNCHER ${PROJECT_SOURCE_DIR}/scripts/cpu-time)
# ccache 4.7 takes no settings on its command line: pass them through env so
# precompiled headers and clones in other folders still hit the cache.
find_program(CCACHE ccache)
if(CCACHE)
  list(PREPEND TB_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR})
  list(APPEND TB_LAUNCHER ${CCACHE})
endif()
set(CMAKE_C_COMPILER_LAUNCHER ${TB_LAUNCHER})
set(CMAKE_CXX_COMPILER_LAUNCHER ${TB_LAUNCHER})

# Paths in debug info and __FILE__ relative to the source folder, so the same
# commit compiles to the same objects in any clone. ccache also needs it to
# hit across clones: otherwise it hashes the build folder into every -g
# compile.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)

# rcc stamps each resource with its file's time, which differs in every
# clone; a fixed date keeps the generated sources, and so ccache's hits, the
# same. (The launcher prefixes every custom command; the date is all it sets.)
set_property(GLOBAL PROPERTY RULE_LAUNCH_CUSTOM "env SOURCE_DATE_EPOCH=1")

# lld links the large sanitizer test programs several times faster than the
# default ld.bfd.
find_program(TB_LLD ld.lld)
if(TB_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# A fixed compile made beside the others with the same flags, never cached:
# its CPU time against its time on a quiet machine says how contended the
# build was, and scripts/build-report scales the compile limits by it.
function(tb_contention_probe)
  add_library(contention_probe OBJECT ${PROJECT_SOURCE_DIR}/cmake/contention_probe.cpp)
  set_target_properties(contention_probe PROPERTIES CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/scripts/cpu-time)
  # Its own warnings are no one's to mend.
  target_compile_options(contention_probe PRIVATE -w)
endfunction()
