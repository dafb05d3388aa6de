# The Maven artifacts in ${CMAKE_BINARY_DIR}/maven (target serovix_maven): serovix-<version>.jar
# (serovix.jar itself), -sources.jar, -javadoc.jar and .pom, for group io.quelmar, artifact
# serovix; and the target maven_install that puts them into a local Maven repository.
set(SEROVIX_MAVEN_ARTIFACTS ${CMAKE_BINARY_DIR}/maven)
set(SEROVIX_MAVEN_REPOSITORY "$ENV{HOME}/.m2/repository" CACHE PATH
    "The local Maven repository that the target maven_install installs into")
# Where the project lives and who answers for it, as the POM tells Maven Central and its users.
set(SEROVIX_PROJECT_URL "https://github.com/quelmar/serovix" CACHE STRING
    "The project's home page and git repository, for the POM's url and scm")
set(SEROVIX_DEVELOPER_NAME "The Serovix developers" CACHE STRING "The POM's developer")
set(SEROVIX_DEVELOPER_EMAIL "serovix@quelmar.io" CACHE STRING "The POM developer's e-mail address")
set(artifact ${SEROVIX_MAVEN_ARTIFACTS}/serovix-${PROJECT_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/cmake/serovix.pom.in ${artifact}.pom @ONLY)

set(java_sources)
set(sources_in_java -C ${PROJECT_SOURCE_DIR}/java module-info.java)
foreach(source IN LISTS SEROVIX_JAVA_SOURCES)
  list(APPEND java_sources ${PROJECT_SOURCE_DIR}/${source})
  string(REGEX REPLACE "^java/" "" relative "${source}")
  list(APPEND sources_in_java -C ${PROJECT_SOURCE_DIR}/java ${relative})
endforeach()
set(javadoc ${SEROVIX_MAVEN_ARTIFACTS}/javadoc)
# The API users write against; quelmar.io.rfc2217 is internal (not exported by the module), its
# classes found on the class path.
set(documented_sources ${java_sources})
list(FILTER documented_sources EXCLUDE REGEX "/rfc2217/")
# Every check of doclint, each an error: a public type or member without its comment, or a comment
# without its @param, @return or @throws, fails the build (tests/packaging checks that it does).
set(SEROVIX_JAVADOC_OPTIONS --release 8 -quiet -Xdoclint:all -Werror -Xmaxwarns 1000 -encoding UTF-8)

add_custom_command(OUTPUT ${artifact}.jar ${artifact}-sources.jar ${artifact}-javadoc.jar
  COMMAND ${CMAKE_COMMAND} -E copy ${SEROVIX_JAR} ${artifact}.jar
  COMMAND ${Java_JAR_EXECUTABLE} --create --file ${artifact}-sources.jar ${sources_in_java}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${javadoc}
  COMMAND ${Java_JAVADOC_EXECUTABLE} ${SEROVIX_JAVADOC_OPTIONS} -classpath ${CMAKE_BINARY_DIR}/classes
          -d ${javadoc} ${documented_sources}
  COMMAND ${Java_JAR_EXECUTABLE} --create --file ${artifact}-javadoc.jar -C ${javadoc} .
  DEPENDS serovix_jar ${SEROVIX_JAR} ${java_sources} ${PROJECT_SOURCE_DIR}/java/module-info.java
  COMMENT "Making the Maven artifacts serovix-${PROJECT_VERSION}, the Javadoc checked by doclint"
  VERBATIM)
add_custom_target(serovix_maven ALL
  DEPENDS ${artifact}.jar ${artifact}-sources.jar ${artifact}-javadoc.jar)

add_custom_target(maven_install
  COMMAND ${CMAKE_COMMAND} -DARTIFACTS=${SEROVIX_MAVEN_ARTIFACTS} -DVERSION=${PROJECT_VERSION}
          -DREPOSITORY=${SEROVIX_MAVEN_REPOSITORY} -P ${PROJECT_SOURCE_DIR}/cmake/maven_install.cmake
  DEPENDS serovix_maven
  VERBATIM)
