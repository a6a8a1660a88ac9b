cmake_minimum_required(VERSION 3.16)
# Checks the file name, the dynamic symbol table and the dynamic section of a
# shared library of the tag-matching layer:
#   cmake -DLIBRARY=<path> [-DNAME=<file name>] [-DEXPORTS=<symbol@@node>,...]
#         [-DNEEDED=<library>,...] [-DREFERENCES=<symbol@node>,...] -P check_exports.cmake
# NAME and EXPORTS default to libulma's. Every library is checked for having
# no soname and no run path; NEEDED and REFERENCES, when given, must be among
# its needed libraries and its undefined symbols. A reference <prefix>*@<node>
# asks for at least one undefined symbol beginning with <prefix>, and for
# every such symbol to be bound to <node>.
if(NOT DEFINED NAME)
  set(NAME "libulma.so.1.2")
endif()
if(NOT DEFINED EXPORTS)
  set(EXPORTS "ulma_get_api_version@@ULMA_1.2,ulma_get_providers_list@@ULMA_1.2,\
ulma_get_providers_num@@ULMA_1.2,ulma_provider_fini@@ULMA_1.2,ulma_provider_init@@ULMA_1.2,\
ulma_provider_list@@ULMA_1.2,ulma_specific_provider_init@@ULMA_1.2")
endif()
# Lists travel as comma-separated text: a ';' would split the test's command.
foreach(list EXPORTS NEEDED REFERENCES)
  string(REPLACE "," ";" ${list} "${${list}}")
endforeach()

get_filename_component(name ${LIBRARY} NAME)
if(NOT name STREQUAL NAME)
  message(FATAL_ERROR "library file is ${name}, expected ${NAME}")
endif()

# Lines of `nm -D <options>` as "name@version" (absolute symbols, which are
# the version nodes themselves, left out).
function(dynamic_symbols options out)
  execute_process(COMMAND nm -D ${options} ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]* *([A-Za-z]) (.+)$" AND NOT CMAKE_MATCH_1 STREQUAL "A")
      list(APPEND names "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

dynamic_symbols(--defined-only exported)
list(SORT exported)
list(SORT EXPORTS)
if(NOT exported STREQUAL EXPORTS)
  message(FATAL_ERROR "exported symbols:\n  ${exported}\nexpected:\n  ${EXPORTS}")
endif()

dynamic_symbols(--undefined-only referenced)
foreach(reference IN LISTS REFERENCES)
  if(reference MATCHES "^([^*@]+)\\*@(.+)$")
    set(prefix "${CMAKE_MATCH_1}")
    set(node "${CMAKE_MATCH_2}")
    string(REPLACE "." "\\." node_pattern "${node}")
    set(found 0)
    foreach(symbol IN LISTS referenced)
      string(FIND "${symbol}" "${prefix}" at)
      if(at EQUAL 0)
        math(EXPR found "${found} + 1")
        if(NOT symbol MATCHES "@${node_pattern}$")
          message(FATAL_ERROR "${symbol} is not referenced at ${node}")
        endif()
      endif()
    endforeach()
    if(found EQUAL 0)
      message(FATAL_ERROR "no reference beginning with ${prefix} among:\n  ${referenced}")
    endif()
  elseif(NOT reference IN_LIST referenced)
    message(FATAL_ERROR "no reference ${reference} among:\n  ${referenced}")
  endif()
endforeach()

execute_process(COMMAND readelf -d ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
if(dynamic MATCHES "\\((SONAME|RPATH|RUNPATH)\\)")
  message(FATAL_ERROR "${NAME} must have no soname and no run path:\n${dynamic}")
endif()
foreach(library IN LISTS NEEDED)
  string(REPLACE "." "\\." pattern "${library}")
  if(NOT dynamic MATCHES "\\(NEEDED\\) *Shared library: \\[${pattern}\\]")
    message(FATAL_ERROR "${NAME} does not need ${library}:\n${dynamic}")
  endif()
endforeach()
list(LENGTH EXPORTS count)
message(STATUS "${NAME}: ${count} exports, no soname, no run path")
