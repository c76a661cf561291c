# Sanitizers apply to the whole build so that every library and test is instrumented alike.
if(QUIRVEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The instrumented programs are linked at a fixed address: as position-independent executables
  # they carry millions of relative relocations (every UBSan check site and ASan global points
  # into the program), which the loader applies at each start, dirtying each page it touches.
  # That doubled the start of a large test program to 1.5 CPU seconds, paid once for every suite
  # CTest runs and for every tool the tests start, and made each fork copy those pages.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
# Results depend on IEEE rounding (round half to even): never let the optimiser relax it.
add_compile_options(-fno-fast-math -ffp-contract=off)
# ThreadSanitizer, for the tests of code where threads meet (a separate build: it cannot be
# combined with AddressSanitizer). scripts/test builds and runs the frame-grab test with it.
option(QUIRVEL_TSAN "Build with ThreadSanitizer" OFF)
if(QUIRVEL_TSAN)
  if(QUIRVEL_SANITIZE)
    message(FATAL_ERROR "QUIRVEL_TSAN and QUIRVEL_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread)
endif()

# quirvel_optimise_under_sanitizers(<target> [SOURCES <files...>])
#   The code the tests spend their time in (image analysis, the database engine with its
#   fields and files) is compiled with -O1 in the sanitizer build: still fully instrumented, but
#   the tests that measure whole images, compress megabytes or run SQL over thousands of rows
#   run two to several times faster than at -O0, where every std::string accessor stays a call.
#   Floating-point results stay the same (no fast-math, no contraction). With SOURCES, only
#   those files of the target.
function(quirvel_optimise_under_sanitizers target)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  if(NOT QUIRVEL_SANITIZE)
    return()
  endif()
  if(ARG_SOURCES)
    set_source_files_properties(${ARG_SOURCES} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -O1)
  else()
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()
