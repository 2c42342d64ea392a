/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Holds a file open, sharing it for reading only, until standard input ends:
 * while it runs, no other process may delete, rename or replace the file.
 *
 * Usage: hold_file <file>; prints "held" once the file is open.
 */
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
  HANDLE file;
  if (argc != 2) {
    fprintf(stderr, "usage: %s <file>\n", argv[0]);
    return 2;
  }
  file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "cannot open %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  printf("held\n");
  fflush(stdout);
  while (getchar() != EOF) {
  }
  CloseHandle(file);
  return 0;
}
