# The zip a Windows developer unpacks: cpack -G ZIP in a Windows build gives
# RAZoDaRuvi-<version>-<win64|win32-cdecl|win32-stdcall>.zip with what the
# install rules put in (the DLL and razodaruvi.exe in bin/, the import
# libraries, the headers, the CMake package), plus the .def file, an import
# library for MSVC and the README and the man page as plain text.

if(NOT WIN32 OR NOT RAZODARUVI_INSTALL)
  return()
endif()

install(FILES "${RAZODARUVI_DEF_FILE}" DESTINATION "${CMAKE_INSTALL_LIBDIR}" RENAME RAZoDaRuvi.def
        COMPONENT Development)
if(MINGW)
  install(FILES "${PROJECT_BINARY_DIR}/RAZoDaRuvi.lib" DESTINATION "${CMAKE_INSTALL_LIBDIR}"
          COMPONENT Development)
endif()
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION . RENAME README.txt COMPONENT Runtime)

# The man page as text, for a system without man.
find_program(RAZODARUVI_GROFF groff)
find_program(RAZODARUVI_SH sh)
if(TARGET razodaruvi AND RAZODARUVI_GROFF AND RAZODARUVI_SH)
  set(man_text "${PROJECT_BINARY_DIR}/razodaruvi.txt")
  set(man_page "${RAZODARUVI_MAN_PAGE}")
  # Plain characters: no escape sequences, bold, overstrike or underline.
  add_custom_command(OUTPUT "${man_text}"
                     COMMAND "${RAZODARUVI_SH}" -c "\"$0\" -man -Tascii -P-c -P-b -P-o -P-u \"$1\" > \"$2\""
                             "${RAZODARUVI_GROFF}" "${man_page}" "${man_text}"
                     DEPENDS "${man_page}" COMMENT "The man page as text" VERBATIM)
  add_custom_target(razodaruvi_man_text ALL DEPENDS "${man_text}")
  install(FILES "${man_text}" DESTINATION . COMPONENT Runtime)
elseif(TARGET razodaruvi)
  message(STATUS "RAZoDaRuvi: groff not found; the zip will lack razodaruvi.txt")
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(razodaruvi_package_arch win64)
else()
  set(razodaruvi_package_arch win32-${RAZODARUVI_WIN32_CALLING_CONVENTION})
endif()
set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VENDOR "${PROJECT_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${razodaruvi_package_arch}")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
