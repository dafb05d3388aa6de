# Configures and builds the fuzz targets of SOURCE (this folder) into BUILD with the clang++ at
# CXX, over the library's sources in SEROVIX_SOURCE.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
          -DSEROVIX_SOURCE=${SEROVIX_SOURCE}
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} -j4 COMMAND_ERROR_IS_FATAL ANY)
