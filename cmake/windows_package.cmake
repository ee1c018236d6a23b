# The Windows download, made with every Windows build and on its own by
# `make package-windows`: <build>/vesk-<version>-windows-<arch>.zip with
# vesk.exe (static, so no DLL beside it is needed, and stripped), and
# vesk-relay.exe where the NATS client was found (a native build; the DLLs of
# the client's package go beside it by that package's own means), the README
# and the license, and the zip's SHA-256 sum beside it (dist/windows/make-package.cmake).
set(VESK_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/vesk-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR}.zip)
set(packager ${CMAKE_SOURCE_DIR}/dist/windows/make-package.cmake)
set(relay_program "")
set(relay_target "")
if(TARGET vesk-relay)
  set(relay_program $<TARGET_FILE:vesk-relay>)
  set(relay_target vesk-relay)
endif()
add_custom_command(
  OUTPUT ${VESK_WINDOWS_ZIP} ${VESK_WINDOWS_ZIP}.sha256
  COMMAND ${CMAKE_COMMAND} -D VESK_PROGRAM=$<TARGET_FILE:vesk> -D "VESK_RELAY_PROGRAM=${relay_program}"
          -D VESK_STRIP=${CMAKE_STRIP}
          -D VESK_SOURCE_DIR=${CMAKE_SOURCE_DIR} -D VESK_ZIP=${VESK_WINDOWS_ZIP} -P ${packager}
  DEPENDS vesk ${relay_target} ${packager} ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
  COMMENT "Packing the Windows download"
  VERBATIM)
add_custom_target(package_windows ALL DEPENDS ${VESK_WINDOWS_ZIP})
