# Checks the dynamic symbol table and the dynamic section of a library of
# the tag-matching layer:
#   cmake -DLIBRARY=<path> [-DFILE_NAME=<name>] [-DEXPORTS=<a,b,...>] [-DNEEDED=<lib;...>]
#         [-DREFERENCES=<prefix> -DREFERENCE_VERSION=<node>] -P check_exports.cmake
# FILE_NAME is the library's expected file name and EXPORTS its exports, all
# at ULMA_1.2 (both default to libulma's); every library in NEEDED must be
# among its NEEDED entries; every undefined symbol whose name begins with
# REFERENCES must be bound to REFERENCE_VERSION. It must have no soname.
if(NOT DEFINED FILE_NAME)
  set(FILE_NAME "libulma.so.1.2")
endif()
if(NOT DEFINED EXPORTS)
  set(EXPORTS ulma_get_api_version ulma_get_providers_list ulma_get_providers_num
    ulma_provider_fini ulma_provider_init ulma_provider_list ulma_specific_provider_init)
endif()
string(REPLACE "," ";" EXPORTS "${EXPORTS}")
set(expected)
foreach(symbol IN LISTS EXPORTS)
  list(APPEND expected "${symbol}@@ULMA_1.2")
endforeach()
list(SORT expected)
list(LENGTH expected count)

get_filename_component(name ${LIBRARY} NAME)
if(NOT name STREQUAL FILE_NAME)
  message(FATAL_ERROR "library file is ${name}, expected ${FILE_NAME}")
endif()

execute_process(COMMAND nm -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
# Each line: address, type, name@version. The version node itself shows up
# as an absolute symbol and is not an export.
string(REPLACE "\n" ";" lines "${symbols}")
set(exported)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]* ([A-Za-z]) (.+)$")
    if(NOT CMAKE_MATCH_2 STREQUAL "ULMA_1.2")
      list(APPEND exported "${CMAKE_MATCH_2}")
    endif()
  endif()
endforeach()
list(SORT exported)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported symbols:\n  ${exported}\nexpected:\n  ${expected}")
endif()

execute_process(COMMAND readelf -d ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
if(dynamic MATCHES "\\(SONAME\\)")
  message(FATAL_ERROR "${FILE_NAME} must have no soname:\n${dynamic}")
endif()
foreach(library IN LISTS NEEDED)
  string(REPLACE "." "\\." pattern "${library}")
  if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[${pattern}\\]")
    message(FATAL_ERROR "${FILE_NAME} does not need ${library}:\n${dynamic}")
  endif()
endforeach()
if(DEFINED REFERENCES)
  execute_process(COMMAND nm -D --undefined-only ${LIBRARY}
    OUTPUT_VARIABLE undefined RESULT_VARIABLE rc)
  string(REPLACE "\n" ";" lines "${undefined}")
  set(references 0)
  foreach(line IN LISTS lines)
    if(line MATCHES " U (${REFERENCES}[^@]*)(@.*)?$")
      math(EXPR references "${references} + 1")
      if(NOT CMAKE_MATCH_2 STREQUAL "@${REFERENCE_VERSION}")
        message(FATAL_ERROR "${CMAKE_MATCH_1} is not referenced at ${REFERENCE_VERSION}: ${line}")
      endif()
    endif()
  endforeach()
  if(references EQUAL 0)
    message(FATAL_ERROR "${FILE_NAME} references no ${REFERENCES} symbol")
  endif()
endif()
message(STATUS "${FILE_NAME}: ${count} exports at ULMA_1.2, no soname")
