# What the toolchain files for Linux on other processors share: Debian's cross compiler for
# SEROVIX_CROSS_TRIPLE and the tree its cross libc installs, /usr/<triple>.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${SEROVIX_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SEROVIX_CROSS_TRIPLE}-g++)

# Libraries and headers come from the cross tree; programs (javac above all) from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${SEROVIX_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
