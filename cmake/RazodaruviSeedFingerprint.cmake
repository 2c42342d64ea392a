# SPDX-License-Identifier: Apache-2.0
# razodaruvi_seed_fingerprint(<variable> <tool> [<emulator>...]) sets
# <variable> to the seed fingerprint that `<tool> --version` prints for the
# library it loads, the one built beside it; through <emulator> when given (a
# cross build's CMAKE_CROSSCOMPILING_EMULATOR). The packages carry it so that
# an administrator can tell which seed a package's library was built with: it
# is taken from the built library itself, the same way the tool will later
# report the installed one. Stops with a message when the tool cannot tell.
# For scripts run at install or packaging time.
function(razodaruvi_seed_fingerprint variable tool)
  execute_process(COMMAND ${ARGN} "${tool}" --version OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE result)
  if(result EQUAL 0 AND out MATCHES "\nseed fingerprint ([0-9a-f]+)\r?\n")
    set(fingerprint "${CMAKE_MATCH_1}")
    string(LENGTH "${fingerprint}" length)
    if(length EQUAL 8)
      set(${variable} "${fingerprint}" PARENT_SCOPE)
      return()
    endif()
  endif()
  string(JOIN " " command ${ARGN} "${tool}" --version)
  message(FATAL_ERROR "RAZoDaRuvi: cannot learn the library's seed fingerprint: `${command}` "
                      "gave status ${result}:\n${out}${err}")
endfunction()
