# Installation and the Debian package.
#
#   cmake --install build --prefix /usr/local     # programs, manual pages, desktop entry, icon,
#                                                  # AppStream metadata, documentation
#   cd build && cpack -G DEB                       # velsetup_<version>_<arch>.deb
#
# The installed programs need nothing from the build folder: they are linked statically against
# the project's own libraries and dynamically only against system libraries (the Qt 6 runtime),
# and no build-folder run path is kept. An installed program (one in a folder named bin) keeps its
# setup logs and backups in the user's state folder.
include(GNUInstallDirs)
# The release history (packaging/changelog) and its check against the program's version.
include(${CMAKE_CURRENT_LIST_DIR}/Changelog.cmake)

set(VELSETUP_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${VELSETUP_PACKAGING_DIR})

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

# AppStream metadata for software centres, naming the desktop entry; its releases come from the
# changelog.
set(VELSETUP_APPSTREAM_ID org.example.velsetup)
set(VELSETUP_METAINFO ${VELSETUP_PACKAGING_DIR}/${VELSETUP_APPSTREAM_ID}.metainfo.xml)
configure_file(packaging/velsetup.metainfo.xml.in ${VELSETUP_METAINFO} @ONLY)
install(FILES ${VELSETUP_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Built with the programs: the changelog as Debian keeps it for a package without a Debian
# revision (changelog.gz), and each program's manual page from its own --help text
# (cmake/ManPage.cmake; a short written page when the help cannot be read at build time).
set(VELSETUP_CHANGELOG_GZ ${VELSETUP_PACKAGING_DIR}/changelog.gz)
add_custom_command(
    OUTPUT ${VELSETUP_CHANGELOG_GZ}
    COMMAND ${CMAKE_COMMAND} -E copy ${VELSETUP_CHANGELOG} ${VELSETUP_PACKAGING_DIR}/changelog
    COMMAND gzip -9nf ${VELSETUP_PACKAGING_DIR}/changelog
    DEPENDS ${VELSETUP_CHANGELOG}
    COMMENT "Compressing the changelog"
    VERBATIM)

set(VELSETUP_PROGRAMS velsetup velsetup-cli varnok-sim)
set(velsetup_summary
    "set up, test and calibrate the Varnok-7 GPS speed sensor")
set(velsetup_description
    "The window of Velsetup. It connects to a Varnok-7 GPS speed sensor on a serial port, reads and writes its settings, shows its live position and speed, and offers production tests and calibration. With --simulate it starts on the built-in simulated unit; --production opens the window a production line uses.")
set(velsetup-cli_summary
    "set up, test and calibrate the Varnok-7 GPS speed sensor from the command line")
set(velsetup-cli_description
    "The command-line tool of Velsetup: reads and writes the settings of a Varnok-7 GPS speed sensor on a serial port (--port DEVICE) or of the built-in simulated unit (--simulate), runs its calibration and tests, and offers the tools that need no unit.")
set(varnok-sim_summary "simulated Varnok-7 GPS speed sensor on a pseudo-terminal")
set(varnok-sim_description
    "Serves a simulated Varnok-7 GPS speed sensor on a pseudo-terminal, for trying velsetup and velsetup-cli without hardware. It prints the terminal's device path, then serves until it is interrupted.")
set(VELSETUP_MANPAGES "")
foreach(program IN LISTS VELSETUP_PROGRAMS)
    set(see_also ${VELSETUP_PROGRAMS})
    list(REMOVE_ITEM see_also ${program})
    list(JOIN see_also "," see_also)
    set(page ${VELSETUP_PACKAGING_DIR}/man1/${program}.1.gz)
    add_custom_command(
        OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
                -DVERSION=${PROJECT_VERSION} "-DSUMMARY=${${program}_summary}"
                "-DDESCRIPTION=${${program}_description}" -DSEE_ALSO=${see_also}
                -DEPOCH=${VELSETUP_RELEASE_EPOCH} -DOUTPUT=${page}
                -DWORK_DIR=${VELSETUP_PACKAGING_DIR}/man-work/${program}
                -P ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
        DEPENDS ${program} ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake ${VELSETUP_CHANGELOG}
        COMMENT "Writing the manual page of ${program}"
        VERBATIM)
    list(APPEND VELSETUP_MANPAGES ${page})
endforeach()
add_custom_target(package_docs ALL DEPENDS ${VELSETUP_CHANGELOG_GZ} ${VELSETUP_MANPAGES})
install(FILES ${VELSETUP_MANPAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Documentation: the changelog, the licence in Debian's machine-readable copyright format, and
# the udev rules as an example only: the package never changes the system's device rules by
# itself.
install(FILES README.md packaging/copyright ${VELSETUP_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/60-velsetup-serial.rules.example DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME velsetup)
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_CONTACT "Velsetup developers <velsetup@example.org>")
# The package's version is the program's full version (1.0.3.12), so builds that differ only in
# the build number upgrade one another; without a Debian revision it is a native version, whose
# changelog is changelog.gz.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Set up, test and calibrate the Varnok-7 GPS speed sensor over a serial port")
# Lines within 80 columns (Debian's limit for the extended description).
set(CPACK_PACKAGE_DESCRIPTION
    "Velsetup connects to a Varnok-7 GPS speed sensor on a serial port, reads and
writes its settings, shows its live position and speed, and offers production
tests and calibration. It comes with a command-line tool (velsetup-cli) and a
simulated unit (varnok-sim).")
set(CPACK_PACKAGE_INSTALL_DIRECTORY velsetup)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# Runtime dependencies (the Qt 6 libraries and the C++ runtime) are read from the programs
# themselves by dpkg-shlibdeps. It cannot see the Qt plug-ins the window loads at run time: the
# SVG image and icon-engine plug-ins that draw the program's picture (libqt6svg6). The others it
# loads (the xcb platform, the compose input context, the GIF, ICO and JPEG image formats) come
# with libqt6gui6, which the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6 (>= ${Qt6_VERSION_MAJOR}.${Qt6_VERSION_MINOR})")
# The programs are stripped as Debian strips them (debug symbols, and the .comment and .note
# sections) after they are installed into the package's tree.
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianStrip.cmake)
set(CPACK_VELSETUP_STRIP ${CMAKE_STRIP})
set(CPACK_VELSETUP_STRIP_FILES ${CMAKE_INSTALL_BINDIR}/velsetup ${CMAKE_INSTALL_BINDIR}/velsetup-cli
                                ${CMAKE_INSTALL_BINDIR}/varnok-sim)
include(CPack)
