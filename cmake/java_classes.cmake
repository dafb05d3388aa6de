# serovix_java_classes(SOURCES...): compiles the library's Java sources for Java 8 into
# ${CMAKE_BINARY_DIR}/classes, generating from them the JNI header that the natives are compiled
# against (target serovix_native_header, so that a wrong name or signature fails the build), and
# java/module-info.java for Java 9 into ${CMAKE_BINARY_DIR}/classes-9: target serovix_classes.
function(serovix_java_classes)
  set(classes ${CMAKE_BINARY_DIR}/classes)
  set(classes9 ${CMAKE_BINARY_DIR}/classes-9)
  set(headers ${CMAKE_BINARY_DIR}/jni)
  set(sources)
  foreach(source IN LISTS ARGN)
    list(APPEND sources ${PROJECT_SOURCE_DIR}/${source})
  endforeach()
  set(module_info ${PROJECT_SOURCE_DIR}/java/module-info.java)
  # Newer JDKs warn that release 8 is old ("options"): that is the point here.
  set(lint -Xlint:all,-options -Werror -encoding UTF-8)

  add_custom_command(OUTPUT ${classes}.stamp
    # From scratch, so that a class whose source is gone does not linger in the jar.
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${classes} ${classes9}
    COMMAND ${Java_JAVAC_EXECUTABLE} --release 8 ${lint} -d ${classes} -h ${headers} ${sources}
    COMMAND ${Java_JAVAC_EXECUTABLE} --release 9 ${lint} -d ${classes9}
            --patch-module quelmar.serovix=${classes} ${module_info}
    COMMAND ${CMAKE_COMMAND} -E touch ${classes}.stamp
    DEPENDS ${sources} ${module_info}
    COMMENT "Compiling the Java classes for Java 8, module-info for Java 9"
    VERBATIM)
  add_custom_target(serovix_classes ALL DEPENDS ${classes}.stamp)

  add_library(serovix_native_header INTERFACE)
  target_include_directories(serovix_native_header INTERFACE ${headers})
  add_dependencies(serovix_native_header serovix_classes)
endfunction()
