# SPDX-License-Identifier: Apache-2.0
# The key seed: found, checked and handed to the code through a generated file.
#
# razodaruvi_key_seed(<seed-file> <out-dir> [<path-var>]) checks <seed-file>
# and writes <out-dir>/razodaruvi_key_seed.inc, the seed's 16 bytes for
# codec/key_seed.cpp, readable by the owner only; the code masks them while it
# is compiled, so that the library file holds the seed only masked. An empty
# <seed-file> means the checkout's own seed. <path-var>, when given, is set to
# the seed file used.
#
# The checkout's own seed is drawn by the first configure that needs one, and
# never replaced. In a git checkout it is kept in the git directory,
# <git-dir>/razodaruvi/key-seed, where neither removing a build folder nor
# `git clean` reaches it; in sources that git does not track (an unpacked
# tarball), in <source>/.razodaruvi/key-seed. A seed kept by an earlier
# version, in .razodaruvi/key-seed of a git checkout or in a build folder's
# razodaruvi-private/key-seed, is checked and copied there rather than
# replaced by a new draw.
#
# A seed file is a regular file that holds 16 characters from 0x21 to 0x7E and
# at most one line end (LF or CRLF). The seed is only ever held in normal
# variables, never in the cache, on a command line or in a message.
#
# The configure also makes the build folder readable by its owner only: the
# generated file, the objects and the libraries in it all hold the key.
#
# Run as a script, the module makes or checks a seed file, on any system that
# has CMake:
#   cmake -P cmake/RazodaruviKeySeed.cmake new FILE
#   cmake -P cmake/RazodaruviKeySeed.cmake check FILE

set(RAZODARUVI_PRIVATE_DIR_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(RAZODARUVI_PRIVATE_FILE_PERMISSIONS OWNER_READ OWNER_WRITE)

# A seed file holds at most this many bytes: the seed and a CRLF.
set(_RAZODARUVI_SEED_FILE_MAX 18)

function(_razodaruvi_private_dir dir)
  file(MAKE_DIRECTORY "${dir}")
  file(CHMOD "${dir}" DIRECTORY_PERMISSIONS ${RAZODARUVI_PRIVATE_DIR_PERMISSIONS})
endfunction()

# _razodaruvi_path_kind(<var> <path>) sets <var> to what <path> is, found
# without opening it (a FIFO would block the read, a device never end it):
# missing, dangling (a symbolic link to nothing), directory, special (a FIFO,
# device or socket), unreadable (by this user), shared (a file that users
# other than its owner may read) or file. Symbolic links are followed. Where
# the host has no POSIX shell (Windows), only missing, directory and file.
function(_razodaruvi_path_kind var path)
  if(NOT CMAKE_HOST_UNIX)
    if(IS_DIRECTORY "${path}")
      set(${var} directory PARENT_SCOPE)
    elseif(EXISTS "${path}")
      set(${var} file PARENT_SCOPE)
    else()
      set(${var} missing PARENT_SCOPE)
    endif()
    return()
  endif()
  execute_process(COMMAND sh -c [=[
    if [ -d "$1" ]; then echo directory
    elif [ -f "$1" ]; then
      if [ ! -r "$1" ]; then echo unreadable
      elif [ -n "$(find -L "$1" -prune \( -perm -040 -o -perm -004 \) -print)" ]; then echo shared
      else echo file
      fi
    elif [ -e "$1" ]; then echo special
    elif [ -L "$1" ]; then echo dangling
    else echo missing
    fi]=] sh "${path}"
    OUTPUT_VARIABLE kind ERROR_VARIABLE error RESULT_VARIABLE failed
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR NOT kind MATCHES "^(missing|dangling|directory|special|unreadable|shared|file)$")
    message(FATAL_ERROR "RAZoDaRuvi: cannot examine ${path}: ${error}")
  endif()
  set(${var} ${kind} PARENT_SCOPE)
endfunction()

# razodaruvi_seed_file_name(<var> <path>) sets <var> to <path> as messages
# name it: relative to the checkout when it is inside it, else in full.
function(razodaruvi_seed_file_name var path)
  file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${path}")
  if(NOT relative MATCHES "^\\.\\./" AND NOT IS_ABSOLUTE "${relative}")
    set(path "${relative} in the checkout")
  endif()
  set(${var} "${path}" PARENT_SCOPE)
endfunction()

# _razodaruvi_read_seed(<var> <path> <what> [WARN_SHARED]) sets <var> to the
# seed in <path>, named <what> in messages, as 32 lower-case hex digits. It
# stops the configure when <path> is not a regular file this user can read, or
# does not hold a seed, saying what is wrong but never what the seed is; with
# WARN_SHARED, it warns when others may read it.
function(_razodaruvi_read_seed var path what)
  set(stop "RAZoDaRuvi: ${what} ${path}")
  _razodaruvi_path_kind(kind "${path}")
  if(kind STREQUAL "missing")
    message(FATAL_ERROR "${stop} does not exist.")
  elseif(kind STREQUAL "dangling")
    message(FATAL_ERROR "${stop} is a symbolic link to nothing.")
  elseif(kind STREQUAL "directory")
    message(FATAL_ERROR "${stop} is a folder, not a file.")
  elseif(kind STREQUAL "special")
    message(FATAL_ERROR
      "${stop} is not a regular file (it is a FIFO, a device or a socket); a seed file is "
      "a file that holds the seed.")
  elseif(kind STREQUAL "unreadable")
    message(FATAL_ERROR "${stop} is not readable by this user.")
  elseif(kind STREQUAL "shared" AND ARGV3 STREQUAL "WARN_SHARED")
    message(WARNING
      "RAZoDaRuvi: ${path} holds a key seed, and users other than its owner may read it: "
      "anyone who reads it can open the texts sealed with it. Make it the owner's alone "
      "(chmod 600).")
  endif()
  file(SIZE "${path}" size)
  if(size GREATER _RAZODARUVI_SEED_FILE_MAX)
    message(FATAL_ERROR
      "${stop} is too long: ${size} bytes, where a seed file holds 16 characters and at most "
      "a line end.")
  endif()

  # Read as hex so that any byte, a zero included, can be checked.
  file(READ "${path}" hex LIMIT ${_RAZODARUVI_SEED_FILE_MAX} HEX)
  string(TOLOWER "${hex}" hex)
  string(REGEX REPLACE "(0d0a|0a)$" "" hex "${hex}")
  string(LENGTH "${hex}" hex_length)
  math(EXPR length "${hex_length} / 2")
  if(NOT length EQUAL 16)
    message(FATAL_ERROR
      "${stop} must hold exactly 16 characters (one trailing newline allowed); it holds "
      "${length}.")
  endif()
  foreach(i RANGE 15)
    math(EXPR at "${i} * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR value "0x${byte}")
    if(value LESS 33 OR value GREATER 126)
      math(EXPR position "${i} + 1")
      message(FATAL_ERROR
        "RAZoDaRuvi: character ${position} of the key seed in ${path} is not printable ASCII "
        "from 0x21 to 0x7E (no space, no control or non-ASCII byte).")
    endif()
  endforeach()
  set(${var} "${hex}" PARENT_SCOPE)
endfunction()

# _razodaruvi_random_hex(<var> <count>) sets <var> to <count> bytes from the
# system's random source, as lower-case hex: /dev/urandom, or on Windows the
# system's cryptographic generator, through PowerShell.
function(_razodaruvi_random_hex var count)
  if(CMAKE_HOST_WIN32)
    find_program(RAZODARUVI_POWERSHELL NAMES powershell pwsh)
    if(NOT RAZODARUVI_POWERSHELL)
      message(FATAL_ERROR
        "RAZoDaRuvi: no PowerShell (powershell or pwsh) to draw a key seed from the system's "
        "random source; make a seed file on another system and give it with "
        "-DRAZODARUVI_KEY_SEED_FILE (see docs/key-seed.md).")
    endif()
    execute_process(COMMAND "${RAZODARUVI_POWERSHELL}" -NoProfile -NonInteractive -Command
      "$b = New-Object byte[] ${count}; [Security.Cryptography.RandomNumberGenerator]::Create().GetBytes($b); -join ($b | ForEach-Object { $_.ToString('x2') })"
      OUTPUT_VARIABLE hex ERROR_VARIABLE error RESULT_VARIABLE failed
      OUTPUT_STRIP_TRAILING_WHITESPACE)
  elseif(EXISTS "/dev/urandom")
    file(READ "/dev/urandom" hex LIMIT ${count} HEX)
    set(failed 0)
  else()
    message(FATAL_ERROR
      "RAZoDaRuvi: this system has no /dev/urandom to draw a key seed from; make a seed file "
      "on another system and give it with -DRAZODARUVI_KEY_SEED_FILE (see docs/key-seed.md).")
  endif()
  math(EXPR digits "${count} * 2")
  if(failed OR NOT hex MATCHES "^[0-9a-f]+$")
    set(hex "")
  endif()
  string(LENGTH "${hex}" hex_length)
  if(NOT hex_length EQUAL digits)
    message(FATAL_ERROR
      "RAZoDaRuvi: could not draw random bytes for a key seed: ${error}")
  endif()
  set(${var} "${hex}" PARENT_SCOPE)
endfunction()

# _razodaruvi_draw_seed(<var>) sets <var> to a random seed, as 32 hex digits:
# each character from 0x21..0x7E, every one equally likely, as random bytes
# below 188 (2 * 94) give them.
function(_razodaruvi_draw_seed var)
  set(seed "")
  set(count 0)
  while(count LESS 16)
    _razodaruvi_random_hex(random 48)
    string(LENGTH "${random}" hex_length)
    set(at 0)
    while(at LESS hex_length AND count LESS 16)
      string(SUBSTRING "${random}" ${at} 2 byte)
      math(EXPR value "0x${byte}")
      if(value LESS 188)
        math(EXPR code "33 + ${value} % 94" OUTPUT_FORMAT HEXADECIMAL)
        string(SUBSTRING "${code}" 2 2 code)
        string(APPEND seed "${code}")
        math(EXPR count "${count} + 1")
      endif()
      math(EXPR at "${at} + 2")
    endwhile()
  endwhile()
  set(${var} "${seed}" PARENT_SCOPE)
endfunction()

# _razodaruvi_write_seed(<path> <hex>) writes the seed <hex> and a LF to
# <path>, readable by its owner only before it holds a byte: into a file
# beside it, locked down first, then renamed over <path> in one step, so that
# a configure that reads <path> meanwhile finds either no seed or the whole.
function(_razodaruvi_write_seed path hex)
  set(text "")
  foreach(at RANGE 0 30 2)
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR code "0x${byte}")
    string(ASCII ${code} char)
    string(APPEND text "${char}")
  endforeach()
  set(part "${path}.part")
  file(REMOVE "${part}")
  file(TOUCH "${part}")
  file(CHMOD "${part}" PERMISSIONS ${RAZODARUVI_PRIVATE_FILE_PERMISSIONS})
  file(WRITE "${part}" "${text}\n")
  file(RENAME "${part}" "${path}")
endfunction()

# _razodaruvi_git_dir(<var>) sets <var> to the git directory of the checkout
# whose tracked files these sources are (a worktree's own), or to "" when git
# tracks them nowhere (an unpacked tarball, even one inside another checkout).
# It stops when the sources are a checkout that git cannot read (git missing,
# or refusing the folder's owner): its seed may be kept in that git directory,
# and a seed drawn elsewhere would silently replace it.
function(_razodaruvi_git_dir var)
  set(src "${PROJECT_SOURCE_DIR}")
  set(${var} "" PARENT_SCOPE)
  find_package(Git QUIET)
  if(NOT Git_FOUND)
    if(IS_DIRECTORY "${src}/.git")
      set(${var} "${src}/.git" PARENT_SCOPE)
    elseif(EXISTS "${src}/.git")
      message(FATAL_ERROR
        "RAZoDaRuvi: ${src} is a git checkout, whose key seed is kept in its git directory, "
        "and there is no git to say where that is: install git, or give the seed file with "
        "-DRAZODARUVI_KEY_SEED_FILE.")
    endif()
    return()
  endif()
  # Git's own variables from a caller (a hook, say) would point it elsewhere,
  # and its messages are read in English.
  set(git "${CMAKE_COMMAND}" -E env --unset=GIT_DIR --unset=GIT_WORK_TREE
      --unset=GIT_COMMON_DIR LC_ALL=C "${GIT_EXECUTABLE}" -C "${src}")
  execute_process(COMMAND ${git} rev-parse --absolute-git-dir
                  OUTPUT_VARIABLE git_dir ERROR_VARIABLE error RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    if(EXISTS "${src}/.git" OR NOT error MATCHES "not a git repository")
      string(STRIP "${error}" error)
      message(FATAL_ERROR
        "RAZoDaRuvi: git cannot read the checkout ${src}, whose key seed is kept in its git "
        "directory: ${error}\nMake git read it, or give the seed file with "
        "-DRAZODARUVI_KEY_SEED_FILE.")
    endif()
    return()
  endif()
  execute_process(COMMAND ${git} ls-files --error-unmatch -- CMakeLists.txt
                  RESULT_VARIABLE untracked OUTPUT_QUIET ERROR_QUIET)
  if(NOT untracked)
    set(${var} "${git_dir}" PARENT_SCOPE)
  endif()
endfunction()

# _razodaruvi_adopt_seed(<from> <what> <to>) checks the earlier seed in
# <from>, named <what>, and copies it to <to>; it stops, copying nothing,
# when <from> does not hold a seed.
function(_razodaruvi_adopt_seed from what to)
  _razodaruvi_read_seed(hex "${from}" "${what}")
  _razodaruvi_write_seed("${to}" "${hex}")
  razodaruvi_seed_file_name(from_name "${from}")
  razodaruvi_seed_file_name(to_name "${to}")
  message(STATUS "RAZoDaRuvi: copied ${what} ${from_name} to ${to_name}, which every build "
                 "folder of the checkout uses from now on: back that file up.")
endfunction()

# _razodaruvi_checkout_seed(<path-var> <old-var>) sets <path-var> to the
# checkout's seed file, drawn or adopted first if there is none, and
# <old-var> to the .razodaruvi/key-seed it may have been copied from (or "").
# A seed that exists is only read, so that a checkout that cannot be written
# builds with the seed it has. Configures of two build folders may run at
# once: the seed folder's lock makes one of them draw and the other wait,
# then read.
function(_razodaruvi_checkout_seed path_var old_var)
  set(src "${PROJECT_SOURCE_DIR}")
  set(own_dir "${src}/.razodaruvi")
  set(refused "which the build does not follow: the key seed folder must be a folder of its own. Remove the link (put the folder itself in its place), or give the seed file with -DRAZODARUVI_KEY_SEED_FILE.")
  if(IS_SYMLINK "${own_dir}")
    message(FATAL_ERROR "RAZoDaRuvi: ${own_dir} is a symbolic link, ${refused}")
  endif()
  _razodaruvi_git_dir(git_dir)
  set(earlier "")
  if(git_dir)
    set(dir "${git_dir}/razodaruvi")
    set(old "${own_dir}/key-seed")
    if(IS_SYMLINK "${dir}")
      message(FATAL_ERROR "RAZoDaRuvi: ${dir} is a symbolic link, ${refused}")
    endif()
    list(APPEND earlier "${old}" "the checkout's earlier key seed file")
  else()
    set(dir "${own_dir}")
    set(old "")
  endif()
  list(APPEND earlier "${RAZODARUVI_EARLIER_SEED_FILE}" "this build folder's earlier key seed file")
  set(path "${dir}/key-seed")
  set(${path_var} "${path}" PARENT_SCOPE)
  set(${old_var} "${old}" PARENT_SCOPE)
  _razodaruvi_path_kind(kind "${path}")
  if(NOT kind STREQUAL "missing")
    return()
  endif()

  # The first draw: the folder must take the seed and the lock.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}" RESULT_VARIABLE failed
                  OUTPUT_QUIET ERROR_QUIET)
  if(NOT failed)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E touch "${dir}/cmake.lock"
                    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(failed)
    message(FATAL_ERROR
      "RAZoDaRuvi: no key seed file was given, and the checkout's own one cannot be created "
      "in ${dir} (it cannot be written). Give the seed file of this deployment with "
      "-DRAZODARUVI_KEY_SEED_FILE=/path/to/key-seed (16 characters from 0x21 to 0x7E).")
  endif()
  file(LOCK "${dir}" DIRECTORY GUARD FUNCTION TIMEOUT 0 RESULT_VARIABLE busy)
  if(busy)
    message(STATUS "RAZoDaRuvi: waiting for another configure, which is making the "
                   "checkout's key seed")
    file(LOCK "${dir}" DIRECTORY GUARD FUNCTION TIMEOUT 120 RESULT_VARIABLE busy)
    if(busy)
      message(FATAL_ERROR
        "RAZoDaRuvi: another configure has held the lock on ${dir} for two minutes: ${busy}")
    endif()
  endif()
  _razodaruvi_path_kind(kind "${path}")
  if(NOT kind STREQUAL "missing")
    return()  # made by the configure waited for
  endif()
  file(CHMOD "${dir}" DIRECTORY_PERMISSIONS ${RAZODARUVI_PRIVATE_DIR_PERMISSIONS})

  # A seed kept by an earlier version is the one its texts were sealed with:
  # adopted, never replaced by a new draw.
  while(earlier)
    list(POP_FRONT earlier file what)
    _razodaruvi_path_kind(kind "${file}")
    if(NOT kind STREQUAL "missing")
      _razodaruvi_adopt_seed("${file}" "${what}" "${path}")
      return()
    endif()
  endwhile()
  _razodaruvi_draw_seed(seed)
  _razodaruvi_write_seed("${path}" "${seed}")
  razodaruvi_seed_file_name(name "${path}")
  message(STATUS "RAZoDaRuvi: drew a random key seed into ${name}; every build of this checkout "
                 "uses it, and texts sealed by them open only with it: back the file up.")
endfunction()

function(razodaruvi_key_seed seed_file out_dir)
  set(path_var "${ARGV2}")
  if(seed_file STREQUAL "")
    _razodaruvi_checkout_seed(seed_file old)
    _razodaruvi_read_seed(hex "${seed_file}" "the checkout's key seed file" WARN_SHARED)
    # An earlier seed still there beside the checkout's must not differ from
    # it where it was copied from, and is warned about where it was not.
    if(old)
      _razodaruvi_path_kind(kind "${old}")
      if(NOT kind STREQUAL "missing")
        _razodaruvi_read_seed(old_hex "${old}" "the checkout's earlier key seed file")
        if(NOT old_hex STREQUAL hex)
          razodaruvi_seed_file_name(name "${seed_file}")
          message(FATAL_ERROR
            "RAZoDaRuvi: the checkout has two key seeds, and they differ: ${name}, which its "
            "builds use, and the earlier .razodaruvi/key-seed. Texts sealed by a build of "
            "either open only with it. Keep the one this checkout's texts were sealed with "
            "where its builds read it, and remove the other; or give the seed file with "
            "-DRAZODARUVI_KEY_SEED_FILE.")
        endif()
      endif()
    endif()
    _razodaruvi_path_kind(kind "${RAZODARUVI_EARLIER_SEED_FILE}")
    if(NOT kind STREQUAL "missing")
      _razodaruvi_read_seed(earlier "${RAZODARUVI_EARLIER_SEED_FILE}"
                            "this build folder's earlier key seed file")
      if(NOT earlier STREQUAL hex)
        message(WARNING
          "RAZoDaRuvi: this build folder holds an earlier key seed, "
          "${RAZODARUVI_EARLIER_SEED_FILE}, other than the checkout's. Texts sealed by the "
          "earlier build open only with it: keep the file, and move them to the checkout's "
          "seed with `razodaruvi reseal`, or build with "
          "-DRAZODARUVI_KEY_SEED_FILE=${RAZODARUVI_EARLIER_SEED_FILE}.")
      endif()
    endif()
  elseif(seed_file STREQUAL RAZODARUVI_KEY_SEED_FILE)
    # The seed the build was given, rather than a test's own.
    _razodaruvi_read_seed(hex "${seed_file}" "the key seed file" WARN_SHARED)
  else()
    _razodaruvi_read_seed(hex "${seed_file}" "the key seed file")
  endif()

  string(REGEX REPLACE "(..)" "0x\\1, " RAZODARUVI_KEY_SEED_BYTES "${hex}")
  string(REGEX REPLACE ", $" "" RAZODARUVI_KEY_SEED_BYTES "${RAZODARUVI_KEY_SEED_BYTES}")
  _razodaruvi_private_dir("${out_dir}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/key_seed.inc.in" "${out_dir}/razodaruvi_key_seed.inc"
                 @ONLY FILE_PERMISSIONS ${RAZODARUVI_PRIVATE_FILE_PERMISSIONS})
  # A new seed reruns the configure, which rewrites the file only when it
  # changed, which rebuilds the one source that includes it.
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${seed_file}")
  if(path_var)
    set(${path_var} "${seed_file}" PARENT_SCOPE)
  endif()
endfunction()

# The build folder, made its owner's alone where the host has POSIX modes (a
# Windows folder's access list is left as it is). Said when it changes.
function(_razodaruvi_private_build_folder)
  if(NOT CMAKE_HOST_UNIX)
    return()
  endif()
  execute_process(COMMAND sh -c [=[
    case $(ls -ldL "$1") in
      d???--[-Ss]--[-Tt]*) ;;
      *) chmod go= "$1" && echo changed ;;
    esac]=] sh "${CMAKE_BINARY_DIR}"
    OUTPUT_VARIABLE changed ERROR_VARIABLE error RESULT_VARIABLE failed
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR
      "RAZoDaRuvi: cannot make the build folder ${CMAKE_BINARY_DIR} readable by its owner "
      "only, which it must be: the key is in what it builds. ${error}")
  elseif(changed)
    message(STATUS "RAZoDaRuvi: made the build folder readable by its owner only: the key is in "
                   "what it builds")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  set(usage "usage: cmake -P ${CMAKE_CURRENT_LIST_FILE} new|check FILE")
  if(NOT CMAKE_ARGC EQUAL 5 OR NOT CMAKE_ARGV3 MATCHES "^(new|check)$")
    message(FATAL_ERROR "${usage}")
  endif()
  get_filename_component(file "${CMAKE_ARGV4}" ABSOLUTE)
  if(CMAKE_ARGV3 STREQUAL "check")
    _razodaruvi_read_seed(hex "${file}" "the key seed file" WARN_SHARED)
    message("RAZoDaRuvi: ${file} holds a key seed.")
  else()
    _razodaruvi_path_kind(kind "${file}")
    if(NOT kind STREQUAL "missing")
      message(FATAL_ERROR "RAZoDaRuvi: ${file} exists; a new seed never replaces a file.")
    endif()
    get_filename_component(dir "${file}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    _razodaruvi_draw_seed(seed)
    _razodaruvi_write_seed("${file}" "${seed}")
    message("RAZoDaRuvi: drew a random key seed into ${file}, readable by its owner only. "
            "Back it up: texts sealed by a library built with it open only with it.")
  endif()
  return()
endif()

# Where a build folder kept its own seed before there was the checkout's.
set(RAZODARUVI_EARLIER_SEED_FILE "${CMAKE_BINARY_DIR}/razodaruvi-private/key-seed")
_razodaruvi_private_build_folder()
