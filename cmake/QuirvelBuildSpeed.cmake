# Settings that make a clean build faster without changing what is built.
#
# QUIRVEL_UNITY compiles the sources of each library and test program in batches, one
# translation unit per batch: the headers (the standard library, GoogleTest, Qt) are parsed and
# their inline functions compiled once per batch instead of once per file. scripts/test (the CI
# build, always from scratch) turns it on; an everyday build that recompiles one file keeps it
# off. Sources are written so that they can share a batch: names private to a file live in an
# anonymous namespace with names that no other file of the same target uses.
option(QUIRVEL_UNITY "Compile each target's sources in batches (faster clean builds)" OFF)
if(QUIRVEL_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

# The LLVM linker links the large sanitizer-instrumented test programs in about half the time
# of the default one; it is used where it is installed.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" QUIRVEL_HAVE_LLD)
if(QUIRVEL_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
