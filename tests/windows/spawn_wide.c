/* SPDX-License-Identifier: Apache-2.0 */
/*
 * Runs a program with arguments that may hold any UTF-16 code unit, a lone
 * surrogate included, which no Linux command line can carry through Wine:
 * each \uXXXX (four hex digits) in an argument stands for that unit.
 *
 * Usage: spawn_wide PROGRAM [ARG...]
 * Exits with the program's exit status, or 125 when it cannot be run.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

static int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') {
    return c - L'0';
  }
  if (c >= L'a' && c <= L'f') {
    return c - L'a' + 10;
  }
  if (c >= L'A' && c <= L'F') {
    return c - L'A' + 10;
  }
  return -1;
}

/* Appends |arg| to |out| in double quotes, with its escapes replaced. The
 * tests' arguments hold no quote and do not end in a backslash, so nothing
 * inside needs quoting. */
static wchar_t* AppendQuoted(wchar_t* out, const wchar_t* arg) {
  *out++ = L'"';
  while (*arg != L'\0') {
    if (arg[0] == L'\\' && arg[1] == L'u') {
      int unit = 0;
      int digits = 0;
      while (digits < 4 && HexDigit(arg[2 + digits]) >= 0) {
        unit = unit * 16 + HexDigit(arg[2 + digits]);
        ++digits;
      }
      if (digits == 4) {
        *out++ = (wchar_t)unit;
        arg += 6;
        continue;
      }
    }
    *out++ = *arg++;
  }
  *out++ = L'"';
  return out;
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: spawn_wide PROGRAM [ARG...]\n");
    return 125;
  }
  size_t size = 1;
  for (int i = 1; i < argc; ++i) {
    size += wcslen(argv[i]) + 3;
  }
  wchar_t* line = calloc(size, sizeof *line);
  if (line == NULL) {
    return 125;
  }
  wchar_t* end = line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) {
      *end++ = L' ';
    }
    end = AppendQuoted(end, argv[i]);
  }
  *end = L'\0';
  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
    fprintf(stderr, "spawn_wide: CreateProcessW failed: error %lu\n", GetLastError());
    free(line);
    return 125;
  }
  free(line);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return (int)status;
}
