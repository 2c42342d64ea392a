/* SPDX-License-Identifier: Apache-2.0 */
/* Seals or opens N times through the library loaded at run time, for the
 * instruction counts of callgrind, which a busy machine does not change: run
 * it with N and with 0 and divide the difference by N.
 *
 *   valgrind --tool=callgrind --callgrind-out-file=/dev/null \
 *     build/bench/call_count build/libRAZoDaRuvi.so.1 10000 seal hunter22
 *
 * The "Collected" line callgrind prints at the end is the total. */
#include <dlfcn.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef bool (*Call)(const char*, char*, int);

int main(int argc, char** argv) {
  if (argc != 5 || (strcmp(argv[3], "seal") != 0 && strcmp(argv[3], "open") != 0)) {
    fprintf(stderr, "usage: call_count LIBRARY N seal|open PASSWORD\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  /* dlsym returns object pointers; they are copied into function pointers. */
  void* const symbols[2] = {dlsym(library, "VUDOV_Encrypt"), dlsym(library, "VUDOV_Decrypt")};
  Call seal;
  Call open;
  memcpy(&seal, &symbols[0], sizeof seal);
  memcpy(&open, &symbols[1], sizeof open);
  const long n = strtol(argv[2], NULL, 10);
  const bool sealing = strcmp(argv[3], "seal") == 0;
  char sealed[129];
  char out[129];
  /* One seal either way, so that the first call's set-up counts in both runs. */
  if (symbols[0] == NULL || symbols[1] == NULL || !seal(argv[4], sealed, (int)sizeof sealed)) {
    fprintf(stderr, "cannot seal with %s\n", argv[1]);
    return 1;
  }
  for (long i = 0; i < n; ++i) {
    const bool ok =
        sealing ? seal(argv[4], out, (int)sizeof out) : open(sealed, out, (int)sizeof out);
    if (!ok) {
      return 1;
    }
  }
  return 0;
}
