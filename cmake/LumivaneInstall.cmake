# What `cmake --install` puts where (GNU layout), and the Debian package made from it.
# The application id names the desktop entry, the icons and the metainfo; the location
# provider gives GeoClue the same id, which GNOME checks against the installed entry.
set(LUMIVANE_APP_ID "io.github.lumivane.Lumivane")
set(lumivane_data "${PROJECT_SOURCE_DIR}/data")

install(TARGETS lumivane lumivane2 RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${lumivane_data}/${LUMIVANE_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${lumivane_data}/${LUMIVANE_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${lumivane_data}/icons/${LUMIVANE_APP_ID}.svg"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${lumivane_data}/icons/${LUMIVANE_APP_ID}-symbolic.svg"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps")

# The manual page, compressed as distributions ship it (-n: no name or time inside, so the
# file is the same at every build); lumivane2 shares it.
find_program(LUMIVANE_GZIP gzip REQUIRED)
set(lumivane_man "${PROJECT_BINARY_DIR}/man/lumivane.1.gz")
add_custom_command(OUTPUT "${lumivane_man}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/man"
  COMMAND "${LUMIVANE_GZIP}" -9nc "${lumivane_data}/lumivane.1" > "${lumivane_man}"
  DEPENDS "${lumivane_data}/lumivane.1"
  VERBATIM)
add_custom_target(lumivane_man ALL DEPENDS "${lumivane_man}")
install(FILES "${lumivane_man}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${lumivane_man}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" RENAME lumivane2.1.gz)

# A Debian package of the same files: `cpack -G DEB` in the build folder, after a build.
# The library dependencies are read from the programs by dpkg-shlibdeps; the fonts are
# what the program draws its texts with.
set(CPACK_PACKAGE_NAME "lumivane")
set(CPACK_PACKAGE_VENDOR "The Lumivane developers")
set(CPACK_PACKAGE_CONTACT "The Lumivane developers <lumivane@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen camera for desktops and Linux phones")
set(CPACK_PACKAGE_DESCRIPTION "Lumivane shows the live picture of a webcam and takes pictures at a tap, with a volume key or after a self-timer: single shots, bursts of three, colour effects and zoom, with a quick view of the latest shots. It also runs headless under a script.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/lumivane/lumivane")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-urw-base35")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, geoclue-2.0")
set(CPACK_GENERATOR "DEB")
include(CPack)

if(LUMIVANE_TESTS AND (NOT LUMIVANE_TEST_MODULES OR "install" IN_LIST LUMIVANE_TEST_MODULES))
  # The files as the desktop and software centres read them.
  find_program(LUMIVANE_DESKTOP_FILE_VALIDATE desktop-file-validate)
  find_program(LUMIVANE_APPSTREAMCLI appstreamcli)
  if(LUMIVANE_DESKTOP_FILE_VALIDATE)
    add_test(NAME Install.DesktopEntryValidates
      COMMAND "${LUMIVANE_DESKTOP_FILE_VALIDATE}" "${lumivane_data}/${LUMIVANE_APP_ID}.desktop")
    set_tests_properties(Install.DesktopEntryValidates PROPERTIES FAIL_REGULAR_EXPRESSION "error|warning")
  endif()
  if(LUMIVANE_APPSTREAMCLI)
    add_test(NAME Install.MetainfoValidates
      COMMAND "${LUMIVANE_APPSTREAMCLI}" validate --no-net "${lumivane_data}/${LUMIVANE_APP_ID}.metainfo.xml")
  endif()
  # Installs into a staging folder and runs the installed program from there.
  add_test(NAME Install.StagedProgramRunsFromItsOwnShareFolder
    COMMAND bash "${PROJECT_SOURCE_DIR}/tests/install/staged-install.sh" "${PROJECT_BINARY_DIR}" "${PROJECT_SOURCE_DIR}")
  set_tests_properties(Install.StagedProgramRunsFromItsOwnShareFolder PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
