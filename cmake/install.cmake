# What `cmake --install` puts where (Linux and other Unix systems).
#
#   bin/Mirovel-*                        the programs (links into the hack
#                                        folder with MIROVEL_XSCREENSAVER)
#   bin/mirovel-xscreensaver             with MIROVEL_XSCREENSAVER: lists the
#                                        programs in a user's ~/.xscreensaver
#   libexec/xscreensaver/Mirovel-*       with MIROVEL_XSCREENSAVER: where the
#                                        daemon looks for its display modes
#   share/xscreensaver/config/*.xml      with MIROVEL_XSCREENSAVER: the pages of
#                                        xscreensaver-settings
#   share/man/man6/Mirovel-*.6.gz        one manual page per program
#   share/man/man1/mirovel-xscreensaver.1.gz
#   share/mirovel/fonts/, share/mirovel/HIDDEN_MESSAGES.txt
#
# The programs also look in the data folder of the prefix given at configure
# time (MIROVEL_DATA_DIR), so configure with the prefix you install to.

# Manual pages and documentation are installed compressed, as Debian wants;
# -n leaves out the name and time, so the same text gives the same bytes.
function(mirovel_gzip file)
  execute_process(COMMAND gzip -9nkf ${file} RESULT_VARIABLE gzip_failed)
  if(gzip_failed)
    message(FATAL_ERROR "gzip could not compress ${file}")
  endif()
endfunction()

set(MIROVEL_HACK_DIR ${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver)
set(MIROVEL_VERSION ${PROJECT_VERSION})
set(MIROVEL_XSCREENSAVER_CONFIG_DIR ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
set(MIROVEL_TITLE_Mirovel-Quendra Quendra)
set(MIROVEL_TITLE_Mirovel-Solmeth Solmeth)
set(MIROVEL_TITLE_Mirovel-Varrow Varrow)

install(FILES ${MIROVEL_FONT_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/mirovel/fonts)
file(GLOB MIROVEL_FONT_NOTES ${CMAKE_SOURCE_DIR}/data/fonts/LICENSE-*.txt
     ${CMAKE_SOURCE_DIR}/data/fonts/README.md)
install(FILES ${MIROVEL_FONT_NOTES} DESTINATION ${CMAKE_INSTALL_DATADIR}/mirovel/fonts
        COMPONENT fontnotes)
install(FILES data/HIDDEN_MESSAGES.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/mirovel)

if(MIROVEL_XSCREENSAVER)
  install(TARGETS ${MIROVEL_PROGRAMS} RUNTIME DESTINATION ${MIROVEL_HACK_DIR})
  # bin/ holds relative links, so the package can be unpacked anywhere and a
  # user's shell still finds the programs. A link resolves to the hack folder
  # (SDL reads /proc/self/exe), whose ../../share/mirovel is the data.
  file(RELATIVE_PATH bin_to_hacks ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${MIROVEL_HACK_DIR})
  foreach(program ${MIROVEL_PROGRAMS})
    install(CODE "
      set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(REMOVE \"\${link}\")
      file(CREATE_LINK \"${bin_to_hacks}/${program}\" \"\${link}\" SYMBOLIC)
      message(STATUS \"Installing: \${link} -> ${bin_to_hacks}/${program}\")")
  endforeach()
  install(TARGETS mirovel-xscreensaver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/mirovel-xscreensaver.1.in
                 ${CMAKE_BINARY_DIR}/man/mirovel-xscreensaver.1 @ONLY)
  mirovel_gzip(${CMAKE_BINARY_DIR}/man/mirovel-xscreensaver.1)
  install(FILES ${CMAKE_BINARY_DIR}/man/mirovel-xscreensaver.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(TARGETS ${MIROVEL_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# One settings page and one manual page per program, made from one template
# each: the programs differ only in name and default style.
foreach(program ${MIROVEL_PROGRAMS})
  string(TOLOWER ${program} MIROVEL_HACK)
  set(MIROVEL_PROGRAM ${program})
  set(MIROVEL_TITLE ${MIROVEL_TITLE_${program}})
  set(MIROVEL_STYLE ${MIROVEL_STYLE_${program}})
  set(MIROVEL_WEB_ADDRESS "https://www.mirovel.org")
  set(MIROVEL_XSCREENSAVER_CONFIG
      ${CMAKE_INSTALL_FULL_DATADIR}/xscreensaver/config/${MIROVEL_HACK}.xml)
  # The program's own style first and without arguments: XScreenSaver leaves
  # the default choice of a menu off the command line.
  set(MIROVEL_STYLE_OPTIONS "")
  foreach(other ${MIROVEL_PROGRAMS})
    set(key ${MIROVEL_STYLE_${other}})
    set(title ${MIROVEL_TITLE_${other}})
    if(other STREQUAL program)
      string(PREPEND MIROVEL_STYLE_OPTIONS
             "     <option id=\"${key}\" _label=\"${title}\"/>\n")
    else()
      string(APPEND MIROVEL_STYLE_OPTIONS
             "     <option id=\"${key}\" _label=\"${title}\" arg-set=\"--style ${key}\"/>\n")
    endif()
  endforeach()
  string(REGEX REPLACE "\n$" "" MIROVEL_STYLE_OPTIONS "${MIROVEL_STYLE_OPTIONS}")
  configure_file(${CMAKE_SOURCE_DIR}/data/xscreensaver/mirovel.xml.in
                 ${CMAKE_BINARY_DIR}/xscreensaver/${MIROVEL_HACK}.xml @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/Mirovel.6.in
                 ${CMAKE_BINARY_DIR}/man/${program}.6 @ONLY)
  mirovel_gzip(${CMAKE_BINARY_DIR}/man/${program}.6)
  install(FILES ${CMAKE_BINARY_DIR}/man/${program}.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
  if(MIROVEL_XSCREENSAVER)
    install(FILES ${CMAKE_BINARY_DIR}/xscreensaver/${MIROVEL_HACK}.xml
            DESTINATION ${MIROVEL_XSCREENSAVER_CONFIG_DIR})
  endif()
endforeach()
