# Fails unless the Windows DLL at DLL is a 64-bit PE file that exports by name exactly the natives
# listed in EXPECTED (one a line) and imports only from kernel32 and the C runtime that Windows
# ships, as read by OBJDUMP -p.
include(${CMAKE_CURRENT_LIST_DIR}/../expected_exports.cmake)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${DLL}")
endif()

if(NOT headers MATCHES "file format pei-x86-64")
  message(FATAL_ERROR "${DLL} is not a 64-bit Windows DLL")
endif()

# The names follow the "[Ordinal/Name Pointer] Table" heading, one "[ n] name" a line.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" name_table "${headers}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${name_table}")
set(exported)
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
  list(APPEND exported "${name}")
endforeach()
expect_exports("${exported}" ${EXPECTED})

string(REGEX MATCHALL "DLL Name: [^\n]+" import_rows "${headers}")
if(NOT import_rows)
  message(FATAL_ERROR "no imports found in ${DLL}")
endif()
foreach(row IN LISTS import_rows)
  string(SUBSTRING "${row}" 10 -1 imported)
  string(TOLOWER "${imported}" imported_lower)
  if(NOT imported_lower MATCHES "^(kernel32|msvcrt|api-ms-win-crt-[a-z0-9-]+)\\.dll$")
    message(FATAL_ERROR "${DLL} imports from ${imported}, not only kernel32 and the C runtime")
  endif()
endforeach()
message(STATUS "${DLL}: the natives exported, imports only from kernel32 and the C runtime")
