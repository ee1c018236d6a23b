# The man page, written at build time from the built program's help texts
# (dist/man/make-manpage), so it cannot drift from --help. It needs help2man
# and a program that runs on the build machine: not built when cross-compiling.
set(VESK_MANPAGE ${CMAKE_BINARY_DIR}/vesk.1)
set(VESK_HAVE_MANPAGE OFF)
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  find_program(HELP2MAN_PROGRAM help2man)
  if(HELP2MAN_PROGRAM)
    add_custom_command(
      OUTPUT ${VESK_MANPAGE}
      COMMAND ${CMAKE_SOURCE_DIR}/dist/man/make-manpage $<TARGET_FILE:vesk>
              ${CMAKE_SOURCE_DIR}/dist/man/vesk.h2m ${VESK_MANPAGE}
      DEPENDS vesk ${CMAKE_SOURCE_DIR}/dist/man/make-manpage ${CMAKE_SOURCE_DIR}/dist/man/vesk.h2m
      COMMENT "Writing the man page vesk.1 from the help texts"
      VERBATIM)
    add_custom_target(vesk_manpage ALL DEPENDS ${VESK_MANPAGE})
    set(VESK_HAVE_MANPAGE ON)
  else()
    # `make run` needs no man page; `make install` says what it left out.
    message(STATUS "help2man not found: the man page is not built (scripts/install-deps --tests installs it)")
  endif()
endif()
