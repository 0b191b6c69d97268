# Cross-build for 64-bit Windows with Debian's mingw-w64 (POSIX threads, so
# std::thread and std::mutex work), run under wine where a build or a test
# has to start a program it made.
#
# VUSK_WINDOWS_PREFIXES: folders where libraries cross-built for this target
# are installed (OpenSSL, GoogleTest); searched besides the mingw sysroot.
# VUSK_WINE_PREFIX: the wine prefix the programs run in (default: one in the
# build tree, so a build never touches the user's own ~/.wine).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VUSK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VUSK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VUSK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VUSK_MINGW_TRIPLET}-windres)

# try_compile projects read this file again: hand them the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VUSK_WINDOWS_PREFIXES)

set(CMAKE_FIND_ROOT_PATH /usr/${VUSK_MINGW_TRIPLET} ${VUSK_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs that run alone: no libstdc++, libgcc or winpthread DLL to ship
# beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Programs made here run under wine: test discovery at build time and CTest.
# The prefix lives in the build tree; wine's debug chatter is off, and the
# .NET and HTML engines it would offer to download are turned off.
if(NOT DEFINED VUSK_WINE_PREFIX AND DEFINED CMAKE_BINARY_DIR)
  set(VUSK_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
endif()
if(DEFINED VUSK_WINE_PREFIX)
  set(VUSK_WINE_PREFIX ${VUSK_WINE_PREFIX} CACHE PATH "The wine prefix that runs the programs built here")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env WINEPREFIX=${VUSK_WINE_PREFIX} WINEARCH=win64 WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
      wine)
endif()
