# SPDX-License-Identifier: Apache-2.0
# What a Windows copy of the library adds to the shared sources: the
# module-definition file that numbers the exports, the load handler, a
# version resource, an import library for MSVC, and on x86 the choice of the
# exports' calling convention, in a generated razodaruvi_config.h. Plain
# enough for both MSVC and mingw-w64.

# 32-bit Windows has two conventions a host may expect; x64 has one and
# ignores the setting.
set(RAZODARUVI_WIN32_CALLING_CONVENTION cdecl CACHE STRING
    "Calling convention of the exports of a 32-bit Windows DLL: cdecl or stdcall")
set_property(CACHE RAZODARUVI_WIN32_CALLING_CONVENTION PROPERTY STRINGS cdecl stdcall)
if(NOT RAZODARUVI_WIN32_CALLING_CONVENTION MATCHES "^(cdecl|stdcall)$")
  message(FATAL_ERROR "RAZODARUVI_WIN32_CALLING_CONVENTION is \"${RAZODARUVI_WIN32_CALLING_CONVENTION}\"; "
                      "it must be cdecl or stdcall")
endif()
# razodaruvi.h reads the convention of a 32-bit DLL from razodaruvi_config.h,
# which every 32-bit Windows build writes into its include folder and
# installs beside it.
set(RAZODARUVI_WIN32_STDCALL 0)
set(RAZODARUVI_CONFIG_INCLUDE_DIR "")
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  if(RAZODARUVI_WIN32_CALLING_CONVENTION STREQUAL "stdcall")
    set(RAZODARUVI_WIN32_STDCALL 1)
  endif()
  message(STATUS "RAZoDaRuvi: 32-bit Windows DLL, exports in the ${RAZODARUVI_WIN32_CALLING_CONVENTION} convention")
  set(RAZODARUVI_CONFIG_INCLUDE_DIR "${PROJECT_BINARY_DIR}/include")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/razodaruvi_config.h.in"
                 "${RAZODARUVI_CONFIG_INCLUDE_DIR}/razodaruvi_config.h" @ONLY)
  # Every target that includes the header (the library's own code, the
  # tests, the tool) finds it.
  target_include_directories(razodaruvi_compile_options INTERFACE
                             "${RAZODARUVI_CONFIG_INCLUDE_DIR}")
elseif(WIN32 AND RAZODARUVI_WIN32_CALLING_CONVENTION STREQUAL "stdcall")
  message(STATUS "RAZoDaRuvi: RAZODARUVI_WIN32_CALLING_CONVENTION is ignored: x64 has one convention")
endif()

# The exports' names and numbers: cmake/razodaruvi.def, and for a stdcall DLL
# linked by MinGW, whose symbols carry the size of their arguments,
# cmake/razodaruvi-stdcall.def. The one installed is the first, which names
# what the DLL exports.
set(RAZODARUVI_DEF_FILE "${PROJECT_SOURCE_DIR}/cmake/razodaruvi.def")
set(razodaruvi_link_def "${RAZODARUVI_DEF_FILE}")
if(RAZODARUVI_WIN32_STDCALL AND MINGW)
  set(razodaruvi_link_def "${PROJECT_SOURCE_DIR}/cmake/razodaruvi-stdcall.def")
endif()

# razodaruvi_windows_dll(<target>) turns the shared library <target> into
# <output-name>.dll with its import libraries, without the "lib" prefix that
# mingw-w64 would add: <output-name>.dll.a, and with mingw-w64 also
# <target>.lib in the current binary directory, made by dlltool for MSVC
# hosts.
function(razodaruvi_windows_dll target)
  set(RAZODARUVI_RC_FILE_NAME "$<TARGET_FILE_NAME:${target}>")
  set(RAZODARUVI_RC_BASE_NAME "$<TARGET_FILE_BASE_NAME:${target}>")
  file(READ "${PROJECT_SOURCE_DIR}/cmake/razodaruvi.rc.in" template)
  string(CONFIGURE "${template}" resource @ONLY)
  # Generated, not configured: the file name is known only at generate time.
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc")
  file(GENERATE OUTPUT "${rc}" CONTENT "${resource}")

  target_sources(${target} PRIVATE "${razodaruvi_link_def}" "${rc}"
                 "${PROJECT_SOURCE_DIR}/codec/dllmain.cpp")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${razodaruvi_link_def}")
  set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "")
  if(RAZODARUVI_CONFIG_INCLUDE_DIR)
    # A project that adds this one with add_subdirectory reads the convention too.
    target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${RAZODARUVI_CONFIG_INCLUDE_DIR}>")
  endif()
  if(NOT MINGW)
    return()
  endif()
  # Only the .def file decides what is exported, whatever the static
  # runtime libraries mark for export.
  target_link_options(${target} PRIVATE "LINKER:--exclude-all-symbols")

  set(lib "${CMAKE_CURRENT_BINARY_DIR}/${target}.lib")
  # dlltool names the library's internal symbols after the output file: a
  # name without the folder keeps the bytes the same in any build folder.
  set(dlltool "${CMAKE_DLLTOOL}" --deterministic-libraries --input-def "${razodaruvi_link_def}" --dllname
              "$<TARGET_FILE_NAME:${target}>" --output-lib "${target}.lib")
  if(RAZODARUVI_WIN32_STDCALL)
    target_link_options(${target} PRIVATE "LINKER:--kill-at")
    list(APPEND dlltool --kill-at)
  endif()
  # After the link, so that the .lib is never older than its DLL.
  add_custom_command(TARGET ${target} POST_BUILD COMMAND ${dlltool} BYPRODUCTS "${lib}"
                     WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
                     COMMENT "Import library for MSVC hosts: ${lib}" VERBATIM)
  if(RAZODARUVI_WIN32_STDCALL)
    # The linker's own import library names the stripped symbols, which no
    # stdcall caller refers to: the one dlltool made serves MinGW as well.
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND "${CMAKE_COMMAND}" -E copy "${lib}" "$<TARGET_LINKER_FILE:${target}>"
                       VERBATIM)
  endif()
endfunction()
