/* SPDX-License-Identifier: Apache-2.0 */
/* A host built against an installed or unpacked package, as its users build
 * one: it seals the password given as its argument, prints the sealed text,
 * and opens it back. The tests compare the text with what the package's tool
 * seals, so that both are known to use the package's library. */
#include <stdio.h>
#include <string.h>

#include "razodaruvi.h"

int main(int argc, char** argv) {
  char sealed[VUDOV_SEALED_BUFFER_SIZE];
  char opened[VUDOV_OPENED_BUFFER_SIZE];
  if (argc != 2) {
    fprintf(stderr, "usage: host PASSWORD\n");
    return 2;
  }
  if (!VUDOV_Encrypt(argv[1], sealed, (int)sizeof sealed)) {
    fprintf(stderr, "host: VUDOV_Encrypt refused the password\n");
    return 1;
  }
  if (!VUDOV_Decrypt(sealed, opened, (int)sizeof opened) || strcmp(opened, argv[1]) != 0) {
    fprintf(stderr, "host: %s does not open to the password\n", sealed);
    return 1;
  }
  printf("%s\n", sealed);
  return 0;
}
