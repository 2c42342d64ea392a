# The key seed: read, checked and handed to the code through a generated file.
#
# razodaruvi_key_seed(<seed-file> <out-dir> [<path-var>]) checks <seed-file>
# (16 characters from 0x21 to 0x7E, one trailing LF or CRLF allowed) and writes
# <out-dir>/razodaruvi_key_seed.inc, readable by the owner only. An empty
# <seed-file> means the build's own random seed, created on first use in
# <build>/razodaruvi-private/key-seed and never overwritten. <path-var>, when
# given, is set to the seed file actually used.
#
# The generated file holds the seed masked by a hash of the seed itself, and
# the mask, so that no seed or key byte becomes a constant of the library
# (codec/key_seed.cpp combines them at run time). The mask is derived rather
# than drawn: the same sources and seed give the same library bytes.
#
# The seed is only ever held in normal variables, never in the cache, on a
# command line or in a message.

set(RAZODARUVI_PRIVATE_DIR_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(RAZODARUVI_PRIVATE_FILE_PERMISSIONS OWNER_READ OWNER_WRITE)

function(_razodaruvi_private_dir dir)
  file(MAKE_DIRECTORY "${dir}")
  file(CHMOD "${dir}" DIRECTORY_PERMISSIONS ${RAZODARUVI_PRIVATE_DIR_PERMISSIONS})
endfunction()

# Draws 16 characters from 0x21..0x7E out of the system's random source,
# rejecting bytes above 187 (2 * 94 - 1) so every character is equally likely.
function(_razodaruvi_generate_seed path)
  if(NOT EXISTS "/dev/urandom")
    message(FATAL_ERROR
      "RAZoDaRuvi: this system has no /dev/urandom to draw a key seed from; "
      "set RAZODARUVI_KEY_SEED_FILE to a file that holds a 16-character seed.")
  endif()
  set(codes "")
  set(count 0)
  while(count LESS 16)
    file(READ "/dev/urandom" random LIMIT 64 HEX)
    string(LENGTH "${random}" hex_length)
    set(at 0)
    while(at LESS hex_length AND count LESS 16)
      string(SUBSTRING "${random}" ${at} 2 byte)
      math(EXPR value "0x${byte}")
      if(value LESS 188)
        math(EXPR code "33 + ${value} % 94")
        string(APPEND codes "${code};")
        math(EXPR count "${count} + 1")
      endif()
      math(EXPR at "${at} + 2")
    endwhile()
  endwhile()
  set(seed "")
  foreach(code IN LISTS codes)
    if(NOT code STREQUAL "")
      string(ASCII ${code} char)
      string(APPEND seed "${char}")
    endif()
  endforeach()
  get_filename_component(dir "${path}" DIRECTORY)
  _razodaruvi_private_dir("${dir}")
  # Created empty and locked down before the seed goes in.
  file(TOUCH "${path}")
  file(CHMOD "${path}" PERMISSIONS ${RAZODARUVI_PRIVATE_FILE_PERMISSIONS})
  file(WRITE "${path}" "${seed}\n")
endfunction()

function(razodaruvi_key_seed seed_file out_dir)
  set(path_var "${ARGV2}")
  if(seed_file STREQUAL "")
    set(seed_file "${CMAKE_BINARY_DIR}/razodaruvi-private/key-seed")
    if(NOT EXISTS "${seed_file}")
      _razodaruvi_generate_seed("${seed_file}")
      message(STATUS "RAZoDaRuvi: generated a random key seed in ${seed_file}; "
                     "texts sealed by this build open only with that seed, so keep the file.")
    endif()
  endif()
  if(NOT EXISTS "${seed_file}" OR IS_DIRECTORY "${seed_file}")
    message(FATAL_ERROR "RAZoDaRuvi: key seed file ${seed_file} does not exist.")
  endif()

  # Read as hex so that any byte, a zero included, can be checked.
  file(READ "${seed_file}" hex HEX)
  string(TOLOWER "${hex}" hex)
  if(hex MATCHES "0d0a$")
    string(REGEX REPLACE "0d0a$" "" hex "${hex}")
  elseif(hex MATCHES "0a$")
    string(REGEX REPLACE "0a$" "" hex "${hex}")
  endif()
  string(LENGTH "${hex}" hex_length)
  math(EXPR length "${hex_length} / 2")
  if(NOT length EQUAL 16)
    message(FATAL_ERROR
      "RAZoDaRuvi: the key seed in ${seed_file} must be exactly 16 characters "
      "(one trailing newline allowed); it is ${length}.")
  endif()

  string(SHA256 digest "RAZoDaRuvi key seed mask ${hex}")
  set(masked "")
  set(mask "")
  foreach(i RANGE 15)
    math(EXPR at "${i} * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR value "0x${byte}")
    if(value LESS 33 OR value GREATER 126)
      math(EXPR position "${i} + 1")
      message(FATAL_ERROR
        "RAZoDaRuvi: character ${position} of the key seed in ${seed_file} is not "
        "printable ASCII from 0x21 to 0x7E (no space, no control or non-ASCII byte).")
    endif()
    string(SUBSTRING "${digest}" ${at} 2 mask_byte)
    math(EXPR masked_value "${value} ^ 0x${mask_byte}" OUTPUT_FORMAT HEXADECIMAL)
    string(APPEND masked "${masked_value}, ")
    string(APPEND mask "0x${mask_byte}, ")
  endforeach()

  set(RAZODARUVI_MASKED_SEED "${masked}")
  set(RAZODARUVI_SEED_MASK "${mask}")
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
