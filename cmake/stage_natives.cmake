# Copies the native libraries listed in STAGE/natives.cmake ("<os>-<arch>/<file>=<path>" each)
# to STAGE/native/<os>-<arch>/<file> and has JAVA write their CRC-32s to STAGE/native/CRC32SUMS
# (cmake/NativeSums.java), with the paths the files have in the jar.
cmake_minimum_required(VERSION 3.20)
include(${STAGE}/natives.cmake)
file(REMOVE_RECURSE ${STAGE}/native)
file(MAKE_DIRECTORY ${STAGE}/native)
foreach(entry IN LISTS NATIVES)
  string(REGEX MATCH "^([^=]+)=(.+)$" matched "${entry}")
  set(name ${CMAKE_MATCH_1})
  set(path ${CMAKE_MATCH_2})
  get_filename_component(folder ${STAGE}/native/${name} DIRECTORY)
  file(COPY ${path} DESTINATION ${folder})
endforeach()
execute_process(COMMAND ${JAVA} ${CMAKE_CURRENT_LIST_DIR}/NativeSums.java ${STAGE}/native
                COMMAND_ERROR_IS_FATAL ANY)
