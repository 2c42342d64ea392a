# SPDX-License-Identifier: Apache-2.0
# Shared by the mingw-w64 toolchain files, which set RAZODARUVI_MINGW_TRIPLE,
# CMAKE_SYSTEM_PROCESSOR and RAZODARUVI_WINE_NAMES (the Wine launchers for
# that architecture) before they include it.
#
# The posix thread variant of the compilers is used: both variants make
# function-local statics thread-safe, but only this one has std::thread and
# std::mutex in GCC 12, which the tests use. Its threading runtime
# (winpthread) is linked statically with the rest of the compiler runtime, so
# the DLL needs nothing but the system's own DLLs.
#
# Tests run under Wine when it is installed, through wine-run.sh: in
# $WINEPREFIX when that is set when they run, otherwise in a prefix inside the
# build tree.

set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${RAZODARUVI_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RAZODARUVI_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RAZODARUVI_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RAZODARUVI_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler runtime goes into every DLL and program. No link time stamp in
# the PE header, so that the same sources give the same bytes at any time.
set(razodaruvi_mingw_link "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${razodaruvi_mingw_link}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${razodaruvi_mingw_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${razodaruvi_mingw_link}")
# The static runtime brings its own debugging data; release builds drop it.
foreach(kind SHARED EXE)
  set(CMAKE_${kind}_LINKER_FLAGS_RELEASE_INIT "-s")
  set(CMAKE_${kind}_LINKER_FLAGS_MINSIZEREL_INIT "-s")
endforeach()

# Debian installs the Wine launchers outside PATH.
find_program(RAZODARUVI_WINE NAMES ${RAZODARUVI_WINE_NAMES} PATHS /usr/lib/wine /usr/lib64/wine NO_CACHE)
if(RAZODARUVI_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh" "${RAZODARUVI_WINE}"
                                    "${CMAKE_BINARY_DIR}/wine-prefix")
endif()
