# Makes the Windows download: a zip of the stripped programs (vesk.exe, and
# vesk-relay.exe when VESK_RELAY_PROGRAM names one), the README and
# the license, and beside it the zip's SHA-256 sum in the format of sha256sum
# (so `sha256sum -c <zip>.sha256` checks it).
#
# usage: cmake -D VESK_PROGRAM=<vesk.exe> -D VESK_STRIP=<strip program>
#              -D VESK_SOURCE_DIR=<source tree> -D VESK_ZIP=<output .zip>
#              -P make-package.cmake
foreach(input VESK_PROGRAM VESK_STRIP VESK_SOURCE_DIR VESK_ZIP)
  if(NOT ${input})
    message(FATAL_ERROR "make-package.cmake: ${input} is not set")
  endif()
endforeach()

get_filename_component(zip_name ${VESK_ZIP} NAME)
set(staging ${VESK_ZIP}.files)
file(REMOVE_RECURSE ${staging})
file(REMOVE ${VESK_ZIP} ${VESK_ZIP}.sha256)
file(MAKE_DIRECTORY ${staging})

execute_process(COMMAND ${VESK_STRIP} --strip-all -o ${staging}/vesk.exe ${VESK_PROGRAM}
                COMMAND_ERROR_IS_FATAL ANY)
set(programs vesk.exe)
if(VESK_RELAY_PROGRAM)
  execute_process(COMMAND ${VESK_STRIP} --strip-all -o ${staging}/vesk-relay.exe ${VESK_RELAY_PROGRAM}
                  COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND programs vesk-relay.exe)
endif()
file(COPY ${VESK_SOURCE_DIR}/README.md ${VESK_SOURCE_DIR}/LICENSE DESTINATION ${staging})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${VESK_ZIP} --format=zip ${programs} README.md LICENSE
                WORKING_DIRECTORY ${staging}
                COMMAND_ERROR_IS_FATAL ANY)

file(SHA256 ${VESK_ZIP} sum)
file(WRITE ${VESK_ZIP}.sha256 "${sum}  ${zip_name}\n")
file(REMOVE_RECURSE ${staging})
