cmake_minimum_required(VERSION 3.16)
# Checks the run paths of every ELF file under arvex64/ of the build tree and
# of an installation made from it:
#   cmake -DBUILD_DIR=<build tree> -DSTAGE=<scratch install prefix>
#         -DEXPECTED=<file>,... -P check_run_paths.cmake
# EXPECTED names the product files that must be there (the check would pass
# on a tree that holds none). Each entry of an RPATH or RUNPATH must be
# $ORIGIN or begin with $ORIGIN/: an empty entry is the current directory, a
# relative one is taken from the current directory, an absolute one ties the
# product to one place.
include(${CMAKE_CURRENT_LIST_DIR}/tree.cmake)

string(REPLACE "," ";" EXPECTED "${EXPECTED}")
foreach(file IN LISTS EXPECTED)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not built: ${file}")
  endif()
endforeach()

# The offending entries of one file's run paths, or nothing.
function(bad_run_path_entries file out)
  execute_process(COMMAND readelf -d ${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${file}")
  endif()
  set(bad)
  string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^\n]*\\[[^\n]*\\]" lines "${dynamic}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.*\\[(.*)\\]$" "\\1" path "${line}")
    # Empty entries (a whole run path that is empty included) are told apart.
    if(":${path}:" MATCHES "::")
      list(APPEND bad "(empty)")
    endif()
    string(REPLACE ":" ";" entries "${path}")
    foreach(entry IN LISTS entries)
      if(NOT entry STREQUAL "" AND NOT entry MATCHES "^\\$(ORIGIN|{ORIGIN})(/.*)?$")
        list(APPEND bad "${entry}")
      endif()
    endforeach()
  endforeach()
  set(${out} "${bad}" PARENT_SCOPE)
endfunction()

# Checks every ELF file under <root>/arvex64; returns how many there were.
function(check_tree root count)
  elf_files(${root}/arvex64 files)
  set(n 0)
  set(failures)
  foreach(file IN LISTS files)
    math(EXPR n "${n} + 1")
    bad_run_path_entries(${file} bad)
    if(NOT "${bad}" STREQUAL "")
      list(JOIN bad ", " bad)
      string(APPEND failures "  ${file}: ${bad}\n")
    endif()
  endforeach()
  if(NOT "${failures}" STREQUAL "")
    message(FATAL_ERROR "run path entries not relative to $ORIGIN:\n${failures}")
  endif()
  set(${count} ${n} PARENT_SCOPE)
endfunction()

check_tree(${BUILD_DIR} built)

install_tree(${BUILD_DIR} ${STAGE})
check_tree(${STAGE} installed)
file(REMOVE_RECURSE ${STAGE})

message(STATUS "run paths relative to $ORIGIN: ${built} built files, ${installed} installed files")
