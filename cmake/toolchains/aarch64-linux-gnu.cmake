# Cross-compiling for Linux on 64-bit ARM with Debian's g++-aarch64-linux-gnu.
#
#   cmake --preset aarch64-linux-gnu           (or -DCMAKE_TOOLCHAIN_FILE=<this file>)
#
# The cross compiler's packages install the aarch64 C and C++ runtimes in
# /usr/aarch64-linux-gnu. Libraries installed through multiarch (such as
# libssl-dev:arm64, in /usr/lib/aarch64-linux-gnu) are found as well.
#
# Programs run under qemu-user when it is installed (Debian's qemu-user):
# with -L, qemu-aarch64 takes the dynamic loader from the aarch64 root, and
# falls back to the real paths for what the root lacks, such as multiarch
# libraries. The C library must come from the same root as the loader: a
# multiarch libc6:arm64, when installed, is listed first in the build
# machine's loader cache and does not match the root's loader (threads hang
# on start), hence LD_LIBRARY_PATH. The emulated processor is "max" (every
# feature qemu has, AES among them) unless $QEMU_CPU names another when the
# programs run.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(RAZODARUVI_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${RAZODARUVI_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${RAZODARUVI_CROSS_TRIPLE}-g++)

set(RAZODARUVI_CROSS_ROOT /usr/${RAZODARUVI_CROSS_TRIPLE})
# "/" too, after the aarch64 root, for the multiarch directories such as
# /usr/lib/aarch64-linux-gnu; the build machine's own libraries live in
# directories of their architecture's name, which these searches skip.
set(CMAKE_FIND_ROOT_PATH ${RAZODARUVI_CROSS_ROOT} /)
set(CMAKE_LIBRARY_ARCHITECTURE ${RAZODARUVI_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config (which FindOpenSSL asks first) reads the aarch64 package files
# only, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${RAZODARUVI_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

find_program(RAZODARUVI_QEMU NAMES qemu-${CMAKE_SYSTEM_PROCESSOR} qemu-${CMAKE_SYSTEM_PROCESSOR}-static
             NO_CACHE)
if(RAZODARUVI_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${RAZODARUVI_QEMU}" -L "${RAZODARUVI_CROSS_ROOT}"
                                    -E "LD_LIBRARY_PATH=${RAZODARUVI_CROSS_ROOT}/lib")
endif()
