# Cross-builds for 64-bit big-endian Linux (IBM Z) with Debian's s390x-linux-gnu-g++;
# ctest runs the tests under qemu-s390x.
set(VESTRA_CROSS_TRIPLE s390x-linux-gnu)
set(VESTRA_CROSS_PROCESSOR s390x)
set(VESTRA_CROSS_QEMU qemu-s390x)
set(VESTRA_DEB_ARCHITECTURE s390x)
set(VESTRA_CROSS_BIG_ENDIAN ON)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
