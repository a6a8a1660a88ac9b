# Checks the dynamic symbol table and the dynamic section of libulma:
# cmake -DLIBRARY=<path> -P check_exports.cmake
set(expected
  "ulma_get_api_version@@ULMA_1.2"
  "ulma_get_providers_list@@ULMA_1.2"
  "ulma_get_providers_num@@ULMA_1.2"
  "ulma_provider_fini@@ULMA_1.2"
  "ulma_provider_init@@ULMA_1.2"
  "ulma_provider_list@@ULMA_1.2"
  "ulma_specific_provider_init@@ULMA_1.2")

get_filename_component(name ${LIBRARY} NAME)
if(NOT name STREQUAL "libulma.so.1.2")
  message(FATAL_ERROR "library file is ${name}, expected libulma.so.1.2")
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
  message(FATAL_ERROR "libulma must have no soname:\n${dynamic}")
endif()
message(STATUS "seven exports at ULMA_1.2, no soname")
