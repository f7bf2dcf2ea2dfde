# The native Wayland host's protocols, as client code made by wayland-scanner
# at build time: xdg-shell, viewporter and fractional-scale from the system's
# wayland-protocols; layer-shell (and the tests' virtual pointer) from
# Debian's wlroots source package, which tools/wlr_protocols.sh unpacks into
# MIROVEL_WLR_PROTOCOLS (no binary package of Debian 12 ships them).
#
# mirovel_wayland_protocol(TARGET XML) generates XML's client header
# (<name>-client-protocol.h, included by that name) and its interface code
# into the build folder's protocols/ and adds both to TARGET. Tests use it
# for protocols of their own.

find_program(WAYLAND_SCANNER wayland-scanner)
pkg_check_modules(WAYLAND_CLIENT IMPORTED_TARGET wayland-client)
pkg_check_modules(WAYLAND_PROTOCOLS wayland-protocols>=1.31)

set(MIROVEL_PROTOCOL_DIR ${CMAKE_BINARY_DIR}/protocols)
# In the source tree by default, so every build folder (the programs', the
# package's) finds what tools/wlr_protocols.sh fetched once.
set(MIROVEL_WLR_PROTOCOLS ${CMAKE_SOURCE_DIR}/build-protocols CACHE PATH
    "Folder of wlroots' protocol descriptions (tools/wlr_protocols.sh)")

function(mirovel_wayland_protocol target xml)
  get_filename_component(name ${xml} NAME_WE)
  set(header ${MIROVEL_PROTOCOL_DIR}/${name}-client-protocol.h)
  set(code ${MIROVEL_PROTOCOL_DIR}/${name}-protocol.c)
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MIROVEL_PROTOCOL_DIR}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
    DEPENDS ${xml} VERBATIM)
  add_custom_command(OUTPUT ${code}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MIROVEL_PROTOCOL_DIR}
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml} VERBATIM)
  target_sources(${target} PRIVATE ${header} ${code})
  target_include_directories(${target} PUBLIC ${MIROVEL_PROTOCOL_DIR})
endfunction()

set(MIROVEL_WAYLAND 0)
set(MIROVEL_LAYER_SHELL 0)
if(WAYLAND_SCANNER AND WAYLAND_CLIENT_FOUND AND WAYLAND_PROTOCOLS_FOUND)
  set(MIROVEL_WAYLAND 1)
  pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
  mirovel_wayland_protocol(mirovel ${WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml)
  mirovel_wayland_protocol(mirovel ${WAYLAND_PROTOCOLS_DIR}/stable/viewporter/viewporter.xml)
  mirovel_wayland_protocol(mirovel
    ${WAYLAND_PROTOCOLS_DIR}/staging/fractional-scale/fractional-scale-v1.xml)
  target_link_libraries(mirovel PUBLIC PkgConfig::WAYLAND_CLIENT)
  target_compile_definitions(mirovel PUBLIC MIROVEL_WAYLAND=1)
  set(MIROVEL_LAYER_SHELL_XML ${MIROVEL_WLR_PROTOCOLS}/wlr-layer-shell-unstable-v1.xml)
  if(EXISTS ${MIROVEL_LAYER_SHELL_XML})
    set(MIROVEL_LAYER_SHELL 1)
    mirovel_wayland_protocol(mirovel ${MIROVEL_LAYER_SHELL_XML})
    target_compile_definitions(mirovel PUBLIC MIROVEL_LAYER_SHELL=1)
  else()
    message(STATUS "No ${MIROVEL_LAYER_SHELL_XML} (tools/wlr_protocols.sh fetches it): "
                   "on Wayland --saver uses full-screen windows and --background is off")
  endif()
else()
  message(STATUS "No wayland-client, wayland-protocols or wayland-scanner: the native Wayland host is off")
endif()
