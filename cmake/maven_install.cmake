# Installs the Maven artifacts of VERSION from ARTIFACTS into the local Maven repository
# REPOSITORY, where Maven looks for io.quelmar:serovix:VERSION.
cmake_minimum_required(VERSION 3.20)
set(folder ${REPOSITORY}/io/quelmar/serovix/${VERSION})
file(MAKE_DIRECTORY ${folder})
foreach(suffix .pom .jar -sources.jar -javadoc.jar)
  file(COPY_FILE ${ARTIFACTS}/serovix-${VERSION}${suffix} ${folder}/serovix-${VERSION}${suffix})
endforeach()
message(STATUS "Installed io.quelmar:serovix:${VERSION} into ${REPOSITORY}")
