# SPDX-License-Identifier: Apache-2.0
# The Debian packages, one per install component (cpack -G DEB):
#
#   librazodaruvi1      Runtime      the library, named after its SONAME
#   librazodaruvi-dev   Development  headers, the .so link, CMake and pkg-config
#                                    files; needs exactly this librazodaruvi1
#   razodaruvi          Tool         the tool, its man page and bash completion
#
# Each also gets /usr/share/doc/<package>/copyright and changelog.gz, and its
# man pages compressed, by RazodaruviPackageFiles.cmake in CPack's staging
# folder, so that a plain install stays as it is. The runtime package's
# seed fingerprint is learnt when the packages are made, from the built
# library, by RazodaruviDebianControl.cmake.

set(RAZODARUVI_PACKAGE_MAINTAINER "RAZoDaRuvi developers <developers@razodaruvi.example>"
    CACHE STRING "The Debian packages' maintainer, as \"NAME <ADDRESS>\"")
if(NOT RAZODARUVI_PACKAGE_MAINTAINER MATCHES "^[^<>]*[^ <>] <[^<> ]+@[^<> ]+>$")
  message(FATAL_ERROR "RAZoDaRuvi: RAZODARUVI_PACKAGE_MAINTAINER must be \"NAME <ADDRESS>\", "
                      "not \"${RAZODARUVI_PACKAGE_MAINTAINER}\"")
endif()

set(razodaruvi_runtime_package "librazodaruvi${PROJECT_VERSION_MAJOR}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development Tool)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RAZODARUVI_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Installed files stripped; the tests run the unstripped build tree.
set(CPACK_STRIP_FILES ON)

# Each package's description starts with its own synopsis: CPack puts the
# project's summary before it unless the summary is CPack's stand-in value.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")

set(razodaruvi_debian_dir "${PROJECT_SOURCE_DIR}/packaging/debian")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "${razodaruvi_runtime_package}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file tells dpkg-shlibdeps of a host's package which package holds
# libRAZoDaRuvi.so.1; the loader's cache is refreshed by dpkg's ldconfig
# trigger, not by maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The library holds the key: it is installed mode 0640, readable by root and
# the group the runtime package creates (its postinst), and its preinst stops
# an upgrade to a library of another seed. The preinst is written when the
# packages are made, once the fingerprint is known.
set(razodaruvi_library
    "${CMAKE_INSTALL_FULL_LIBDIR}/${CMAKE_SHARED_LIBRARY_PREFIX}RAZoDaRuvi${CMAKE_SHARED_LIBRARY_SUFFIX}")
set(RAZODARUVI_LIBRARY_PATH "${razodaruvi_library}.${PROJECT_VERSION}")
set(RAZODARUVI_SONAME_PATH "${razodaruvi_library}.${PROJECT_VERSION_MAJOR}")
set(RAZODARUVI_PACKAGE_GROUP razodaruvi)
set(razodaruvi_scripts_dir "${PROJECT_BINARY_DIR}/debian")
foreach(script postinst postrm)
  configure_file("${razodaruvi_debian_dir}/${script}.in" "${razodaruvi_scripts_dir}/${script}" @ONLY)
endforeach()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${razodaruvi_debian_dir}/triggers"
    "${razodaruvi_scripts_dir}/postinst" "${razodaruvi_scripts_dir}/postrm")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "library that seals short passwords into printable text
RAZoDaRuvi turns a password of 1 to 18 bytes into a printable sealed text,
encrypted with AES-128-CBC under a key derived from the seed the library was
built with, and opens such texts again. Hosts load it at run time and call two
plain C functions, VUDOV_Encrypt and VUDOV_Decrypt.
.
Anyone who can load this library can open every text it sealed: it keeps
passwords out of configuration files in the clear, not away from the
machine's users. Only root and the members of the group razodaruvi can read
it: add the user a host runs as to that group.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "librazodaruvi-dev")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${razodaruvi_runtime_package} (= ${CPACK_DEBIAN_PACKAGE_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "library that seals short passwords into printable text (development files)
RAZoDaRuvi turns a password of 1 to 18 bytes into a printable sealed text and
opens it again.
.
This package holds the C header and the C++ header over it, the link to the
library, its CMake package (find_package(RAZoDaRuvi)) and its pkg-config file
(razodaruvi).")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME "razodaruvi")
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
# The tool loads the library at run time instead of linking it, so
# dpkg-shlibdeps cannot see that it needs it.
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS
    "${razodaruvi_runtime_package} (>= ${CPACK_DEBIAN_PACKAGE_VERSION})")
set(CPACK_DEBIAN_TOOL_DESCRIPTION
    "seal passwords for configuration files, and open, check and rewrite them
The razodaruvi command seals passwords into printable sealed texts with the
RAZoDaRuvi library, opens them, checks the sealed texts of configuration files
and rewrites those files with their passwords sealed, or re-seals them for a
library built with another seed.")

# For RazodaruviDebianControl.cmake and RazodaruviPackageFiles.cmake, at
# packaging time.
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/RazodaruviDebianControl.cmake")
set(CPACK_RAZODARUVI_DEBIAN_DIR "${razodaruvi_debian_dir}")
set(CPACK_RAZODARUVI_SCRIPTS_DIR "${razodaruvi_scripts_dir}")
set(CPACK_RAZODARUVI_VERSION "${PROJECT_VERSION}")
set(CPACK_RAZODARUVI_SONAME_PATH "${RAZODARUVI_SONAME_PATH}")
set(CPACK_RAZODARUVI_LIBRARY_PATH "${RAZODARUVI_LIBRARY_PATH}")
# The tool built beside the library, which says its fingerprint; CPack's
# variables take no generator expressions, so its path goes through a file.
if(TARGET razodaruvi)
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/CPackRazodaruviTool-$<CONFIG>.cmake"
       CONTENT "set(razodaruvi_tool [[$<TARGET_FILE:razodaruvi>]])\n")
endif()
set(CPACK_RAZODARUVI_TOOL_SCRIPT "${PROJECT_BINARY_DIR}/CPackRazodaruviTool-")
set(CPACK_RAZODARUVI_BUILD_TYPE "${CMAKE_BUILD_TYPE}")
set(CPACK_RAZODARUVI_CHECKOUT_SEED ${RAZODARUVI_PACKAGE_CHECKOUT_SEED})
set(CPACK_RAZODARUVI_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}")
set(CPACK_RAZODARUVI_MANDIR "${CMAKE_INSTALL_MANDIR}")
set(CPACK_RAZODARUVI_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc")
set(CPACK_RAZODARUVI_PACKAGES "Runtime=${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME}"
    "Development=${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME}" "Tool=${CPACK_DEBIAN_TOOL_PACKAGE_NAME}")
set(CPACK_GENERATOR DEB)
