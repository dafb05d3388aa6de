# ${CMAKE_BINARY_DIR}/serovix.jar (target serovix_jar): the classes for Java 8, module-info for
# Java 9 (so a multi-release jar), and under native/<os>-<arch>/ each native library this build
# made, stripped of its debug information, with native/CRC32SUMS recording their CRC-32s for the
# loader to check, and the licence as META-INF/LICENSE.

# The folder of native/ for this build's own library, as the loader names the running system;
# empty for a system the loader has no name for.
function(serovix_own_native_folder out)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" system)
  if(system MATCHES "^(linux|windows)-(x86_64|amd64)$")
    set(folder ${CMAKE_MATCH_1}-x86_64)
  elseif(system MATCHES "^linux-(aarch64|arm64)$")
    set(folder linux-aarch64)
  elseif(system MATCHES "^linux-arm" AND CMAKE_CXX_LIBRARY_ARCHITECTURE MATCHES "gnueabihf$")
    set(folder linux-armhf)
  else()
    set(folder "")
  endif()
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

serovix_own_native_folder(SEROVIX_OWN_NATIVE_FOLDER)
set(own_folder ${SEROVIX_OWN_NATIVE_FOLDER})
set(bundled ${SEROVIX_BUNDLED_NATIVES})
if(own_folder)
  list(APPEND bundled "${own_folder}/$<TARGET_FILE_NAME:Serovix>=${SEROVIX_STRIPPED_LIBRARY}")
else()
  message(STATUS "Serovix: the jar carries no library for ${CMAKE_SYSTEM_NAME} on "
                 "${CMAKE_SYSTEM_PROCESSOR}: the loader has no name for that system")
endif()

set(jar_stage ${CMAKE_BINARY_DIR}/jar)
set(SEROVIX_JAR ${CMAKE_BINARY_DIR}/serovix.jar)
file(GENERATE OUTPUT ${jar_stage}/natives.cmake CONTENT "set(NATIVES [==[${bundled}]==])\n")
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${jar_stage}/META-INF/LICENSE COPYONLY)
file(WRITE ${jar_stage}/MANIFEST.MF
  "Implementation-Title: Serovix\nImplementation-Version: ${PROJECT_VERSION}\n")

set(bundled_files)
foreach(entry IN LISTS bundled)
  string(REGEX REPLACE "^[^=]*=" "" file "${entry}")
  list(APPEND bundled_files "${file}")
endforeach()
list(TRANSFORM SEROVIX_CROSS_BUILDS PREPEND serovix_ OUTPUT_VARIABLE cross_targets)
string(REPLACE ";" ", " carried "${own_folder};${SEROVIX_CROSS_BUILDS}")

add_custom_command(OUTPUT ${SEROVIX_JAR}
  COMMAND ${CMAKE_COMMAND} -DSTAGE=${jar_stage} -DJAVA=${Java_JAVA_EXECUTABLE}
          -P ${PROJECT_SOURCE_DIR}/cmake/stage_natives.cmake
  COMMAND ${Java_JAR_EXECUTABLE} --create --file ${SEROVIX_JAR} --manifest ${jar_stage}/MANIFEST.MF
          -C ${CMAKE_BINARY_DIR}/classes . -C ${jar_stage} native -C ${jar_stage} META-INF/LICENSE
          --release 9 -C ${CMAKE_BINARY_DIR}/classes-9 .
  DEPENDS ${CMAKE_BINARY_DIR}/classes.stamp ${jar_stage}/natives.cmake ${bundled_files}
          Serovix ${cross_targets} serovix_classes
          ${PROJECT_SOURCE_DIR}/cmake/stage_natives.cmake ${PROJECT_SOURCE_DIR}/cmake/NativeSums.java
  COMMENT "Packing serovix.jar with the native libraries for ${carried}"
  VERBATIM)
add_custom_target(serovix_jar ALL DEPENDS ${SEROVIX_JAR})
set_target_properties(serovix_jar PROPERTIES JAR_FILE ${SEROVIX_JAR})
