# SPDX-License-Identifier: Apache-2.0
# Cross-compiling for Linux on another processor with Debian's cross
# compilers (g++-<triple>), one file for every triple below:
#
#   cmake --preset <triple>
#   cmake -DCMAKE_TOOLCHAIN_FILE=<this file> -DRAZODARUVI_CROSS_TRIPLE=<triple> ...
#
#   triple                  Debian architecture  qemu-user
#   aarch64-linux-gnu       arm64                qemu-aarch64
#   arm-linux-gnueabihf     armhf                qemu-arm
#   i686-linux-gnu          i386                 qemu-i386
#   riscv64-linux-gnu       riscv64              qemu-riscv64
#   s390x-linux-gnu         s390x                qemu-s390x
#   powerpc64le-linux-gnu   ppc64el              qemu-ppc64le
#
# The cross compiler's packages install the target's C and C++ runtimes in
# /usr/<triple>. Libraries installed through multiarch (libssl-dev:armhf, in
# /usr/lib/arm-linux-gnueabihf) are found as well; for i386 that folder is
# named i386-linux-gnu, not after the compiler's triple.
#
# Programs run under qemu-user when it is installed (Debian's qemu-user):
# with -L, qemu takes the dynamic loader from the target's root, and falls
# back to the real paths for what the root lacks, such as multiarch
# libraries. The C library must come from the same root as the loader: a
# multiarch libc6:<arch>, when installed, is listed first in the build
# machine's loader cache and need not match the root's loader (threads hang
# on start), hence LD_LIBRARY_PATH. The emulated processor is qemu's default
# for the architecture unless $QEMU_CPU names another when the programs run.

# try_compile runs this file again in projects of its own, which see the
# cache only through this list.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RAZODARUVI_CROSS_TRIPLE)

# Each row: triple, processor, multiarch folder, Debian architecture, qemu's
# name for it.
set(razodaruvi_cross_targets
    "aarch64-linux-gnu aarch64 aarch64-linux-gnu arm64 aarch64"
    "arm-linux-gnueabihf armv7l arm-linux-gnueabihf armhf arm"
    "i686-linux-gnu i686 i386-linux-gnu i386 i386"
    "riscv64-linux-gnu riscv64 riscv64-linux-gnu riscv64 riscv64"
    "s390x-linux-gnu s390x s390x-linux-gnu s390x s390x"
    "powerpc64le-linux-gnu ppc64le powerpc64le-linux-gnu ppc64el ppc64le")
set(razodaruvi_cross_row "")
set(razodaruvi_cross_triples "")
foreach(razodaruvi_row IN LISTS razodaruvi_cross_targets)
  string(REPLACE " " ";" razodaruvi_row "${razodaruvi_row}")
  list(GET razodaruvi_row 0 razodaruvi_triple)
  list(APPEND razodaruvi_cross_triples ${razodaruvi_triple})
  if(razodaruvi_triple STREQUAL "${RAZODARUVI_CROSS_TRIPLE}")
    set(razodaruvi_cross_row "${razodaruvi_row}")
  endif()
endforeach()
if(NOT razodaruvi_cross_row)
  string(REPLACE ";" ", " razodaruvi_cross_triples "${razodaruvi_cross_triples}")
  message(FATAL_ERROR "RAZoDaRuvi: RAZODARUVI_CROSS_TRIPLE is \"${RAZODARUVI_CROSS_TRIPLE}\"; "
                      "this toolchain file knows ${razodaruvi_cross_triples}")
endif()
list(GET razodaruvi_cross_row 1 razodaruvi_cross_processor)
list(GET razodaruvi_cross_row 2 razodaruvi_cross_multiarch)
list(GET razodaruvi_cross_row 3 razodaruvi_cross_debian)
list(GET razodaruvi_cross_row 4 razodaruvi_cross_qemu)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${razodaruvi_cross_processor})
set(CMAKE_C_COMPILER ${RAZODARUVI_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${RAZODARUVI_CROSS_TRIPLE}-g++)

set(RAZODARUVI_CROSS_ROOT /usr/${RAZODARUVI_CROSS_TRIPLE})
# "/" too, after the target's root, for the multiarch folders; the build
# machine's own libraries live in folders of its architecture's name, which
# these searches skip.
set(CMAKE_FIND_ROOT_PATH ${RAZODARUVI_CROSS_ROOT} /)
set(CMAKE_LIBRARY_ARCHITECTURE ${razodaruvi_cross_multiarch})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config (which FindOpenSSL asks first) reads the target's package files
# only, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${razodaruvi_cross_multiarch}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# The Debian packages are for the target, not for the build machine, which
# is what CPack asks dpkg otherwise.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${razodaruvi_cross_debian})

find_program(RAZODARUVI_QEMU NAMES qemu-${razodaruvi_cross_qemu} qemu-${razodaruvi_cross_qemu}-static
             NO_CACHE)
if(RAZODARUVI_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${RAZODARUVI_QEMU}" -L "${RAZODARUVI_CROSS_ROOT}"
                                    -E "LD_LIBRARY_PATH=${RAZODARUVI_CROSS_ROOT}/lib")
endif()
