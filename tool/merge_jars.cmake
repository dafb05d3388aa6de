# One runnable jar made of the contents of several (the library, with its natives, the tool,
# picocli), with a manifest of its own.
#   cmake -DJAR=jar -DOUTPUT=out.jar -DMAIN_CLASS=a.b.Main -DSTAGING=folder -DINPUTS="x.jar;y.jar" -P merge_jars.cmake
foreach(variable JAR OUTPUT MAIN_CLASS STAGING INPUTS)
  if(NOT ${variable})
    message(FATAL_ERROR "merge_jars.cmake: ${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${STAGING}")
file(MAKE_DIRECTORY "${STAGING}")
foreach(input IN LISTS INPUTS)
  file(ARCHIVE_EXTRACT INPUT "${input}" DESTINATION "${STAGING}")
endforeach()

# What describes one part only: its manifest, and its module descriptor (the whole runs from the
# class path, and no part's descriptor names the others' packages); a signature would not match
# the whole either.
file(GLOB_RECURSE part_only
  "${STAGING}/module-info.class"
  "${STAGING}/META-INF/MANIFEST.MF"
  "${STAGING}/META-INF/versions/*/module-info.class"
  "${STAGING}/META-INF/*.SF" "${STAGING}/META-INF/*.RSA" "${STAGING}/META-INF/*.DSA")
if(part_only)
  file(REMOVE ${part_only})
endif()

file(REMOVE "${OUTPUT}")
execute_process(
  COMMAND "${JAR}" --create --file "${OUTPUT}" --main-class "${MAIN_CLASS}" -C "${STAGING}" .
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "merge_jars.cmake: ${JAR} failed (${result})")
endif()
