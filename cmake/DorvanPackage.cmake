# The Debian package: `cpack -G DEB` in the build tree makes
# dorvan_<version>-<release>_<arch>.deb from the install rules of
# DorvanInstall.cmake, with the run-time dependencies found from the
# binaries by dpkg-shlibdeps (package dpkg-dev).
set(DORVAN_MAINTAINER "DORVAN developers <dorvan@example.org>"
    CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")
set(DORVAN_DEB_RELEASE 1 CACHE STRING "Debian revision of the package")
set(DORVAN_DEB_VERSION ${PROJECT_VERSION}-${DORVAN_DEB_RELEASE})

# Debian wants the changelog of a package compressed with gzip -9n in its
# documentation folder; it belongs to the package only, so it is installed
# by its own component, which a plain `cmake --install` leaves out.
configure_file(${PROJECT_SOURCE_DIR}/doc/changelog.Debian.in ${PROJECT_BINARY_DIR}/deb/changelog.Debian @ONLY)
if(DORVAN_GZIP)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz
    COMMAND ${DORVAN_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/deb/changelog.Debian > ${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz
    DEPENDS ${PROJECT_BINARY_DIR}/deb/changelog.Debian
    COMMENT "Compressing the Debian changelog")
  add_custom_target(dorvan_deb_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz)
  install(FILES ${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/doc/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME dorvan COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dorvan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "DORVAN developers")
set(CPACK_PACKAGE_CONTACT "${DORVAN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "diagnostic console for the PCU over its serial command monitor")
set(CPACK_PACKAGE_DESCRIPTION "\
dorvan is the operator's console for the PCU, a control unit built around an
HC11 microcontroller and a TMS320 signal processor. It talks to the PCU's
command monitor over a serial line (a local device, or a serial device server
over the network), polls values one field at a time and draws them on 80x25
text screens laid out by plain-text screen definition files. It keeps value
logs and protocol traces, checks screen files, and reads values for scripts
without a terminal.
.
The package also holds pcu-sim, a simulated PCU on a pseudo-terminal with
pinned values and fault switches, the shipped screens, and bash completion.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# One package: everything a plain install lays out, then the package's own
# files.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};deb;/")

set(CPACK_DEBIAN_PACKAGE_NAME dorvan)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DORVAN_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DORVAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dorvan plot draws its pictures with gnuplot; the completions work only
# with bash-completion, which loads them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox | gnuplot, bash-completion")

set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build/")
include(CPack)
