# The library for other systems, built with this machine's cross compilers within this build,
# so that the jar carries them and the tests can run them (Wine, qemu).
#
# serovix_cross_build(<os>-<arch> <toolchain file> <compiler> <Debian packages>...)
#   configures and builds this source tree into ${CMAKE_BINARY_DIR}/cross/<os>-<arch> with the
#   toolchain file, when the compiler is on this machine; otherwise the configure output says that
#   the build is skipped and what to install, or fails if SEROVIX_REQUIRE_ALL is on. Appends
#   <os>-<arch> to SEROVIX_CROSS_BUILDS and the built library to SEROVIX_BUNDLED_NATIVES as
#   "<os>-<arch>/<file name>=<path>" (the layout of the jar's native/ folder).
include(ExternalProject)

option(SEROVIX_REQUIRE_ALL
  "Fail the configure, instead of leaving out a cross build or a test, when a tool it needs is missing" OFF)

# Says that a cross build or a test is left out, why, and what would bring it in.
function(serovix_skip what why packages)
  string(REPLACE ";" " " packages "${packages}")
  set(text "${what} skipped (${why}): install the Debian packages ${packages} and configure again")
  if(SEROVIX_REQUIRE_ALL)
    message(FATAL_ERROR "${text}")
  endif()
  message(STATUS "Serovix: ${text}")
endfunction()

# The Windows DLL and Linux shared library file names, as System.loadLibrary looks for them.
function(serovix_library_file_name system out)
  if(system MATCHES "^windows-")
    set(${out} Serovix.dll PARENT_SCOPE)
  else()
    set(${out} libSerovix.so PARENT_SCOPE)
  endif()
endfunction()

function(serovix_cross_build system toolchain compiler)
  set(packages ${ARGN})
  string(MAKE_C_IDENTIFIER "SEROVIX_CROSS_CXX_${system}" compiler_variable)
  find_program(${compiler_variable} ${compiler})
  if(NOT ${compiler_variable})
    serovix_skip("the build for ${system}" "no ${compiler}" "${packages}")
    return()
  endif()

  set(tree ${CMAKE_BINARY_DIR}/cross/${system})
  serovix_library_file_name(${system} file_name)
  if(CMAKE_BUILD_TYPE)
    set(build_type ${CMAKE_BUILD_TYPE})
  else()
    set(build_type Release)
  endif()
  message(STATUS "Serovix: building for ${system} with ${${compiler_variable}} in ${tree}")

  ExternalProject_Add(serovix_${system}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${tree}
    PREFIX ${CMAKE_BINARY_DIR}/cross/external/${system}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/${toolchain}
               -DCMAKE_BUILD_TYPE=${build_type} -DSEROVIX_TESTS=${SEROVIX_TESTS}
    INSTALL_COMMAND ""
    # Each build of this tree builds that one too; its own build system knows what changed.
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${tree}/${file_name} ${tree}/stripped/${file_name}
    # Quiet unless it fails, then its whole log.
    LOG_CONFIGURE ON LOG_BUILD ON LOG_OUTPUT_ON_FAILURE ON)

  set(SEROVIX_CROSS_BUILDS ${SEROVIX_CROSS_BUILDS} ${system} PARENT_SCOPE)
  set(SEROVIX_BUNDLED_NATIVES ${SEROVIX_BUNDLED_NATIVES}
      "${system}/${file_name}=${tree}/stripped/${file_name}"
      PARENT_SCOPE)
endfunction()
