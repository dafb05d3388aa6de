# Configures SOURCE into BUILD with GENERATOR and the cache OPTIONS (separated by "|"), then builds
# TARGET there (everything when empty): a build of its own, with another compiler or other flags,
# that tests of this build depend on.
string(REPLACE "|" ";" options "${OPTIONS}")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G ${GENERATOR} ${options}
                COMMAND_ERROR_IS_FATAL ANY)
set(target_option)
if(TARGET)
  set(target_option --target ${TARGET})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} -j4 ${target_option}
                COMMAND_ERROR_IS_FATAL ANY)
