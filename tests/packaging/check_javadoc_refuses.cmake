# Runs javadoc with the build's options (JAVADOC, OPTIONS) on SOURCE, a class with a public member
# that has no comment, into WORK: it must fail and name that member's line.
execute_process(COMMAND ${JAVADOC} ${OPTIONS} -d ${WORK} ${SOURCE}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "javadoc ${OPTIONS} accepted a public method without a comment:\n${output}")
endif()
if(NOT output MATCHES "Undocumented.java:7: (warning|error): no comment")
  message(FATAL_ERROR "javadoc failed, but not for the missing comment:\n${output}")
endif()
