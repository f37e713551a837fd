# Cross-builds for 32-bit ARM Linux, hard float (Raspberry Pi OS 32-bit), with Debian's
# arm-linux-gnueabihf-g++; ctest runs the tests under qemu-arm.
set(VESTRA_CROSS_TRIPLE arm-linux-gnueabihf)
set(VESTRA_CROSS_PROCESSOR arm)
set(VESTRA_CROSS_QEMU qemu-arm)
set(VESTRA_DEB_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
