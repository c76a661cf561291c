# Settings that make a clean build faster without changing what is built.
#
# QUIRVEL_UNITY compiles the sources of each library and test program in batches, one
# translation unit per batch: the headers (the standard library, GoogleTest, Qt) are parsed and
# their inline functions compiled once per batch instead of once per file. scripts/test (the CI
# build, always from scratch) turns it on; an everyday build that recompiles one file keeps it
# off. Sources are written so that they can share a batch: names private to a file live in an
# anonymous namespace with names that no other file of the same target uses.
#
# Under the sanitizers at -O0 most of a test file's compile time goes into the instrumented
# code of the templates it instantiates (GoogleTest's assertions and matchers, the standard
# containers), which a batch emits once for all its files: batches of 32 sources took a fifth
# to a third less CPU time than batches of 8 for the engine libraries and their test programs.
# A batch of the SQL tests then needs about 2 GB of memory.
option(QUIRVEL_UNITY "Compile each target's sources in batches (faster clean builds)" OFF)
if(QUIRVEL_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(QUIRVEL_UNITY_BATCH_SIZE 32 CACHE STRING "Sources per batch of a unity build")
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${QUIRVEL_UNITY_BATCH_SIZE})
endif()

# The LLVM linker links the large sanitizer-instrumented test programs in about half the time
# of the default one; it is used where it is installed.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" QUIRVEL_HAVE_LLD)
if(QUIRVEL_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
