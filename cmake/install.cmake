# cmake --install: the program, its desktop entry (which also registers the norvane:// and
# quellmarch:// links, each handed over as one argument), its icons and its resources.
include(GNUInstallDirs)

install(TARGETS norvane-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Written at install time: Exec names the program where --prefix put it.
install(CODE "
  set(NV_INSTALLED_BINARY \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/norvane-desktop\")
  configure_file(\"${CMAKE_SOURCE_DIR}/resources/linux/norvane-desktop.desktop.in\"
                 \"${CMAKE_BINARY_DIR}/install/${NV_IDENTIFIER}.desktop\" @ONLY)
")
# Named after the application id, so the desktop ties the running app and its
# notifications to this entry.
install(FILES ${CMAKE_BINARY_DIR}/install/${NV_IDENTIFIER}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

foreach(size 32 128 256 512)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/norvane-desktop-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${NV_IDENTIFIER}.png)
endforeach()

# Found by the program beside share/ (the file-manager action's entry).
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/linux
        DESTINATION ${CMAKE_INSTALL_DATADIR}/norvane-desktop/resources
        FILES_MATCHING PATTERN "send-to-kitebin.desktop.in")

# Lets the desktop learn the link schemes at once on a direct install (not into a package root).
install(CODE "
  if(NOT \"\$ENV{DESTDIR}\" AND EXISTS /usr/bin/update-desktop-database)
    execute_process(COMMAND update-desktop-database -q \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
                    RESULT_VARIABLE nv_udd)
  endif()
")
