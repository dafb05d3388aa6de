# jni.h from the installed JDK, as an interface target. Only the header is used: nothing of the
# JVM is linked.
add_library(serovix_jni INTERFACE)
find_package(Java 17 REQUIRED COMPONENTS Development)
if(WIN32)
  include(cmake/windows-jni.cmake OPTIONAL)
else()
  get_filename_component(_serovix_javac "${Java_JAVAC_EXECUTABLE}" REALPATH)
  get_filename_component(SEROVIX_JDK_HOME "${_serovix_javac}/../.." ABSOLUTE)
  find_path(SEROVIX_JNI_INCLUDE jni.h HINTS "${SEROVIX_JDK_HOME}/include" REQUIRED NO_DEFAULT_PATH)
  target_include_directories(serovix_jni INTERFACE "${SEROVIX_JNI_INCLUDE}" "${SEROVIX_JNI_INCLUDE}/linux")
endif()
