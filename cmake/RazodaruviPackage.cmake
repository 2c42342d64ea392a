# Packages made by CPack from the install rules:
#
#   cpack -G DEB        (Linux) librazodaruvi1, librazodaruvi-dev and razodaruvi,
#                       one per install component, in <build>/package
#   cpack -G ZIP        (Windows) RAZoDaRuvi-<version>-<win64|win32-cdecl|
#                       win32-stdcall>.zip: the DLL and razodaruvi.exe in bin/,
#                       both import libraries, the .def file, the headers, the
#                       CMake package, razodaruvi.pc, a README.txt for Windows
#                       developers and the man page as text
#   --target package_source
#                       RAZoDaRuvi-<version>.tar.gz: the sources only, the same
#                       bytes from any checkout of a commit
#
# None of them holds a key seed or a test copy of the library: those are never
# installed, and the source tarball leaves out the checkout's seed folder.

if(NOT RAZODARUVI_INSTALL)
  return()
endif()

set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VENDOR "${PROJECT_NAME}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")

if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
  install(FILES "${RAZODARUVI_DEF_FILE}" DESTINATION "${CMAKE_INSTALL_LIBDIR}"
          RENAME RAZoDaRuvi.def COMPONENT Development)
  if(MINGW)
    install(FILES "${PROJECT_BINARY_DIR}/RAZoDaRuvi.lib" DESTINATION "${CMAKE_INSTALL_LIBDIR}"
            COMPONENT Development)
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(RAZODARUVI_ZIP_ARCH "x64")
    set(RAZODARUVI_README_CONVENTION "This is a 64-bit (x64) DLL: x64 has one calling convention.")
  elseif(RAZODARUVI_WIN32_STDCALL)
    set(RAZODARUVI_ZIP_ARCH "x86, stdcall")
    set(RAZODARUVI_README_CONVENTION
        "This 32-bit (x86) DLL's exports use __stdcall (WINAPI), and the zip's razodaruvi.h\n"
        "declares them so (its razodaruvi_config.h sets RAZODARUVI_WIN32_STDCALL to 1). A\n"
        "host that declares them __cdecl corrupts its stack: use this zip's headers, or the\n"
        "-win32-cdecl zip.")
  else()
    set(RAZODARUVI_ZIP_ARCH "x86, cdecl")
    set(RAZODARUVI_README_CONVENTION
        "This 32-bit (x86) DLL's exports use __cdecl, the C compilers' default, and the\n"
        "zip's razodaruvi.h declares them so. A host that declares them __stdcall\n"
        "(WINAPI) corrupts its stack: use this zip's headers, or the -win32-stdcall zip.")
  endif()
  string(CONCAT RAZODARUVI_README_CONVENTION ${RAZODARUVI_README_CONVENTION})
  set(RAZODARUVI_README_TITLE "RAZoDaRuvi ${PROJECT_VERSION} for Windows (${RAZODARUVI_ZIP_ARCH})")
  string(LENGTH "${RAZODARUVI_README_TITLE}" title_length)
  string(REPEAT "=" ${title_length} RAZODARUVI_README_RULE)
  # Plain text with Windows line ends, for Notepad.
  configure_file("${PROJECT_SOURCE_DIR}/docs/windows-README.txt" "${PROJECT_BINARY_DIR}/README.txt"
                 @ONLY NEWLINE_STYLE DOS)
  install(FILES "${PROJECT_BINARY_DIR}/README.txt" DESTINATION . COMPONENT Runtime)

  # The man page as text, for a system without man.
  find_program(RAZODARUVI_GROFF groff)
  find_program(RAZODARUVI_SH sh)
  if(TARGET razodaruvi AND RAZODARUVI_GROFF AND RAZODARUVI_SH)
    set(man_text "${PROJECT_BINARY_DIR}/razodaruvi.txt")
    set(man_page "${PROJECT_SOURCE_DIR}/tools/razodaruvi.1")
    # Plain characters: no escape sequences, bold, overstrike or underline.
    add_custom_command(OUTPUT "${man_text}"
                       COMMAND "${RAZODARUVI_SH}" -c
                               "\"$0\" -man -Tascii -P-c -P-b -P-o -P-u \"$1\" > \"$2\""
                               "${RAZODARUVI_GROFF}" "${man_page}" "${man_text}"
                       DEPENDS "${man_page}" COMMENT "The man page as text" VERBATIM)
    add_custom_target(razodaruvi_man_text ALL DEPENDS "${man_text}")
    install(FILES "${man_text}" DESTINATION . COMPONENT Tool)
  elseif(TARGET razodaruvi)
    message(STATUS "RAZoDaRuvi: groff not found; the zip will lack razodaruvi.txt")
  endif()

  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(razodaruvi_package_arch win64)
  else()
    set(razodaruvi_package_arch win32-${RAZODARUVI_WIN32_CALLING_CONVENTION})
  endif()
  set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${razodaruvi_package_arch}")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  include(cmake/RazodaruviDebian.cmake)
endif()

# The source tarball: what the checkout holds, less git's own files, the seed
# folder and what .gitignore names (build folders among them). CPack matches
# each regular expression against a file's full path; they are written into
# CPackSourceConfig.cmake, hence the doubled backslashes (\\\\. for \.).
function(razodaruvi_path_pattern variable path)
  string(REGEX REPLACE "([][.+*?^$()|\\])" "\\\\\\\\\\1" pattern "${path}")
  set(${variable} "^${pattern}" PARENT_SCOPE)
endfunction()
razodaruvi_path_pattern(razodaruvi_src "${PROJECT_SOURCE_DIR}/")
razodaruvi_path_pattern(razodaruvi_bin "${PROJECT_BINARY_DIR}/")
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}")
set(CPACK_SOURCE_IGNORE_FILES
  "${razodaruvi_src}\\\\.git(/|$)" # a clone's folder, or a worktree's file
  "${razodaruvi_src}\\\\.razodaruvi/" # the checkout's key seed
  "${razodaruvi_src}(build[^/]*|out|work|\\\\.cache)/" "/__pycache__/" "\\\\.swp$"
  "/compile_commands\\\\.json$" "/crash-[^/]*$"
  "${razodaruvi_bin}") # a build folder of any name inside the checkout
# Same bytes from any checkout: fixed times, owners and modes, in name order.
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/RazodaruviPackageFiles.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/RazodaruviPackageFiles.cmake")
set(CPACK_RAZODARUVI_SOURCE_DIR "${PROJECT_SOURCE_DIR}")

include(CPack)
