# The Debian package: `bash tools/deb.sh` configures a build folder with
# Debian's build flags, builds it and runs `cpack -G DEB` there, which gives
# mirovel_<version>_amd64.deb. The package has no maintainer scripts: it
# touches no file of another package, and each user lists the display modes
# in their own ~/.xscreensaver with mirovel-xscreensaver (README.Debian).

set(CPACK_PACKAGE_NAME mirovel)
set(CPACK_PACKAGE_VENDOR Mirovel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Hebrew letters falling like rain, as an XScreenSaver display mode")
set(CPACK_PACKAGE_DESCRIPTION "Hebrew letters fall like rain in the hands they were written in over the
centuries, from pictographs to modern Hebrew, in up to three layers with
fading trails; words and nine hidden verses of Scripture appear. Three
programs (Mirovel-Quendra, Mirovel-Solmeth, Mirovel-Varrow) with three
styles, which mirovel-xscreensaver lists in a user's XScreenSaver settings.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Mirovel <dev@mirovel.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.mirovel.org")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps (dpkg-dev) names the libraries the programs really link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS xscreensaver)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

# What Debian asks of every package in /usr/share/doc/<package>. They go in
# a component of their own that only the package installs.
set(MIROVEL_DEBIAN_DIR ${CMAKE_BINARY_DIR}/debian)
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^mirovel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog must start with version ${PROJECT_VERSION}: "
          "${changelog_top}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog ${MIROVEL_DEBIAN_DIR}/changelog COPYONLY)
mirovel_gzip(${MIROVEL_DEBIAN_DIR}/changelog)
# The copyright file carries the fonts' licence in Debian's layout: each line
# indented by one space, an empty line as " .".
file(READ ${CMAKE_SOURCE_DIR}/data/fonts/LICENSE-OFL.txt ofl)
string(FIND "${ofl}" "SIL OPEN FONT LICENSE" ofl_start)
if(ofl_start LESS 0)
  message(FATAL_ERROR "data/fonts/LICENSE-OFL.txt holds no SIL Open Font License")
endif()
string(SUBSTRING "${ofl}" ${ofl_start} -1 ofl)
string(STRIP "${ofl}" ofl)
string(REGEX REPLACE "[ \t]+\n" "\n" ofl "${ofl}")
string(REPLACE "\n" "\n " ofl " ${ofl}")
string(REGEX REPLACE "\n \n" "\n .\n" MIROVEL_OFL_TEXT "${ofl}")
string(REGEX REPLACE "\n \n" "\n .\n" MIROVEL_OFL_TEXT "${MIROVEL_OFL_TEXT}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/copyright.in ${MIROVEL_DEBIAN_DIR}/copyright @ONLY)
install(FILES ${MIROVEL_DEBIAN_DIR}/copyright ${MIROVEL_DEBIAN_DIR}/changelog.gz
              ${CMAKE_SOURCE_DIR}/cmake/debian/README.Debian
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mirovel COMPONENT debian EXCLUDE_FROM_ALL)
# The package takes everything but the fonts' licence files, which the
# copyright file holds (Debian keeps such texts out of the package's data).
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};Mirovel;Unspecified;/;${CMAKE_BINARY_DIR};Mirovel;debian;/")

# Stripped as Debian's dh_strip strips: the symbols, and the compiler's
# .comment and .note sections.
set(CPACK_STRIP_FILES FALSE)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/strip.cmake.in ${MIROVEL_DEBIAN_DIR}/strip.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${MIROVEL_DEBIAN_DIR}/strip.cmake)

# A package from a build configured for another prefix, or without the hack
# folder, would install programs that look for their data in the wrong place
# and that XScreenSaver does not find: refuse it, and one built without
# Debian's hardening flags too.
set(MIROVEL_PACKAGE_READY OFF)
if(MIROVEL_XSCREENSAVER AND CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(MIROVEL_PACKAGE_READY ON)
endif()
set(MIROVEL_PACKAGE_HARDENED OFF)
if(CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE" AND CMAKE_CXX_FLAGS MATCHES "-fstack-protector"
   AND CMAKE_EXE_LINKER_FLAGS MATCHES "-z,relro" AND CMAKE_EXE_LINKER_FLAGS MATCHES "-z,now")
  set(MIROVEL_PACKAGE_HARDENED ON)
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/package_check.cmake.in
               ${CMAKE_BINARY_DIR}/package_check.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package_check.cmake)
set(CPACK_GENERATOR DEB)
include(CPack)
