# SPDX-License-Identifier: Apache-2.0
# Install rules and packaging: headers, the library with its SONAME links, the
# tool with its man page and bash completion, a CMake package and a pkg-config
# file. Only the main library is installed; the tests' fixed-seed copies never
# are.
#
# Three components, one Debian package each: Runtime (the library), Development
# (headers, the link-time name, the CMake package, razodaruvi.pc) and Tool (the
# tool, its man page and its bash completion).

# razodaruvi.hpp needs C++20; a host built as C++17 (g++ 12's default) is
# raised to it. A host in C is not affected.
target_compile_features(RAZoDaRuvi INTERFACE cxx_std_20)

option(RAZODARUVI_INSTALL "Generate the install rules" ${PROJECT_IS_TOP_LEVEL})
if(NOT RAZODARUVI_INSTALL)
  return()
endif()
set(RAZODARUVI_LIBRARY_GROUP "" CACHE STRING
    "Group that alone, with the owner, may read the installed library (mode 0640); empty: 0644")

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(RAZODARUVI_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/RAZoDaRuvi")

target_include_directories(RAZoDaRuvi PUBLIC "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")

# The library holds the key. With a group, it is installed readable by its
# owner and that group only; a staged install (DESTDIR, or CPack's, whose
# Debian package gives the group itself) gets the mode alone, since the group
# may not exist where it is staged.
set(razodaruvi_library_permissions "")
if(NOT RAZODARUVI_LIBRARY_GROUP STREQUAL "" AND NOT WIN32)
  set(razodaruvi_library_permissions PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
endif()
install(TARGETS RAZoDaRuvi EXPORT RAZoDaRuviTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" ${razodaruvi_library_permissions}
          COMPONENT Runtime NAMELINK_COMPONENT Development
  # A Windows DLL and its import library.
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT Runtime
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Development)
set(razodaruvi_headers "${PROJECT_SOURCE_DIR}/include/razodaruvi.h"
    "${PROJECT_SOURCE_DIR}/include/razodaruvi.hpp" "${PROJECT_SOURCE_DIR}/include/razodaruvi_wipe.hpp"
    "${PROJECT_SOURCE_DIR}/include/razodaruvi_ffi.h")
if(RAZODARUVI_CONFIG_INCLUDE_DIR)
  list(APPEND razodaruvi_headers "${RAZODARUVI_CONFIG_INCLUDE_DIR}/razodaruvi_config.h")
endif()
install(FILES ${razodaruvi_headers} DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT Development)
if(razodaruvi_library_permissions)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(razodaruvi_library_dir "${CMAKE_INSTALL_LIBDIR}")
  else()
    set(razodaruvi_library_dir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
  endif()
  install(CODE "
    set(library \"\$ENV{DESTDIR}${razodaruvi_library_dir}/$<TARGET_FILE_NAME:RAZoDaRuvi>\")
    if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND NOT CMAKE_INSTALL_PREFIX MATCHES \"/_CPack_Packages/\")
      execute_process(COMMAND chgrp [[${RAZODARUVI_LIBRARY_GROUP}]] \"\${library}\"
                      RESULT_VARIABLE failed ERROR_VARIABLE error)
      if(failed)
        message(FATAL_ERROR \"RAZoDaRuvi: cannot give \${library} the group \"
                            [[${RAZODARUVI_LIBRARY_GROUP}]] \" (RAZODARUVI_LIBRARY_GROUP): \${error}\")
      endif()
    endif()
  " COMPONENT Runtime)
endif()
if(TARGET razodaruvi)
  install(TARGETS razodaruvi RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT Tool)
  install(FILES "${PROJECT_SOURCE_DIR}/tools/razodaruvi.1"
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT Tool)
  if(NOT WIN32)
    # Where bash-completion loads it from when razodaruvi is first completed.
    install(FILES "${PROJECT_SOURCE_DIR}/tools/razodaruvi.bash-completion"
      DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions" RENAME razodaruvi
      COMPONENT Tool)
  endif()
endif()

# The CMake package: find_package(RAZoDaRuvi CONFIG) gives RAZoDaRuvi::RAZoDaRuvi.
install(EXPORT RAZoDaRuviTargets NAMESPACE RAZoDaRuvi:: DESTINATION "${RAZODARUVI_CMAKE_DIR}"
  COMPONENT Development)
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/RAZoDaRuviConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/RAZoDaRuviConfig.cmake" INSTALL_DESTINATION "${RAZODARUVI_CMAKE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/RAZoDaRuviConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/RAZoDaRuviConfig.cmake"
  "${PROJECT_BINARY_DIR}/RAZoDaRuviConfigVersion.cmake"
  DESTINATION "${RAZODARUVI_CMAKE_DIR}" COMPONENT Development)
# The same package in the build tree (RAZoDaRuvi_DIR=<build>), for a host
# built against this build's library without installing it; its targets
# name the library where the build made it.
export(EXPORT RAZoDaRuviTargets NAMESPACE RAZoDaRuvi::
       FILE "${PROJECT_BINARY_DIR}/RAZoDaRuviTargets.cmake")

# pkg-config. The file is written when installing, so that it names the prefix
# actually installed to (cmake --install --prefix), and a libdir or includedir
# given as an absolute path is used as it is rather than glued to the prefix.
# On Windows the prefix is the file's own place (pkg-config's ${pcfiledir}),
# so that the unpacked zip works from any folder.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(RAZODARUVI_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(RAZODARUVI_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(pc_template "${CMAKE_CURRENT_LIST_DIR}/razodaruvi.pc.in")
set(pc_file "${PROJECT_BINARY_DIR}/pkgconfig/razodaruvi.pc")
if(WIN32)
  file(RELATIVE_PATH pc_up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
  set(pc_prefix_code "set(RAZODARUVI_PC_PREFIX [[\${pcfiledir}/${pc_up}]])")
else()
  set(pc_prefix_code "set(RAZODARUVI_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")")
endif()
install(CODE "
  ${pc_prefix_code}
  set(RAZODARUVI_PC_LIBDIR [[${RAZODARUVI_PC_LIBDIR}]])
  set(RAZODARUVI_PC_INCLUDEDIR [[${RAZODARUVI_PC_INCLUDEDIR}]])
  set(PROJECT_VERSION [[${PROJECT_VERSION}]])
  set(PROJECT_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
  configure_file([[${pc_template}]] [[${pc_file}]] @ONLY)
" COMPONENT Development)
install(FILES "${pc_file}" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT Development)
