# Cross-builds for 64-bit ARM Linux (Raspberry Pi OS 64-bit) with Debian's
# aarch64-linux-gnu-g++; ctest runs the tests under qemu-aarch64.
set(VESTRA_CROSS_TRIPLE aarch64-linux-gnu)
set(VESTRA_CROSS_PROCESSOR aarch64)
set(VESTRA_CROSS_QEMU qemu-aarch64)
set(VESTRA_DEB_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
