# Cross-builds the 64-bit Windows programs with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64) and runs them under Wine (Debian's wine64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix thread model: std::thread and friends come from winpthreads.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries and headers only from the MinGW sysroot; host programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static programs need no MinGW DLLs beside them. GCC 12's libstdc++ makes
# type_info::operator== an inline constexpr function under C++23 and also keeps
# its out-of-line definition in the static library, so a static link sees it
# twice; the two are the same function, and the linker may keep either.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--allow-multiple-definition")

# ctest and gtest_discover_tests run the .exe files through Wine, in a prefix
# of the build tree's own so that no user's Wine set-up is read or changed.
# Mono and Gecko are never needed, so Wine is told not to offer to fetch them.
set(VESK_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env WINEDEBUG=-all WINEPREFIX=${VESK_WINEPREFIX} WINEDLLOVERRIDES=mscoree,mshtml=
    /usr/lib/wine/wine64)
