# jni.h from the JDK whose javac builds the jar (on a cross build, the build machine's), as an
# interface target. Only the header is used: nothing of the JVM is linked.
add_library(serovix_jni INTERFACE)
find_package(Java 17 REQUIRED COMPONENTS Development)
get_filename_component(_serovix_javac "${Java_JAVAC_EXECUTABLE}" REALPATH)
get_filename_component(SEROVIX_JDK_HOME "${_serovix_javac}/../.." ABSOLUTE)
find_path(SEROVIX_JNI_INCLUDE jni.h HINTS "${SEROVIX_JDK_HOME}/include" REQUIRED
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(WIN32)
  # Our own jni_md.h for 64-bit Windows in place of the JDK's machine-dependent header.
  target_include_directories(serovix_jni INTERFACE
    "${PROJECT_SOURCE_DIR}/src/platform/windows" "${SEROVIX_JNI_INCLUDE}")
else()
  target_include_directories(serovix_jni INTERFACE
    "${SEROVIX_JNI_INCLUDE}" "${SEROVIX_JNI_INCLUDE}/linux")
endif()
