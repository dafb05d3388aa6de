# JUnit 5 from Debian's junit5 package, for the JVM and tool tests: JUNIT_JARS to compile tests
# against, JUNIT_CONSOLE the launcher that runs them, and JUNIT_MISSING the first jar not found.
include(UseJava)
set(JUNIT_JARS_NEEDED junit-jupiter-api junit-jupiter-params junit-platform-commons opentest4j
    apiguardian-api junit-platform-console-standalone)
set(JUNIT_JARS)
unset(JUNIT_MISSING)
foreach(jar IN LISTS JUNIT_JARS_NEEDED)
  string(MAKE_C_IDENTIFIER "JAR_${jar}" variable)
  find_jar(${variable} ${jar} PATHS /usr/share/java)
  if(NOT ${variable})
    set(JUNIT_MISSING ${jar})
  endif()
  list(APPEND JUNIT_JARS ${${variable}})
endforeach()
set(JUNIT_CONSOLE ${JAR_junit_platform_console_standalone})
