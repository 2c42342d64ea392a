# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64).
#
#   cmake --preset mingw-w64-x86_64            (or -DCMAKE_TOOLCHAIN_FILE=<this file>)
#
# The posix thread variant of the compilers is used: both variants make
# function-local statics thread-safe, but only this one has std::thread and
# std::mutex in GCC 12, which the tests use. Its threading runtime
# (winpthread) is linked statically with the rest of the compiler runtime, so
# the DLL needs nothing but the system's own DLLs.
#
# Tests run under Wine when it is installed (Debian's wine64), through
# wine-run.sh: in $WINEPREFIX when that is set when they run, otherwise in a
# prefix inside the build tree.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RAZODARUVI_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RAZODARUVI_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RAZODARUVI_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RAZODARUVI_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RAZODARUVI_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler runtime goes into every DLL and program.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The static runtime brings its own debugging data; release builds drop it.
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_SHARED_LINKER_FLAGS_MINSIZEREL_INIT "-s")

# Debian installs the 64-bit Wine launcher outside PATH.
find_program(RAZODARUVI_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine NO_CACHE)
if(RAZODARUVI_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh" "${RAZODARUVI_WINE}"
                                    "${CMAKE_BINARY_DIR}/wine-prefix")
endif()
