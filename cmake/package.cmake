# The Debian package: configure with -DMIROVEL_XSCREENSAVER=ON
# -DCMAKE_INSTALL_PREFIX=/usr, build, then `cpack -G DEB` in the build folder
# gives mirovel_<version>_amd64.deb. Its postinst lists the three display modes
# in XScreenSaver's system-wide list (cmake/debian/).

set(CPACK_PACKAGE_NAME mirovel)
set(CPACK_PACKAGE_VENDOR Mirovel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Hebrew letters falling like rain, as an XScreenSaver display mode")
set(CPACK_PACKAGE_DESCRIPTION "Hebrew letters fall like rain in the hands they were written in over the
centuries, from pictographs to modern Hebrew, in up to three layers with
fading trails; words and nine hidden verses of Scripture appear. Three
programs (Mirovel-Quendra, Mirovel-Solmeth, Mirovel-Varrow) with three
styles, listed in XScreenSaver's settings.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Mirovel <dev@mirovel.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.mirovel.org")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps (dpkg-dev) names the libraries the programs really link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS xscreensaver)
set(CPACK_STRIP_FILES TRUE)

# The maintainer scripts share one shell function around one awk program.
file(READ ${CMAKE_SOURCE_DIR}/cmake/debian/programs.awk MIROVEL_PROGRAMS_AWK)
if(MIROVEL_PROGRAMS_AWK MATCHES "'")
  message(FATAL_ERROR "cmake/debian/programs.awk must hold no ' : the scripts quote it with '")
endif()
file(READ ${CMAKE_SOURCE_DIR}/cmake/debian/programs.sh.in programs_function)
string(CONFIGURE "${programs_function}" MIROVEL_PROGRAMS_FUNCTION @ONLY)
foreach(script postinst prerm)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/${script}.in ${CMAKE_BINARY_DIR}/debian/${script}
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                 GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/triggers ${CMAKE_BINARY_DIR}/debian/triggers COPYONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/debian/postinst ${CMAKE_BINARY_DIR}/debian/prerm
    ${CMAKE_BINARY_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

# A package from a build configured for another prefix, or without the hack
# folder, would install programs that look for their data in the wrong place
# and that XScreenSaver does not find: refuse it.
set(MIROVEL_PACKAGE_READY OFF)
if(MIROVEL_XSCREENSAVER AND CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(MIROVEL_PACKAGE_READY ON)
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/package_check.cmake.in
               ${CMAKE_BINARY_DIR}/package_check.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package_check.cmake)
set(CPACK_GENERATOR DEB)
include(CPack)
