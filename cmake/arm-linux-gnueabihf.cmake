# Cross-builds libSerovix.so for 32-bit ARM Linux with the hard-float ABI, as Debian's armhf and
# Raspberry Pi OS have it (Debian: g++-arm-linux-gnueabihf):
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(SEROVIX_CROSS_TRIPLE arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-linux.cmake)
