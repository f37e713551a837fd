# CPack reads this for a cross build's package (CPACK_PROJECT_CONFIG_FILE): the package's
# Depends from the C library the built program links, as for a native package. dpkg-shlibdeps
# finds it in the cross compiler's target directory, where Debian's libc6-<arch>-cross puts
# its shlibs file; that names the library's package with the target architecture
# ("libc6:arm64"), which a package of that architecture names without it.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(_work ${CPACK_TOPLEVEL_DIRECTORY}/vestra-cross-depends)
file(REMOVE_RECURSE ${_work})
file(MAKE_DIRECTORY ${_work}/debian)
file(WRITE ${_work}/debian/control
     "Source: vestra\n\nPackage: vestra\nArchitecture: ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}\n")
execute_process(COMMAND dpkg-shlibdeps -O -l${CPACK_VESTRA_TARGET_LIBRARIES} ${CPACK_VESTRA_PROGRAM}
                WORKING_DIRECTORY ${_work} OUTPUT_VARIABLE _output ERROR_VARIABLE _errors
                RESULT_VARIABLE _result)
file(REMOVE_RECURSE ${_work})
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps found no Depends for ${CPACK_VESTRA_PROGRAM}:\n${_errors}")
endif()
string(REGEX MATCH "shlibs:Depends=([^\n]*)" _line "${_output}")
string(REPLACE ":${CPACK_DEBIAN_PACKAGE_ARCHITECTURE} " " " _depends "${CMAKE_MATCH_1}")
# A statically linked program depends on nothing.
if(_depends)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_depends}")
endif()
