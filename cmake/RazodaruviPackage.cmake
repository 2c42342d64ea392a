# SPDX-License-Identifier: Apache-2.0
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
#                       RAZoDaRuvi-<version>.tar.gz: the files git tracks in
#                       the checkout's commit, the same bytes from any checkout
#                       of it
#
# None of them holds a key seed or a test copy of the library: those are never
# installed, and git tracks no seed. The Debian runtime package and the zip's
# README.txt name the seed's fingerprint instead, learnt from the built library
# by running the built tool (RazodaruviSeedFingerprint.cmake).

if(NOT RAZODARUVI_INSTALL)
  return()
endif()

# Texts sealed by a library built with the checkout's own drawn seed open only
# in builds with that checkout's seed file: the packages say so. Without
# RAZODARUVI_KEY_SEED_FILE the library is built with the checkout's seed.
if(RAZODARUVI_KEY_SEED_FILE STREQUAL "")
  set(RAZODARUVI_PACKAGE_CHECKOUT_SEED ON)
else()
  set(RAZODARUVI_PACKAGE_CHECKOUT_SEED OFF)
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
    set(razodaruvi_package_arch win64)
    set(RAZODARUVI_ZIP_ARCH "x64")
    set(RAZODARUVI_README_CONVENTION "This is a 64-bit (x64) DLL: x64 has one calling convention.")
  elseif(RAZODARUVI_WIN32_STDCALL)
    set(razodaruvi_package_arch win32-stdcall)
    set(RAZODARUVI_ZIP_ARCH "x86, stdcall")
    set(RAZODARUVI_README_CONVENTION
        "This 32-bit (x86) DLL's exports use __stdcall (WINAPI), and the zip's razodaruvi.h\n"
        "declares them so (its razodaruvi_config.h sets RAZODARUVI_WIN32_STDCALL to 1). A\n"
        "host that declares them __cdecl corrupts its stack: use this zip's headers, or the\n"
        "-win32-cdecl zip.")
  else()
    set(razodaruvi_package_arch win32-cdecl)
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
  # Plain text with Windows line ends, for Notepad. Written when installing,
  # with the DLL's seed fingerprint, which the tool built beside it tells.
  if(NOT TARGET razodaruvi)
    message(FATAL_ERROR "RAZoDaRuvi: README.txt names the DLL's seed fingerprint, which only "
                        "razodaruvi.exe can tell; build the tool")
  endif()
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(WARNING "RAZoDaRuvi: no Wine was found to run razodaruvi.exe with: installing, and "
                    "making the zip, will stop, since README.txt names the DLL's seed fingerprint")
  endif()
  set(RAZODARUVI_README_SEED_ORIGIN "")
  if(RAZODARUVI_PACKAGE_CHECKOUT_SEED)
    set(RAZODARUVI_README_SEED_ORIGIN "\nIt was built with the seed drawn at random for its checkout, not with a\n"
                                     "deployment's seed file.")
    string(CONCAT RAZODARUVI_README_SEED_ORIGIN ${RAZODARUVI_README_SEED_ORIGIN})
  endif()
  set(readme "${PROJECT_BINARY_DIR}/README.txt")
  # Its source has fences and recipe markers for the test that runs its
  # commands (tests/docs); the zip's copy goes without them.
  set(readme_source "${PROJECT_SOURCE_DIR}/docs/windows-README.txt")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${readme_source}")
  file(READ "${readme_source}" readme_text)
  string(REGEX REPLACE "\n(```|<!-- (recipe|not run here)[^\n]*-->)[^\n]*" "" readme_text
         "${readme_text}")
  set(readme_template "${PROJECT_BINARY_DIR}/razodaruvi-windows/README.txt.in")
  file(WRITE "${readme_template}" "${readme_text}")
  # (A bracket argument drops a newline right after its opening bracket: each
  # below starts with one, so that a value's own first newline is kept.)
  install(CODE "
    include([[${CMAKE_CURRENT_LIST_DIR}/RazodaruviSeedFingerprint.cmake]])
    razodaruvi_seed_fingerprint(RAZODARUVI_SEED_FINGERPRINT [[$<TARGET_FILE:razodaruvi>]]
                                ${CMAKE_CROSSCOMPILING_EMULATOR})
    message(STATUS \"RAZoDaRuvi: the DLL's seed fingerprint is \${RAZODARUVI_SEED_FINGERPRINT}\")
    set(RAZODARUVI_README_TITLE [==[\n${RAZODARUVI_README_TITLE}]==])
    set(RAZODARUVI_README_RULE [==[\n${RAZODARUVI_README_RULE}]==])
    set(RAZODARUVI_README_CONVENTION [==[\n${RAZODARUVI_README_CONVENTION}]==])
    set(RAZODARUVI_README_SEED_ORIGIN [==[\n${RAZODARUVI_README_SEED_ORIGIN}]==])
    configure_file([[${readme_template}]] [[${readme}]]
                   @ONLY NEWLINE_STYLE DOS)
  " COMPONENT Runtime)
  install(FILES "${readme}" DESTINATION . COMPONENT Runtime)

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

  set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${razodaruvi_package_arch}")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  include(cmake/RazodaruviDebian.cmake)
endif()

# The source tarball: the files of the checkout's commit, as git lists them
# (git archive), whatever else the checkout holds (build folders of any name,
# seed files, files not added); never a guess at what to leave out, so
# without git it is not made. CPack stages an empty folder, which the
# pre-build script fills from git.
find_package(Git QUIET)
set(CPACK_RAZODARUVI_GIT "")
if(Git_FOUND)
  set(CPACK_RAZODARUVI_GIT "${GIT_EXECUTABLE}")
endif()
set(razodaruvi_source_stage "${PROJECT_BINARY_DIR}/razodaruvi-source-stage")
file(MAKE_DIRECTORY "${razodaruvi_source_stage}")
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}")
set(CPACK_SOURCE_INSTALLED_DIRECTORIES "${razodaruvi_source_stage};/")
# Same bytes from any checkout: fixed times, owners and modes, in name order.
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/RazodaruviPackageFiles.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/RazodaruviPackageFiles.cmake")
set(CPACK_RAZODARUVI_SOURCE_DIR "${PROJECT_SOURCE_DIR}")

include(CPack)
