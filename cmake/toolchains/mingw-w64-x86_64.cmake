# SPDX-License-Identifier: Apache-2.0
# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64).
#
#   cmake --preset mingw-w64-x86_64            (or -DCMAKE_TOOLCHAIN_FILE=<this file>)
#
# Tests run under Debian's wine64.

set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(RAZODARUVI_MINGW_TRIPLE x86_64-w64-mingw32)
set(RAZODARUVI_WINE_NAMES wine64)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake")
