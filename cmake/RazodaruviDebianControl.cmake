# SPDX-License-Identifier: Apache-2.0
# Run by cpack (CPACK_PROJECT_CONFIG_FILE) before each generator. For the
# Debian packages it learns the seed fingerprint of the built library, prints
# it, and puts it in the runtime package's control data: as
# "Provides: razodaruvi-seed-<fingerprint>", which dpkg -s and apt show list
# and a host's package can depend on, in its description, and in its preinst,
# which refuses to replace an installed library of another seed.

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

include("${CMAKE_CURRENT_LIST_DIR}/RazodaruviSeedFingerprint.cmake")

set(razodaruvi_config "${CPACK_BUILD_CONFIG}")
if(razodaruvi_config STREQUAL "")
  set(razodaruvi_config "${CPACK_RAZODARUVI_BUILD_TYPE}")
endif()
set(razodaruvi_tool_script "${CPACK_RAZODARUVI_TOOL_SCRIPT}${razodaruvi_config}.cmake")
if(NOT EXISTS "${razodaruvi_tool_script}")
  message(FATAL_ERROR "RAZoDaRuvi: the Debian packages need the razodaruvi tool, which tells the "
                      "library's seed fingerprint; this build has none for ${razodaruvi_config}")
endif()
include("${razodaruvi_tool_script}")
razodaruvi_seed_fingerprint(RAZODARUVI_SEED_FINGERPRINT "${razodaruvi_tool}"
                            ${CPACK_RAZODARUVI_EMULATOR})

if(CPACK_RAZODARUVI_CHECKOUT_SEED)
  set(razodaruvi_origin "the seed drawn at random for the checkout it was built from")
  set(razodaruvi_origin_text "
.
It was built with the key seed drawn at random for the checkout it was built
from, not with a deployment's seed file: only libraries built with that
checkout's seed file open its texts.")
else()
  set(razodaruvi_origin "a seed file given to the build")
  set(razodaruvi_origin_text "")
endif()
message(STATUS "RAZoDaRuvi: the library's seed fingerprint is ${RAZODARUVI_SEED_FINGERPRINT} "
               "(${razodaruvi_origin})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_PROVIDES "razodaruvi-seed-${RAZODARUVI_SEED_FINGERPRINT}")
string(APPEND CPACK_DEBIAN_RUNTIME_DESCRIPTION "
.
Seed fingerprint: ${RAZODARUVI_SEED_FINGERPRINT}. Libraries with the same seed fingerprint, which
razodaruvi --version prints, open each other's texts. This package stops
rather than replace an installed library of another fingerprint.${razodaruvi_origin_text}")

set(RAZODARUVI_RUNTIME_PACKAGE "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME}")
set(RAZODARUVI_SONAME_PATH "${CPACK_RAZODARUVI_SONAME_PATH}")
configure_file("${CPACK_RAZODARUVI_DEBIAN_DIR}/preinst.in" "${CPACK_RAZODARUVI_SCRIPTS_DIR}/preinst"
               @ONLY)
list(APPEND CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${CPACK_RAZODARUVI_SCRIPTS_DIR}/preinst")
