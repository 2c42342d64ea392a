# Warnings, hardening and sanitizers shared by every target of the project.

add_library(razodaruvi_compile_options INTERFACE)

if(MSVC)
  target_compile_options(razodaruvi_compile_options INTERFACE /W4 /permissive-)
  if(RAZODARUVI_WERROR)
    target_compile_options(razodaruvi_compile_options INTERFACE /WX)
  endif()
else()
  target_compile_options(razodaruvi_compile_options INTERFACE
    -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wpedantic
    -fstack-protector-strong)
  if(RAZODARUVI_WERROR)
    target_compile_options(razodaruvi_compile_options INTERFACE -Werror)
  endif()
  if(MINGW)
    # mingw-w64 keeps the stack protector's runtime in libssp, which the
    # driver links only when the flag is on the link line as well.
    target_link_options(razodaruvi_compile_options INTERFACE -fstack-protector-strong)
  endif()
endif()

# RAZODARUVI_SANITIZE is a comma-separated list for -fsanitize=, such as
# "address,undefined" or "thread".
if(RAZODARUVI_SANITIZE)
  target_compile_options(razodaruvi_compile_options INTERFACE
    -fsanitize=${RAZODARUVI_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(razodaruvi_compile_options INTERFACE -fsanitize=${RAZODARUVI_SANITIZE})
endif()
