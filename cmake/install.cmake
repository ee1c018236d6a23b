# What `cmake --install` puts under the prefix, and the Debian package built
# from the same rules (`cmake --build build --target package`).
include(GNUInstallDirs)

# The installed program carries no debug info: the build tree's copy keeps it
# for the debugger, the installed one is stripped (as with --strip).
option(VESK_INSTALL_STRIP "Strip the installed program" ON)
if(VESK_INSTALL_STRIP)
  install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
endif()
install(TARGETS vesk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The relay's engine goes beside vesk, where `vesk relay` looks for it.
if(TARGET vesk-relay)
  install(TARGETS vesk-relay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(WIN32)
  return()
endif()

if(VESK_HAVE_MANPAGE)
  install(FILES ${VESK_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(CODE [[message(WARNING "No man page is installed: help2man was not found when the build was configured (scripts/install-deps --tests installs it)")]])
endif()
set(completions ${CMAKE_SOURCE_DIR}/dist/completions)
install(FILES ${completions}/vesk.bash RENAME vesk
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
install(FILES ${completions}/_vesk
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions)
install(FILES ${completions}/vesk.fish
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d)

# The license, where Debian packages keep theirs.
install(FILES ${CMAKE_SOURCE_DIR}/dist/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Find, message, stop and diagnose the assistant agents on one machine")
set(CPACK_PACKAGE_CONTACT "The vesk developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The package's dependencies are read from the programs' shared libraries
# (dpkg-shlibdeps): the SQLite runtime (libsqlite3-0), the C and C++ runtimes,
# and for vesk-relay the NATS client's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
