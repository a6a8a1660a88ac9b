cmake_minimum_required(VERSION 3.16)
# Checks that an installation made with --strip holds no ELF file with a
# symbol table left, the coprocessor copy of meshgauge among them:
#   cmake -DBUILD_DIR=<build tree> -DSTAGE=<scratch install prefix>
#         -DEXPECTED=<path below the prefix>,... -P check_stripped.cmake
# EXPECTED names files that must be among those checked.
include(${CMAKE_CURRENT_LIST_DIR}/tree.cmake)

install_tree(${BUILD_DIR} ${STAGE} --strip)
elf_files(${STAGE} files)
string(REPLACE "," ";" EXPECTED "${EXPECTED}")
foreach(expected IN LISTS EXPECTED)
  if(NOT "${STAGE}/${expected}" IN_LIST files)
    message(FATAL_ERROR "not installed: ${expected}")
  endif()
endforeach()

set(unstripped)
foreach(file IN LISTS files)
  execute_process(COMMAND readelf -S -W ${file} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${file}")
  endif()
  if(sections MATCHES "\\.symtab")
    list(APPEND unstripped ${file})
  endif()
endforeach()
file(REMOVE_RECURSE ${STAGE})
if(unstripped)
  list(JOIN unstripped "\n  " unstripped)
  message(FATAL_ERROR "symbol table left after install --strip:\n  ${unstripped}")
endif()
list(LENGTH files n)
message(STATUS "no symbol table in the ${n} ELF files installed with --strip")
