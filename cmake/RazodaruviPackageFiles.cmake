# SPDX-License-Identifier: Apache-2.0
# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staging folder, after the
# install rules and before the packages are made.
#
# Debian packages: each gets /usr/share/doc/<package>/copyright and
# changelog.gz, from packaging/debian, and its man pages compressed, as
# Debian's policy asks, and the lintian overrides that packaging/debian holds
# for it; the runtime package's library gets mode 0640 (its postinst gives it
# its group). A plain install keeps none of these.
#
# The source tarball: the staging folder gets the files of the checkout's
# commit from git, each with the commit's time and the mode git records
# (0644, or 0755 for an executable), so that two checkouts of a commit give
# the same bytes; run again once the tarball is made
# (CPACK_POST_BUILD_SCRIPTS), it makes the tarball again in name order and
# without a time stamp in its gzip header.

function(razodaruvi_gzip file)
  find_program(gzip gzip REQUIRED)
  # -n: no name or time stamp in the header, so the bytes depend on the text alone.
  execute_process(COMMAND "${gzip}" -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

function(razodaruvi_debian_files)
  # The newest entry of the Debian changelog is the version being packaged.
  set(changelog "${CPACK_RAZODARUVI_DEBIAN_DIR}/changelog")
  file(STRINGS "${changelog}" newest LIMIT_COUNT 1)
  if(NOT newest MATCHES "^razodaruvi \\(${CPACK_RAZODARUVI_VERSION}\\) ")
    message(FATAL_ERROR "${changelog}:1: the newest entry is \"${newest}\", not version "
                        "${CPACK_RAZODARUVI_VERSION}, the one being packaged: add its entry")
  endif()
  foreach(entry IN LISTS CPACK_RAZODARUVI_PACKAGES)
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 component)
    list(GET entry 1 package)
    set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
    if(NOT IS_DIRECTORY "${root}")
      continue()
    endif()
    set(doc "${root}/${CPACK_RAZODARUVI_DOCDIR}/${package}")
    file(MAKE_DIRECTORY "${doc}")
    file(COPY_FILE "${CPACK_RAZODARUVI_DEBIAN_DIR}/copyright" "${doc}/copyright")
    file(COPY_FILE "${changelog}" "${doc}/changelog")
    razodaruvi_gzip("${doc}/changelog")
    set(overrides "${CPACK_RAZODARUVI_DEBIAN_DIR}/${package}.lintian-overrides")
    if(EXISTS "${overrides}")
      file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
      file(COPY_FILE "${overrides}" "${root}/share/lintian/overrides/${package}")
    endif()
    file(GLOB_RECURSE pages "${root}/${CPACK_RAZODARUVI_MANDIR}/man*/*.[1-9]")
    foreach(page IN LISTS pages)
      razodaruvi_gzip("${page}")
    endforeach()
    if(component STREQUAL "Runtime")
      set(library "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${CPACK_RAZODARUVI_LIBRARY_PATH}")
      if(NOT EXISTS "${library}")
        message(FATAL_ERROR "RAZoDaRuvi: ${library} was not installed")
      endif()
      file(CHMOD "${library}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
    endif()
  endforeach()
endfunction()

# The staging folder, empty until now, filled with the files of the commit
# that the checkout is at, as git archive gives them (the commit's own list,
# whatever else lies in the checkout); then every file and folder gets the
# commit's time and the modes git records. Without git, or where git tracks
# none of these sources, there is no such list: nothing is made.
function(razodaruvi_stage_source)
  set(src "${CPACK_RAZODARUVI_SOURCE_DIR}")
  set(refused "RAZoDaRuvi: the source tarball is made from the files git tracks")
  if(NOT CPACK_RAZODARUVI_GIT)
    message(FATAL_ERROR "${refused}, and this build found no git.")
  endif()
  set(git "${CMAKE_COMMAND}" -E env --unset=GIT_DIR --unset=GIT_WORK_TREE --unset=GIT_COMMON_DIR
      --unset=GIT_INDEX_FILE LC_ALL=C "${CPACK_RAZODARUVI_GIT}" -C "${src}")
  # The folder's path inside the checkout (empty at its top), and the commit.
  execute_process(COMMAND ${git} rev-parse --show-prefix
                  OUTPUT_VARIABLE prefix ERROR_VARIABLE error RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT failed)
    execute_process(COMMAND ${git} ls-files --error-unmatch -- CMakeLists.txt
                    OUTPUT_QUIET ERROR_VARIABLE error RESULT_VARIABLE failed)
  endif()
  if(failed)
    string(STRIP "${error}" error)
    message(FATAL_ERROR "${refused}, and it tracks none in ${src}: ${error}")
  endif()
  execute_process(COMMAND ${git} rev-parse HEAD OUTPUT_VARIABLE commit
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${git} status --porcelain --untracked-files=no -- .
                  OUTPUT_VARIABLE changed)
  if(changed)
    message(STATUS "RAZoDaRuvi: the source tarball holds the commit ${commit}; changes not "
                   "committed in ${src} are not in it.")
  endif()
  find_program(tar tar REQUIRED)
  set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  execute_process(COMMAND ${git} archive --format=tar "${commit}:${prefix}"
                  COMMAND "${tar}" -xf - -C "${root}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${git} log -1 --format=%ct "${commit}"
                  OUTPUT_VARIABLE time OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND chmod -R u+rwX,go=rX "${root}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND find "${root}" -exec touch -h -d "@${time}" "{}" +
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# CPack's tarball lists the files in the order the file system gives them and
# its gzip header carries the time it was made: the tarball is made again from
# the same staging folder, in name order, with root as every file's owner.
function(razodaruvi_remake_source)
  find_program(tar tar REQUIRED)
  find_program(gzip gzip REQUIRED)
  get_filename_component(parent "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" DIRECTORY)
  get_filename_component(top "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" NAME)
  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.tar\\.gz$")
      execute_process(COMMAND "${tar}" -C "${parent}" --sort=name --format=gnu --owner=0 --group=0
                              --numeric-owner -cf - "${top}"
                      COMMAND "${gzip}" -9n OUTPUT_FILE "${package}.part" COMMAND_ERROR_IS_FATAL ANY)
      file(RENAME "${package}.part" "${package}")
    endif()
  endforeach()
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB")
  if(NOT CPACK_PACKAGE_FILES)
    razodaruvi_debian_files()
  endif()
elseif(CPACK_INSTALLED_DIRECTORIES)
  if(CPACK_PACKAGE_FILES)
    razodaruvi_remake_source()
  else()
    razodaruvi_stage_source()
  endif()
endif()
