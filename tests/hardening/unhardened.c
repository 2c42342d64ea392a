/* SPDX-License-Identifier: Apache-2.0 */
/* Built without any hardening, for elf_hardening_test.sh to tell apart: a
 * copy into a stack buffer (a protector and a fortified call would guard it)
 * and a formatted write. */
#include <stdio.h>
#include <string.h>

int unhardened_format(char* out, size_t size, const char* text) {
  char buffer[64];
  strncpy(buffer, text, sizeof buffer - 1);
  buffer[sizeof buffer - 1] = '\0';
  return snprintf(out, size, "[%s]", buffer);
}

#ifdef UNHARDENED_PROGRAM
int main(int argc, char** argv) {
  char out[80];
  unhardened_format(out, sizeof out, argc > 1 ? argv[1] : "");
  return puts(out) < 0;
}
#endif
