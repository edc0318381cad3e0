# Installation and the Debian package.
#
#   cmake --install build --prefix /usr/local     # programs, desktop entry, icon, documentation
#   cd build && cpack -G DEB                       # velsetup_<version>_<arch>.deb
#
# The installed programs need nothing from the build folder: they are linked statically against
# the project's own libraries and dynamically only against system libraries (the Qt 6 runtime),
# and no build-folder run path is kept. An installed program (one in a folder named bin) keeps its
# setup logs and backups in the user's state folder.
include(GNUInstallDirs)

install(TARGETS velsetup velsetup-cli varnok-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/velsetup.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Bash completion (loaded on demand by bash-completion under the command's name).
install(FILES packaging/velsetup-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME velsetup-cli)
install(FILES packaging/velsetup-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME varnok-sim)
# The program's picture, drawn for the splash window; installed once it is in the tree.
set(VELSETUP_ICON ${CMAKE_SOURCE_DIR}/gui/resources/velsetup.svg)
if(EXISTS ${VELSETUP_ICON})
    install(FILES ${VELSETUP_ICON}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
# Documentation, with the udev rules as an example only: the package never changes the system's
# device rules by itself.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/60-velsetup-serial.rules.example DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME velsetup)
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_CONTACT "Velsetup developers <velsetup@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Set up, test and calibrate the Varnok-7 GPS speed sensor over a serial port")
set(CPACK_PACKAGE_DESCRIPTION
    "Velsetup connects to a Varnok-7 GPS speed sensor on a serial port, reads and writes its
settings, shows its live position and speed, and offers production tests and calibration.
It comes with a command-line tool (velsetup-cli) and a simulated unit (varnok-sim).")
set(CPACK_PACKAGE_INSTALL_DIRECTORY velsetup)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# Runtime dependencies (the Qt 6 libraries and the C++ runtime) are read from the programs
# themselves by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
