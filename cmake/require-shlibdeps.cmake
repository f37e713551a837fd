# CPack runs this before it builds the .deb: without dpkg-shlibdeps CPack would quietly leave
# the package's Depends empty.
cmake_policy(SET CMP0109 NEW)
find_program(VESTRA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT VESTRA_DPKG_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps is not installed (Debian package dpkg-dev): "
                      "it finds the package's Depends")
endif()
