# Shared part of the Linux cross toolchains (aarch64.cmake, armhf.cmake, s390x.cmake), which
# set VESTRA_CROSS_TRIPLE, VESTRA_CROSS_PROCESSOR, VESTRA_CROSS_QEMU and VESTRA_DEB_ARCHITECTURE
# first: Debian's cross compilers, and qemu-user to run what they build (no binfmt needed).
# The test presets link statically; a package preset links the C library, which qemu then
# finds in the cross compiler's target directory.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VESTRA_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${VESTRA_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VESTRA_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${VESTRA_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VESTRA_QEMU ${VESTRA_CROSS_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VESTRA_QEMU} -L ${CMAKE_FIND_ROOT_PATH})
if(VESTRA_CROSS_BIG_ENDIAN)
  # The C library reads the locale files of this host, which are little-endian and so no
  # locale to a big-endian one: the build makes a UTF-8 locale in its byte order (see
  # tests/CMakeLists.txt), and the emulated programs find it there.
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -E LOCPATH=${CMAKE_BINARY_DIR}/locale)
endif()
