# Cross-builds Serovix.dll for 64-bit Windows with mingw-w64 (Debian: g++-mingw-w64-x86-64):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SEROVIX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SEROVIX_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SEROVIX_MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${SEROVIX_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw-w64 tree; programs (javac above all) from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${SEROVIX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes go into the DLL itself, so that it needs only what Windows ships.
set(SEROVIX_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${SEROVIX_STATIC_RUNTIME}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${SEROVIX_STATIC_RUNTIME}")
