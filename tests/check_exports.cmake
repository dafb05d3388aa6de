# Fails unless the shared library at LIBRARY exports exactly the names in EXPECTED (one a line),
# read from the dynamic symbol table with NM.
include(${CMAKE_CURRENT_LIST_DIR}/expected_exports.cmake)
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" rows "${table}")
set(exported)
foreach(row IN LISTS rows)
  string(REGEX REPLACE " .*" "" name "${row}")
  list(APPEND exported "${name}")
endforeach()
expect_exports("${exported}" ${EXPECTED})
list(LENGTH exported count)
message(STATUS "${count} natives exported, nothing else")
