/* SPDX-License-Identifier: Apache-2.0 */
/*
 * c_host: a C program that loads the library at run time, seals a password
 * read from standard input and opens the sealed text again.
 *
 *   c_host [LIBRARY] < password.txt
 *
 * LIBRARY defaults to libRAZoDaRuvi.so.1, found on the system's library path.
 * The password is read from standard input, never from the command line.
 *
 * Against the build tree, from the project's root after cmake --build build
 * (the build also makes it, as build/tests/tool/razodaruvi_c_host):
 *
 *   cc -std=c99 -Iinclude examples/c_host.c -o c_host -ldl
 *   echo hunter2 | ./c_host build/libRAZoDaRuvi.so.1
 *
 * Against an install (cmake --install build --prefix PREFIX):
 *
 *   export PKG_CONFIG_PATH=PREFIX/lib/pkgconfig
 *   cc -std=c99 $(pkg-config --cflags razodaruvi) examples/c_host.c -o c_host -ldl
 *   echo hunter2 | ./c_host "$(pkg-config --variable=libdir razodaruvi)/libRAZoDaRuvi.so.1"
 *
 * or with no argument, when PREFIX/lib is on the system's library path.
 */
#include <dlfcn.h>
#include <stdbool.h>
#include <stdio.h>
#include <string.h>

#include "razodaruvi.h"

typedef bool (*razodaruvi_fn)(const char*, char*, int);

/* A clear the compiler cannot drop: the stores go through a volatile pointer. */
static void wipe(char* buffer, size_t size) {
  volatile char* p = buffer;
  while (size-- > 0) {
    *p++ = 0;
  }
}

static razodaruvi_fn lookup(void* library, const char* name) {
  razodaruvi_fn fn;
  void* symbol = dlsym(library, name);
  /* dlsym returns an object pointer; copy it into the function pointer. */
  memcpy(&fn, &symbol, sizeof fn);
  return symbol != NULL ? fn : NULL;
}

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "libRAZoDaRuvi.so.1";
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "c_host: %s\n", dlerror());
    return 3;
  }
  razodaruvi_fn seal = lookup(library, "VUDOV_Encrypt");
  razodaruvi_fn open = lookup(library, "VUDOV_Decrypt");
  if (seal == NULL || open == NULL) {
    fprintf(stderr, "c_host: %s lacks VUDOV_Encrypt or VUDOV_Decrypt\n", path);
    return 3;
  }

  /* Room for the longest password, its LF and one byte more to see a longer one. */
  char password[VUDOV_PASSWORD_MAX + 3];
  char sealed[VUDOV_SEALED_BUFFER_SIZE];
  char opened[VUDOV_OPENED_BUFFER_SIZE];
  int status = 0;
  if (fgets(password, (int)sizeof password, stdin) == NULL) {
    fprintf(stderr, "c_host: no password on standard input\n");
    return 1;
  }
  password[strcspn(password, "\r\n")] = '\0';

  if (!seal(password, sealed, (int)sizeof sealed)) {
    fprintf(stderr, "c_host: the password must be 1 to %d bytes\n", VUDOV_PASSWORD_MAX);
    status = 1;
  } else if (!open(sealed, opened, (int)sizeof opened) || strcmp(opened, password) != 0) {
    fprintf(stderr, "c_host: the sealed text did not open to the password\n");
    status = 1;
  } else {
    printf("sealed: %s\nopens to the same password: yes\n", sealed);
  }
  wipe(password, sizeof password);
  wipe(opened, sizeof opened);
  dlclose(library);
  return status;
}
