# What `cmake --install` lays out, by GNUInstallDirs:
#   bin/dorvan, bin/pcu-sim
#   share/man/man1/dorvan.1.gz, pcu-sim.1.gz
#   share/dorvan/screens/*.scn, *.limits
#   share/doc/dorvan/README.md, pcu-sim-memory-map.md, copyright,
#   examples/config
#   share/bash-completion/completions/dorvan, pcu-sim
include(GNUInstallDirs)

# Directories made by the install are 0755 whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The date of this version, for the man pages and the Debian changelog
# (seconds since 1970, UTC). SOURCE_DATE_EPOCH in the environment overrides it.
set(DORVAN_RELEASE_EPOCH 1798113600)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(DORVAN_RELEASE_EPOCH $ENV{SOURCE_DATE_EPOCH})
endif()
set(_dorvan_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${DORVAN_RELEASE_EPOCH})
string(TIMESTAMP DORVAN_MAN_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP DORVAN_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${_dorvan_saved_epoch}")

find_program(DORVAN_GZIP gzip)

# Man pages in the build tree, naming the paths of the configured prefix:
# what the tests lint and compare with --help.
set(DORVAN_MAN_PAGES dorvan pcu-sim)
set(DORVAN_SCREENS_DIR ${CMAKE_INSTALL_FULL_DATADIR}/dorvan/screens)
set(DORVAN_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
foreach(page IN LISTS DORVAN_MAN_PAGES)
  configure_file(${PROJECT_SOURCE_DIR}/doc/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
endforeach()

install(TARGETS dorvan pcu-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The installed man pages are made at install time for the prefix installed
# to (CPack installs to /usr whatever the build's prefix), and compressed
# with gzip -9n as Debian wants them.
install(CODE "
  set(DORVAN_MAN_PAGES \"${DORVAN_MAN_PAGES}\")
  set(DORVAN_MAN_SOURCE_DIR \"${PROJECT_SOURCE_DIR}/doc\")
  set(DORVAN_MAN_WORK_DIR \"${PROJECT_BINARY_DIR}/man-install\")
  set(DORVAN_MAN_DATE \"${DORVAN_MAN_DATE}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(DORVAN_GZIP \"${DORVAN_GZIP}\")
  set(DORVAN_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(DORVAN_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
  set(DORVAN_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_man_pages.cmake\")
")

install(DIRECTORY ${PROJECT_SOURCE_DIR}/screens/ DESTINATION ${CMAKE_INSTALL_DATADIR}/dorvan/screens
        FILES_MATCHING PATTERN "*.scn" PATTERN "*.limits")

install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/src/sim/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME pcu-sim-memory-map.md)
install(FILES ${PROJECT_SOURCE_DIR}/doc/config.example
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples RENAME config)
# The README with its links fitted to the documents installed beside it.
install(CODE "
  set(DORVAN_README \"${PROJECT_SOURCE_DIR}/README.md\")
  string(MD5 readme_key \"\$ENV{DESTDIR}|\${CMAKE_INSTALL_PREFIX}\")
  set(DORVAN_README_WORK \"${PROJECT_BINARY_DIR}/readme-install/\${readme_key}\")
  set(DORVAN_README_SHIPPED \"src/sim/README.md=pcu-sim-memory-map.md\")
  set(DORVAN_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_readme.cmake\")
")

# bash-completion loads a completion by the command's name.
install(FILES ${PROJECT_SOURCE_DIR}/completion/dorvan.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME dorvan)
install(FILES ${PROJECT_SOURCE_DIR}/completion/pcu-sim.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME pcu-sim)
