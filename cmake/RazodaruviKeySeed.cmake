# The key seed: read, checked and handed to the code through a generated file.
#
# razodaruvi_key_seed(<seed-file> <out-dir> [<path-var>]) checks <seed-file>
# (16 characters from 0x21 to 0x7E, one trailing LF or CRLF allowed) and writes
# <out-dir>/razodaruvi_key_seed.inc, readable by the owner only. An empty
# <seed-file> means the checkout's own random seed, drawn by the first
# configure into <source>/.razodaruvi/key-seed and never overwritten: every
# build folder of the checkout, whatever its preset, uses that one seed, so
# removing a build folder loses nothing. <path-var>, when given, is set to the
# seed file actually used.
#
# The generated file holds the seed masked, and no mask: only a 32-bit start
# value, a hash of the seed, from which codec/key_seed.cpp computes the mask at
# run time (_razodaruvi_seed_mask below computes the same), so that neither a
# seed or key byte nor the mask is a constant of the library, and no two of its
# regions XOR to the seed. The start is derived rather than drawn: the same
# sources and seed give the same library bytes.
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

# The low 32 bits of <a> * <b>, both below 2^32, within CMake's 64-bit signed
# arithmetic: the high half of <b> contributes only its product's low 16 bits.
function(_razodaruvi_mul32 var a b)
  math(EXPR low "${a} * (${b} & 0xFFFF)")
  math(EXPR high "(${a} * (${b} >> 16)) & 0xFFFF")
  math(EXPR product "(${low} + (${high} << 16)) & 0xFFFFFFFF")
  set(${var} ${product} PARENT_SCOPE)
endfunction()

# The mask codec/key_seed.cpp computes from <start>: four 32-bit lanes, lane i
# the mixing function of <start> + i * 0x9E3779B9, each lane's bytes low
# first. Sets <var> to the sixteen byte values as a list.
function(_razodaruvi_seed_mask var start)
  set(bytes "")
  foreach(lane RANGE 3)
    math(EXPR h "(${start} + ${lane} * 0x9E3779B9) & 0xFFFFFFFF")
    math(EXPR h "${h} ^ (${h} >> 16)")
    _razodaruvi_mul32(h ${h} 0x85EBCA6B)
    math(EXPR h "${h} ^ (${h} >> 13)")
    _razodaruvi_mul32(h ${h} 0xC2B2AE35)
    math(EXPR h "${h} ^ (${h} >> 16)")
    foreach(shift 0 8 16 24)
      math(EXPR byte "(${h} >> ${shift}) & 0xFF")
      list(APPEND bytes ${byte})
    endforeach()
  endforeach()
  set(${var} "${bytes}" PARENT_SCOPE)
endfunction()

# Where an empty seed setting leads: one file per checkout, outside every
# build folder (git ignores it).
set(RAZODARUVI_CHECKOUT_SEED_FILE "${PROJECT_SOURCE_DIR}/.razodaruvi/key-seed")
# Where a build folder kept its own seed before there was the checkout's.
set(RAZODARUVI_EARLIER_SEED_FILE "${CMAKE_BINARY_DIR}/razodaruvi-private/key-seed")

# razodaruvi_seed_file_name(<var> <path>) sets <var> to <path> as messages
# name it: the checkout's seed relative to the checkout, any other in full.
function(razodaruvi_seed_file_name var path)
  if(path STREQUAL RAZODARUVI_CHECKOUT_SEED_FILE)
    file(RELATIVE_PATH path "${PROJECT_SOURCE_DIR}" "${path}")
    set(path "${path} in the checkout")
  endif()
  set(${var} "${path}" PARENT_SCOPE)
endfunction()

# The checkout's seed file, drawn if it does not exist yet. Configures of two
# build folders may run at once: the folder's lock makes one of them draw and
# the other read.
function(_razodaruvi_checkout_seed path)
  get_filename_component(dir "${path}" DIRECTORY)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}" RESULT_VARIABLE failed
                  OUTPUT_QUIET ERROR_QUIET)
  if(NOT failed)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E touch "${dir}/.writable" RESULT_VARIABLE failed
                    OUTPUT_QUIET ERROR_QUIET)
    file(REMOVE "${dir}/.writable")
  endif()
  if(failed)
    if(EXISTS "${path}")
      return()  # a seed drawn earlier, in a tree that is read-only now
    endif()
    message(FATAL_ERROR
      "RAZoDaRuvi: no key seed file was given, and the checkout's own one cannot be created "
      "in ${dir} (the source tree cannot be written). Give the seed file of this deployment "
      "with -DRAZODARUVI_KEY_SEED_FILE=/path/to/key-seed (16 characters from 0x21 to 0x7E).")
  endif()
  file(CHMOD "${dir}" DIRECTORY_PERMISSIONS ${RAZODARUVI_PRIVATE_DIR_PERMISSIONS})
  file(LOCK "${dir}" DIRECTORY GUARD FUNCTION TIMEOUT 60)
  if(EXISTS "${path}")
    return()
  endif()
  # A build folder made before the seed moved to the checkout holds the seed
  # its texts were sealed with: adopted, not replaced by a new one.
  if(EXISTS "${RAZODARUVI_EARLIER_SEED_FILE}")
    file(COPY_FILE "${RAZODARUVI_EARLIER_SEED_FILE}" "${path}")
    file(CHMOD "${path}" PERMISSIONS ${RAZODARUVI_PRIVATE_FILE_PERMISSIONS})
    razodaruvi_seed_file_name(name "${path}")
    message(STATUS "RAZoDaRuvi: copied this build folder's key seed to ${name}, which every "
                   "build folder of the checkout uses from now on.")
    return()
  endif()
  _razodaruvi_generate_seed("${path}")
  razodaruvi_seed_file_name(name "${path}")
  message(STATUS "RAZoDaRuvi: drew a random key seed into ${name}; every build of this checkout "
                 "uses it, and texts sealed by them open only with it: back the file up.")
endfunction()

function(razodaruvi_key_seed seed_file out_dir)
  set(path_var "${ARGV2}")
  if(seed_file STREQUAL "")
    set(seed_file "${RAZODARUVI_CHECKOUT_SEED_FILE}")
    _razodaruvi_checkout_seed("${seed_file}")
    if(EXISTS "${RAZODARUVI_EARLIER_SEED_FILE}")
      file(SHA256 "${RAZODARUVI_EARLIER_SEED_FILE}" earlier_hash)
      file(SHA256 "${seed_file}" checkout_hash)
      if(NOT earlier_hash STREQUAL checkout_hash)
        message(WARNING
          "RAZoDaRuvi: this build folder holds an earlier key seed, "
          "${RAZODARUVI_EARLIER_SEED_FILE}, other than the checkout's. Texts sealed by the "
          "earlier build open only with it: keep the file, and move them to the checkout's "
          "seed with `razodaruvi reseal`, or build with "
          "-DRAZODARUVI_KEY_SEED_FILE=${RAZODARUVI_EARLIER_SEED_FILE}.")
      endif()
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
  string(SUBSTRING "${digest}" 0 8 start)
  math(EXPR start "0x${start}")
  _razodaruvi_seed_mask(mask_bytes ${start})
  set(masked "")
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
    list(GET mask_bytes ${i} mask_byte)
    math(EXPR masked_value "${value} ^ ${mask_byte}" OUTPUT_FORMAT HEXADECIMAL)
    string(APPEND masked "${masked_value}, ")
  endforeach()

  set(RAZODARUVI_MASKED_SEED "${masked}")
  math(EXPR RAZODARUVI_SEED_MASK_START "${start}" OUTPUT_FORMAT HEXADECIMAL)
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
