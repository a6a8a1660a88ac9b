cmake_minimum_required(VERSION 3.16)
# Builds a C caller of libulma and liborvane against an installed tree that
# has moved, with nothing but the tree's headers, link names and pkg-config
# files, runs it, moves the tree again and runs it once more:
#   cmake -DBUILD_DIR=<build tree> -DSTAGE=<scratch folder> -DCC=<C compiler>
#         [-DLINKER=<compiler driver>] [-DCFLAGS=<options>] -DSOURCE=<caller.c>
#         -P check_caller_build.cmake
# CFLAGS (compile and link) and LINKER (CC by default) are what the caller
# needs to load libraries built with the sanitizers: their runtime, and the
# C++ part of it that only the C++ compiler driver links. The second place
# holds a blank and quotes; the first only a blank, as pkg-config cannot
# print flags with a quote in them.
include(${CMAKE_CURRENT_LIST_DIR}/tree.cmake)
separate_arguments(CFLAGS UNIX_COMMAND "${CFLAGS}")

file(REMOVE_RECURSE ${STAGE})
install_tree(${BUILD_DIR} ${STAGE}/installed)
set(first "${STAGE}/moved once")
set(second "${STAGE}/moved 'twice\"")
file(RENAME ${STAGE}/installed ${first})

# The flags of both libraries, split as a shell splits them.
function(pkg_config option out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${first}/arvex64/lib/pkgconfig"
      pkg-config ${option} ulma orvane
    OUTPUT_VARIABLE flags ERROR_VARIABLE error RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config ${option} ulma orvane failed: ${error}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  foreach(flag IN LISTS flags)
    if(flag MATCHES "^-[IL](.*)$")
      string(FIND "${CMAKE_MATCH_1}" "${first}/" at)
      if(NOT at EQUAL 0)
        message(FATAL_ERROR "pkg-config ${option} names a folder outside the tree: ${flag}")
      endif()
    endif()
  endforeach()
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()
pkg_config(--cflags cflags)
pkg_config(--libs libs)

if(NOT LINKER)
  set(LINKER ${CC})
endif()
set(caller ${STAGE}/caller)
foreach(step "${CC};-std=c11;-pedantic;-Wall;-Wextra;-Werror;${CFLAGS};${cflags};-c;${SOURCE};-o;${caller}.o"
             "${LINKER};${CFLAGS};${caller}.o;-o;${caller};${libs}")
  execute_process(COMMAND ${step} OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the caller does not build against the installed tree:\n${step}\n${out}")
  endif()
endforeach()

# The caller needs the libraries by their link names and nothing else of the
# tree: no path into it, no run path.
execute_process(COMMAND readelf -d ${caller} OUTPUT_VARIABLE dynamic)
string(REGEX MATCHALL "\\((NEEDED|RPATH|RUNPATH)\\)[^\n]*\\[[^]\n]*\\]" entries "${dynamic}")
foreach(library libulma liborvane)
  if(NOT entries MATCHES "\\(NEEDED\\)[^\n]*\\[${library}\\.so\\]")
    message(FATAL_ERROR "the caller does not need ${library}.so by that name:\n${dynamic}")
  endif()
endforeach()
if(entries MATCHES "\\((RPATH|RUNPATH)\\)|\\[[^]]*/[^]]*\\]")
  message(FATAL_ERROR "the caller ties itself to a place:\n${dynamic}")
endif()

file(WRITE ${STAGE}/ulma.conf "psm 1.2 libulmap_psm.so.1.2 \" \"\n")
set(expected "interface version 0x10003
provider psm 1.2
incorrect internal usage of rank placement API
")
function(run_caller tree)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${tree}/arvex64/lib" "ULMA_CONFIG=${STAGE}/ulma.conf"
      --unset=ULMA_DEBUG --unset=KMQ_ROOT ${caller}
    WORKING_DIRECTORY ${STAGE}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL expected OR NOT err STREQUAL "")
    message(FATAL_ERROR "the caller in ${tree} ended with ${rc}\n"
      "standard output:\n${out}\nexpected:\n${expected}\nstandard error:\n${err}")
  endif()
endfunction()
run_caller(${first})
file(RENAME ${first} ${second})
run_caller(${second})

file(REMOVE_RECURSE ${STAGE})
message(STATUS "a C caller built against the installed tree ran from two places")
