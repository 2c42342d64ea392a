# What a Windows copy of the library adds to the shared sources: the
# module-definition file that numbers the exports, the load handler and a
# version resource. Plain enough for both MSVC and mingw-w64.

# razodaruvi_windows_dll(<target>) turns the shared library <target> into
# <output-name>.dll with its import library, without the "lib" prefix that
# mingw-w64 would add.
function(razodaruvi_windows_dll target)
  set(RAZODARUVI_RC_FILE_NAME "$<TARGET_FILE_NAME:${target}>")
  set(RAZODARUVI_RC_BASE_NAME "$<TARGET_FILE_BASE_NAME:${target}>")
  file(READ "${PROJECT_SOURCE_DIR}/cmake/razodaruvi.rc.in" template)
  string(CONFIGURE "${template}" resource @ONLY)
  # Generated, not configured: the file name is known only at generate time.
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc")
  file(GENERATE OUTPUT "${rc}" CONTENT "${resource}")

  set(def "${PROJECT_SOURCE_DIR}/cmake/razodaruvi.def")
  target_sources(${target} PRIVATE "${def}" "${rc}" "${PROJECT_SOURCE_DIR}/codec/dllmain.cpp")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${def}")
  set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "")
  if(MINGW)
    # Only the .def file decides what is exported, whatever the static
    # runtime libraries mark for export.
    target_link_options(${target} PRIVATE "LINKER:--exclude-all-symbols")
  endif()
endfunction()
