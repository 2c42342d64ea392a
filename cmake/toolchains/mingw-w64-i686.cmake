# SPDX-License-Identifier: Apache-2.0
# Cross-compiling for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686).
#
#   cmake --preset mingw-w64-i686              (or -DCMAKE_TOOLCHAIN_FILE=<this file>)
#   cmake --preset mingw-w64-i686-stdcall      (exports in the __stdcall convention)
#
# Tests run under Debian's 32-bit Wine (wine32:i386, after
# dpkg --add-architecture i386).

set(CMAKE_SYSTEM_PROCESSOR x86)
set(RAZODARUVI_MINGW_TRIPLE i686-w64-mingw32)
set(RAZODARUVI_WINE_NAMES wine)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake")
