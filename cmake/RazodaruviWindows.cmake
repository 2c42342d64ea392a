# What a Windows copy of the library adds to the shared sources: the
# module-definition file that numbers the exports, the load handler, a
# version resource, an import library for MSVC, and on x86 the choice of the
# exports' calling convention. Plain enough for both MSVC and mingw-w64.

# 32-bit Windows has two conventions a host may expect; x64 has one and
# ignores the setting.
set(RAZODARUVI_WIN32_CALLING_CONVENTION cdecl CACHE STRING
    "Calling convention of the exports of a 32-bit Windows DLL: cdecl or stdcall")
set_property(CACHE RAZODARUVI_WIN32_CALLING_CONVENTION PROPERTY STRINGS cdecl stdcall)
if(NOT RAZODARUVI_WIN32_CALLING_CONVENTION MATCHES "^(cdecl|stdcall)$")
  message(FATAL_ERROR "RAZODARUVI_WIN32_CALLING_CONVENTION is \"${RAZODARUVI_WIN32_CALLING_CONVENTION}\"; "
                      "it must be cdecl or stdcall")
endif()
set(RAZODARUVI_WIN32_STDCALL 0)
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4 AND RAZODARUVI_WIN32_CALLING_CONVENTION STREQUAL "stdcall")
  set(RAZODARUVI_WIN32_STDCALL 1)
endif()
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(STATUS "RAZoDaRuvi: 32-bit Windows DLL, exports in the ${RAZODARUVI_WIN32_CALLING_CONVENTION} convention")
elseif(WIN32 AND RAZODARUVI_WIN32_CALLING_CONVENTION STREQUAL "stdcall")
  message(STATUS "RAZoDaRuvi: RAZODARUVI_WIN32_CALLING_CONVENTION is ignored: x64 has one convention")
endif()

# razodaruvi_write_if_changed(<file> <content>) leaves <file> alone, and so
# what depends on it, when it already holds <content>.
function(razodaruvi_write_if_changed file content)
  if(EXISTS "${file}")
    file(READ "${file}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${content}")
endfunction()

# The header a host gets with the installed DLL: the source header as it is,
# or for a stdcall DLL a copy that says so.
set(RAZODARUVI_PUBLIC_HEADER "${PROJECT_SOURCE_DIR}/include/razodaruvi.h")
if(RAZODARUVI_WIN32_STDCALL)
  # Every target that includes the header (the library's own code, the
  # tests, the tool) declares the exports as the DLL defines them.
  target_compile_definitions(razodaruvi_compile_options INTERFACE RAZODARUVI_WIN32_STDCALL=1)

  set(default_line "#define RAZODARUVI_WIN32_STDCALL 0")
  file(READ "${RAZODARUVI_PUBLIC_HEADER}" header)
  string(FIND "${header}" "${default_line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "include/razodaruvi.h has no line \"${default_line}\" to set for stdcall")
  endif()
  string(REPLACE "${default_line}" "#define RAZODARUVI_WIN32_STDCALL 1" header "${header}")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${RAZODARUVI_PUBLIC_HEADER}")
  set(RAZODARUVI_PUBLIC_HEADER "${PROJECT_BINARY_DIR}/razodaruvi-stdcall/razodaruvi.h")
  razodaruvi_write_if_changed("${RAZODARUVI_PUBLIC_HEADER}" "${header}")
endif()

# The exports' names and numbers. A stdcall symbol carries the size of its
# arguments (_VUDOV_Encrypt@12: two pointers and an int); the generated copy
# names those symbols, and the linker and dlltool strip the suffix (--kill-at)
# from what the DLL exports, while the import libraries keep it, as a stdcall
# caller's object files refer to it.
set(RAZODARUVI_DEF_FILE "${PROJECT_SOURCE_DIR}/cmake/razodaruvi.def")
set(razodaruvi_link_def "${RAZODARUVI_DEF_FILE}")
if(RAZODARUVI_WIN32_STDCALL AND MINGW)
  file(READ "${RAZODARUVI_DEF_FILE}" def)
  string(REGEX REPLACE "(VUDOV_[A-Za-z]+) @" "\\1@12 @" def "${def}")
  set(razodaruvi_link_def "${PROJECT_BINARY_DIR}/razodaruvi-stdcall/razodaruvi.def")
  razodaruvi_write_if_changed("${razodaruvi_link_def}" "${def}")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${RAZODARUVI_DEF_FILE}")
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
  if(RAZODARUVI_WIN32_STDCALL)
    # A project that adds this one with add_subdirectory sees the convention too.
    target_compile_definitions(${target} INTERFACE "$<BUILD_INTERFACE:RAZODARUVI_WIN32_STDCALL=1>")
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

# The man page as a Windows user reads it: the one of tools/razodaruvi.1 with
# what it says of Linux (the .so it loads, /dev/tty, owner, group and mode)
# said of Windows. Each passage must be found as written: a changed page stops
# the configure here rather than ship Linux words in the zip.
set(RAZODARUVI_MAN_PAGE "${PROJECT_SOURCE_DIR}/tools/razodaruvi.1")

# razodaruvi_windows_words(<page-variable> <linux-words> <windows-words>)
# replaces <linux-words> in the page by <windows-words>, and stops the
# configure when the page does not hold them.
function(razodaruvi_windows_words page_variable linux_words windows_words)
  string(FIND "${${page_variable}}" "${linux_words}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "tools/razodaruvi.1 no longer has the passage\n${linux_words}\n"
                        "that cmake/RazodaruviWindows.cmake words for Windows: update it there")
  endif()
  string(REPLACE "${linux_words}" "${windows_words}" page "${${page_variable}}")
  set(${page_variable} "${page}" PARENT_SCOPE)
endfunction()

if(WIN32)
  file(READ "${RAZODARUVI_MAN_PAGE}" page)
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${RAZODARUVI_MAN_PAGE}")
  razodaruvi_windows_words(page
    ".B libRAZoDaRuvi.so.1\nat run time, the copy beside the tool in a build tree or the one in the\nlibrary directory of the install the tool belongs to, or the file named with"
    ".B \\%RAZoDaRuvi.dll\nat run time from the tool's own folder (then the system folder, never the\ncurrent folder or\n.BR PATH ),\nor the file named with")
  razodaruvi_windows_words(page
    "On a terminal, asks for the password twice with echo off, through\n.IR /dev/tty ,\nand prints its sealed text on standard output.\nWhen standard input is not a terminal,"
    "At the console, asks for the password twice with echo off (from\n.BR CONIN$ ),\nand prints its sealed text on standard output.\nWhen standard input is not the console,")
  razodaruvi_windows_words(page
    "readable by its owner only until it is complete and flushed to disk; then it is\ngiven the original's owner, group and full mode (set\\-user\\-ID, set\\-group\\-ID\nand sticky bits included) and renamed over the original."
    "with the original's access control list and attributes, and once it is complete\nand flushed to disk it takes the original's place with\n.BR ReplaceFileW .\nA read\\-only file, a device such as\n.B NUL\nor\n.B AUX\n(under any extension), and a name that holds U+FFFD are refused.")
  razodaruvi_windows_words(page
    "(a name without a slash means the file in the current directory)"
    "(a relative name means the file from the current directory)")
  razodaruvi_windows_words(page
    "The library, a file or the terminal could not be used,"
    "The library, a file or the console could not be used,")
  razodaruvi_windows_words(page "reseal \\-\\-from OLD.so" "reseal \\-\\-from OLD.dll")
  razodaruvi_windows_words(page "open \\-\\-library OLD.so" "open \\-\\-library OLD.dll")
  set(RAZODARUVI_MAN_PAGE "${PROJECT_BINARY_DIR}/razodaruvi-windows/razodaruvi.1")
  razodaruvi_write_if_changed("${RAZODARUVI_MAN_PAGE}" "${page}")
endif()
