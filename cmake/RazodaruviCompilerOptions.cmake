# SPDX-License-Identifier: Apache-2.0
# Warnings, hardening and sanitizers shared by every target of the project.

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

add_library(razodaruvi_compile_options INTERFACE)

# True, as a generator expression, in the configurations whose code is built
# with _FORTIFY_SOURCE; razodaruvi_harden sets it.
set(RAZODARUVI_FORTIFIED 0)
# Link options for the shared library alone; razodaruvi_harden sets them.
set(RAZODARUVI_LIBRARY_LINK_OPTIONS "")

# The C library's crti.o and crtn.o may lack the IBT and SHSTK notes (Debian
# 12's do), and then the linker leaves them off every shared library. Their
# only code is _init and _fini, which the loader reaches through the DT_INIT
# and DT_FINI entries alone (constructors go through .init_array). A library
# linked without those entries never runs that code; everything it can reach
# was compiled with -fcf-protection, so it may carry the notes, and the linker
# is told to set them.
function(razodaruvi_library_cet_notes)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()
  check_linker_flag(CXX "LINKER:-z,ibt" RAZODARUVI_HAVE_LINKER_IBT)
  check_linker_flag(CXX "LINKER:-z,shstk" RAZODARUVI_HAVE_LINKER_SHSTK)
  if(RAZODARUVI_HAVE_LINKER_IBT AND RAZODARUVI_HAVE_LINKER_SHSTK)
    # No such function exists: the linker then writes no DT_INIT or DT_FINI.
    set(RAZODARUVI_LIBRARY_LINK_OPTIONS "LINKER:-init=razodaruvi_no_init_function"
        "LINKER:-fini=razodaruvi_no_fini_function" "LINKER:-z,ibt" "LINKER:-z,shstk" PARENT_SCOPE)
  endif()
endfunction()

# Hardening for GCC and Clang, as distributions build security-sensitive code,
# each flag only where the toolchain and the target take it: stack clash
# probes but on Windows; on x86-64 ELF, indirect-branch and return tracking (the IBT and
# SHSTK notes; the linker keeps a note only when every input file has it);
# on Linux, full RELRO, a stack that is not executable, and fortified C
# library calls in optimised builds without a sanitizer, unless the compiler
# or the flags already fortify.
function(razodaruvi_harden)
  # Windows probes every page of a large frame itself (__chkstk), which is what
  # the probes add elsewhere; and GCC 12 for x64 Windows fails on any throw
  # expression built with them (an internal error in seh_emit_stackalloc).
  if(NOT WIN32)
    check_cxx_compiler_flag(-fstack-clash-protection RAZODARUVI_HAVE_STACK_CLASH_PROTECTION)
    if(RAZODARUVI_HAVE_STACK_CLASH_PROTECTION)
      target_compile_options(razodaruvi_compile_options INTERFACE -fstack-clash-protection)
    endif()
  endif()
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND NOT WIN32)
    check_cxx_compiler_flag(-fcf-protection=full RAZODARUVI_HAVE_CF_PROTECTION)
    if(RAZODARUVI_HAVE_CF_PROTECTION)
      target_compile_options(razodaruvi_compile_options INTERFACE -fcf-protection=full)
      razodaruvi_library_cet_notes()
      set(RAZODARUVI_LIBRARY_LINK_OPTIONS "${RAZODARUVI_LIBRARY_LINK_OPTIONS}" PARENT_SCOPE)
    endif()
  endif()
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()
  target_link_options(razodaruvi_compile_options INTERFACE
    "LINKER:-z,relro" "LINKER:-z,now" "LINKER:-z,noexecstack")
  if(RAZODARUVI_SANITIZE)
    return()
  endif()
  set(CMAKE_REQUIRED_FLAGS -O2)
  check_cxx_source_compiles([[
#ifdef _FORTIFY_SOURCE
#error the compiler or the flags already fortify
#endif
int main() { return 0; }]] RAZODARUVI_FORTIFY_NOT_PREDEFINED)
  # Only optimised code is fortified (glibc warns about it without).
  set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  if(RAZODARUVI_FORTIFY_NOT_PREDEFINED)
    target_compile_definitions(razodaruvi_compile_options INTERFACE
      "$<${optimised}:_FORTIFY_SOURCE=2>")
  endif()
  set(RAZODARUVI_FORTIFIED "${optimised}" PARENT_SCOPE)
endfunction()

if(MSVC)
  target_compile_options(razodaruvi_compile_options INTERFACE /W4 /permissive-)
  if(RAZODARUVI_WERROR)
    target_compile_options(razodaruvi_compile_options INTERFACE /WX)
  endif()
else()
  target_compile_options(razodaruvi_compile_options INTERFACE
    -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wpedantic
    -fstack-protector-strong)
  if(RAZODARUVI_WERROR)
    target_compile_options(razodaruvi_compile_options INTERFACE -Werror)
  endif()
  if(MINGW)
    # mingw-w64 keeps the stack protector's runtime in libssp, which the
    # driver links only when the flag is on the link line as well.
    target_link_options(razodaruvi_compile_options INTERFACE -fstack-protector-strong)
  endif()
  razodaruvi_harden()
endif()

# RAZODARUVI_SANITIZE is a comma-separated list for -fsanitize=, such as
# "address,undefined" or "thread".
if(RAZODARUVI_SANITIZE)
  target_compile_options(razodaruvi_compile_options INTERFACE
    -fsanitize=${RAZODARUVI_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(razodaruvi_compile_options INTERFACE -fsanitize=${RAZODARUVI_SANITIZE})
endif()
