# SPDX-License-Identifier: Apache-2.0
# libyaml for the builds of the tool that have no system library to link (the
# Windows builds, and those with RAZODARUVI_LIBYAML_FROM_SOURCE): the source of
# Debian's package, downloaded when the build is configured (nothing of it is
# kept in these sources), checked against its SHA-256, and built here as a
# static library, razodaruvi_libyaml. Debian's package applies no patch to it.
#
#   -DRAZODARUVI_LIBYAML_TARBALL=PATH   build from a copy of the file instead
#                                       (checked the same), with no download

set(razodaruvi_libyaml_version 0.2.5)
set(razodaruvi_libyaml_file "libyaml_${razodaruvi_libyaml_version}.orig.tar.gz")
set(RAZODARUVI_LIBYAML_URL "http://deb.debian.org/debian/pool/main/liby/libyaml/${razodaruvi_libyaml_file}"
    CACHE STRING "Where the builds that compile libyaml download its source")
set(RAZODARUVI_LIBYAML_TARBALL "" CACHE FILEPATH
    "A copy of ${razodaruvi_libyaml_file} to build libyaml from, in place of downloading it")
set(razodaruvi_libyaml_sha256 fa240dbf262be053f3898006d502d514936c818e422afdcf33921c63bed9bf2e)

set(libyaml_dir "${CMAKE_BINARY_DIR}/libyaml")
set(tarball "${RAZODARUVI_LIBYAML_TARBALL}")
if(NOT tarball)
  set(tarball "${libyaml_dir}/${razodaruvi_libyaml_file}")
  if(NOT EXISTS "${tarball}")
    message(STATUS "RAZoDaRuvi: downloading libyaml's source from ${RAZODARUVI_LIBYAML_URL}")
    file(DOWNLOAD "${RAZODARUVI_LIBYAML_URL}" "${tarball}.part" STATUS status TIMEOUT 120
         EXPECTED_HASH SHA256=${razodaruvi_libyaml_sha256})
    list(GET status 0 code)
    if(NOT code EQUAL 0)
      file(REMOVE "${tarball}.part")
      message(FATAL_ERROR "Cannot download ${RAZODARUVI_LIBYAML_URL}: ${status}; give a copy "
                          "with -DRAZODARUVI_LIBYAML_TARBALL=PATH")
    endif()
    file(RENAME "${tarball}.part" "${tarball}")
  endif()
endif()
file(SHA256 "${tarball}" actual)
if(NOT actual STREQUAL razodaruvi_libyaml_sha256)
  message(FATAL_ERROR "${tarball} is not libyaml ${razodaruvi_libyaml_version}'s source: its "
                      "SHA-256 is ${actual}, not ${razodaruvi_libyaml_sha256}")
endif()

set(libyaml_source "${libyaml_dir}/libyaml-${razodaruvi_libyaml_version}")
if(NOT EXISTS "${libyaml_source}/include/yaml.h")
  file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${libyaml_dir}")
endif()

add_library(razodaruvi_libyaml STATIC)
# Linked into a position-independent executable on Linux.
set_target_properties(razodaruvi_libyaml PROPERTIES POSITION_INDEPENDENT_CODE ON)
foreach(source api dumper emitter loader parser reader scanner writer)
  target_sources(razodaruvi_libyaml PRIVATE "${libyaml_source}/src/${source}.c")
endforeach()
target_include_directories(razodaruvi_libyaml SYSTEM PUBLIC "${libyaml_source}/include")
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" _ "${razodaruvi_libyaml_version}")
target_compile_definitions(razodaruvi_libyaml
  PUBLIC YAML_DECLARE_STATIC
  PRIVATE YAML_VERSION_MAJOR=${CMAKE_MATCH_1} YAML_VERSION_MINOR=${CMAKE_MATCH_2}
          YAML_VERSION_PATCH=${CMAKE_MATCH_3} YAML_VERSION_STRING="${razodaruvi_libyaml_version}")
# Hardened as the rest; its warnings are its own.
target_link_libraries(razodaruvi_libyaml PRIVATE razodaruvi_compile_options)
target_compile_options(razodaruvi_libyaml PRIVATE -w)
set(RAZODARUVI_LIBYAML_LICENSE "${libyaml_source}/License")
