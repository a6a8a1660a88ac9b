# Checks that liborvane exports the time, function, message-size and counter
# analyses and keeps their shared helpers to itself:
# cmake -DLIBRARY=<path> -P check_analysis_exports.cmake
set(exported_analyses
  getMPITimeForRank getCollOpsTimeForRank getMPIFuncInfoForRank getCollOpFuncInfoForRank
  getPerFuncMPIFuncInfo getPerRankMPITime getPerRankCollOpsTime
  getMessageSizes getSortedMessageSizes getSumData getMinMaxForCounter)
set(hidden_helpers "operator+=" getActivityTime getTotalMPITime)

execute_process(COMMAND nm -D --defined-only -C ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

set(symbols "\n${symbols}")
# Lines read "<address> <type> <demangled name>"; a function defined in the
# library's code has type T.
foreach(name IN LISTS exported_analyses)
  if(NOT symbols MATCHES "\n[0-9a-f]+ T stats::native::algo::${name}\\(")
    message(FATAL_ERROR "liborvane does not export stats::native::algo::${name}")
  endif()
endforeach()
foreach(name IN LISTS hidden_helpers)
  string(REPLACE "+" "\\+" pattern "${name}")
  if(symbols MATCHES "stats::native::algo::${pattern}\\(")
    message(FATAL_ERROR "liborvane exports the helper stats::native::algo::${name}")
  endif()
endforeach()
message(STATUS "eleven analyses exported, their three helpers hidden")
