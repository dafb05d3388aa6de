# expect_exports(NAMES FILE): fails unless the list NAMES holds exactly the names in FILE (one a
# line), in any order.
function(expect_exports names file)
  set(exported ${names})
  list(SORT exported)
  file(STRINGS ${file} expected)
  list(SORT expected)
  if(NOT exported STREQUAL expected)
    message(FATAL_ERROR "exported: ${exported}\nexpected: ${expected}")
  endif()
endfunction()
