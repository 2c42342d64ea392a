# SPDX-License-Identifier: Apache-2.0
# razodaruvi_formats_python(<variable>) sets <variable> to a Python that has
# the parsers formats_test.py reads with (PyYAML with libyaml, ruamel.yaml,
# python-dotenv, tomllib) when javac is there too, for Java's Properties; or
# to "" and says why, or stops the configure when every test is required.
# Debian's own python3 has them once python3-yaml, python3-ruamel.yaml and
# python3-dotenv are installed, where another python3 on PATH may not.
function(razodaruvi_formats_python variable)
  set(found_python "")
  foreach(candidate "${Python3_EXECUTABLE}" /usr/bin/python3)
    execute_process(
      COMMAND "${candidate}" -c "import yaml, ruamel.yaml, dotenv, tomllib; yaml.CSafeLoader"
      RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(failed EQUAL 0)
      set(found_python "${candidate}")
      break()
    endif()
  endforeach()
  find_program(RAZODARUVI_JAVAC javac)
  if(NOT found_python OR NOT RAZODARUVI_JAVAC)
    set(found_python "")
    set(why "The tests of rewrite across formats need a Python with PyYAML (with libyaml), "
            "ruamel.yaml and python-dotenv, and javac (Debian: python3-yaml python3-ruamel.yaml "
            "python3-dotenv default-jdk-headless)")
    string(CONCAT why ${why})
    if(RAZODARUVI_REQUIRE_ALL_TESTS)
      message(FATAL_ERROR "${why}")
    endif()
    message(STATUS "RAZoDaRuvi: left out: ${why}")
  endif()
  set(${variable} "${found_python}" PARENT_SCOPE)
endfunction()
