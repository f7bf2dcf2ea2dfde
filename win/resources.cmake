# Windows side of the three programs: self-contained GUI-subsystem .scr files
# with their strings, version block, icon group and manifest. Included from
# the top CMakeLists.txt after the programs are defined.
set(MIROVEL_TITLE_Mirovel-Quendra Quendra)
set(MIROVEL_TITLE_Mirovel-Solmeth Solmeth)
set(MIROVEL_TITLE_Mirovel-Varrow Varrow)
# The maker's address, from the one place the program itself takes it.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/app/app.h MIROVEL_WEB_ADDRESS REGEX "define MIROVEL_WEB_ADDRESS")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" MIROVEL_WEB_ADDRESS "${MIROVEL_WEB_ADDRESS}")

foreach(program ${MIROVEL_PROGRAMS})
  set(MIROVEL_RC_PROGRAM ${program})
  set(MIROVEL_RC_TITLE ${MIROVEL_TITLE_${program}})
  set(MIROVEL_RC_ICON ${CMAKE_SOURCE_DIR}/win/mirovel.ico)
  set(MIROVEL_RC_MANIFEST ${CMAKE_SOURCE_DIR}/win/mirovel.manifest)
  set(rc ${CMAKE_BINARY_DIR}/win/${program}.rc)
  set(res ${CMAKE_BINARY_DIR}/win/${program}.res.o)
  configure_file(${CMAKE_SOURCE_DIR}/win/mirovel.rc.in ${rc} @ONLY)
  # windres runs on its own rather than as CMake's RC language, which would
  # hand it the C++ warning and code-generation flags.
  add_custom_command(OUTPUT ${res}
    COMMAND ${CMAKE_RC_COMPILER} -c 65001 -O coff -i ${rc} -o ${res}
    DEPENDS ${rc} ${MIROVEL_RC_ICON} ${MIROVEL_RC_MANIFEST}
    COMMENT "Resources of ${program}.scr")
  set_source_files_properties(${res} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(${program} PRIVATE ${res})
  # SDL2main gives the WinMain that turns the UTF-16 command line into UTF-8
  # argv; -static brings in libgcc, libstdc++ and winpthreads, -mwindows
  # makes a GUI program (no console window opens behind the saver), -s
  # drops the symbol table (3.9 MB down to 2.8).
  target_link_libraries(${program} PRIVATE SDL2::SDL2main)
  target_link_options(${program} PRIVATE -static -mwindows -s)
  set_target_properties(${program} PROPERTIES SUFFIX ".scr")
endforeach()
