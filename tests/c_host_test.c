/* SPDX-License-Identifier: Apache-2.0 */
/* A host written in C99 that knows only the public header: every password it
 * seals, of every length, opens back to itself. */
#include <stdio.h>
#include <string.h>

#include "razodaruvi.h"

int main(void) {
  int failures = 0;
  int checks = 0;
  char password[VUDOV_PASSWORD_MAX + 1];
  size_t length;
  for (length = 1; length <= VUDOV_PASSWORD_MAX; ++length) {
    char sealed[VUDOV_SEALED_BUFFER_SIZE];
    char opened[VUDOV_OPENED_BUFFER_SIZE];
    size_t i;
    for (i = 0; i < length; ++i) {
      password[i] = (char)(0x21 + (i * 7 + length) % 0x5E);
    }
    password[length] = '\0';
    ++checks;
    if (!VUDOV_Encrypt(password, sealed, (int)sizeof sealed) ||
        strlen(sealed) != (length <= 16 ? (size_t)VUDOV_SEALED_SHORT : (size_t)VUDOV_SEALED_LONG) ||
        !VUDOV_Decrypt(sealed, opened, (int)sizeof opened) || strcmp(opened, password) != 0) {
      printf("FAILED: a password of %u bytes does not round-trip\n", (unsigned)length);
      ++failures;
    }
  }
  ++checks;
  if (VUDOV_Encrypt("nineteen bytes long", password, (int)sizeof password)) {
    printf("FAILED: a 19-byte password was sealed\n");
    ++failures;
  }
  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}
