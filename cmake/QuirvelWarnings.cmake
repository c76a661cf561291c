# Warnings for every target of the project: quirvel_warnings(<target>).
#
# QUIRVEL_WERROR turns every warning into an error; scripts/test (the CI build) sets it, so that
# a change that brings a warning fails there instead of piling up.
option(QUIRVEL_WERROR "Treat compiler warnings as errors" OFF)

function(quirvel_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Woverloaded-virtual
    -Wcast-align -Wnull-dereference -Wimplicit-fallthrough -Wno-missing-field-initializers)
  # GCC 12 reports a memcpy of about 2^63 bytes inside std::string whenever an optimised build
  # inlines an assignment or concatenation of a literal (its range analysis loses the length);
  # the copies are of a few bytes. Later compilers no longer say so.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(QUIRVEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # GCC's flow warnings only run in optimised builds, and there GCC 12 reports paths inside
    # inlined library code that cannot happen (a null pointer in a defaulted copy constructor or
    # a vector's data, a memmove past an array it checked, a variant member read uninitialised).
    # They stay warnings to read, not errors that stop a Release build.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE
        $<$<NOT:$<CONFIG:Debug>>:-Wno-error=null-dereference -Wno-error=array-bounds -Wno-error=maybe-uninitialized>)
    endif()
  endif()
endfunction()
