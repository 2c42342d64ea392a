/*
 * host.c: a Windows C host that loads RAZoDaRuvi.dll at run time, seals and
 * opens the known passwords and reads each failure as a failure.
 *
 *   host KAT_FILE
 *
 * KAT_FILE holds lines "HEX SEALED": a password's bytes in hex and the text it
 * seals to (tests/data/sealed_kat.txt, for the tests' seed). Keep host.exe and
 * RAZoDaRuvi.dll in one folder; the DLL is looked for there and nowhere else
 * (never in the current folder or on PATH), and its own imports in the system
 * folder. Build with MinGW, from the project's root:
 *
 *   x86_64-w64-mingw32-gcc -std=c99 -Iinclude examples/hosts/windows-c/host.c -o host.exe
 *
 * or with MSVC: cl /Iinclude examples\hosts\windows-c\host.c
 *
 * A 32-bit host also needs the include folder of the DLL's build or zip,
 * whose razodaruvi_config.h names the DLL's calling convention.
 *
 * The result is declared BOOL, as Windows code usually declares it: the
 * library returns the whole register 0 or 1, so a 4-byte read is right too.
 * On x86, RAZODARUVI_CALL names the convention of the DLL the header came
 * with: __cdecl, or __stdcall for the DLL built with the stdcall convention.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "razodaruvi.h"

typedef BOOL(RAZODARUVI_CALL* Codec)(const char* in, char* out, int outSize);

static Codec Seal;
static Codec Open;

static int Load(void) {
  HMODULE dll = LoadLibraryExW(L"RAZoDaRuvi.dll", NULL,
                               LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (dll == NULL) {
    fprintf(stderr, "cannot load RAZoDaRuvi.dll: error %lu\n", GetLastError());
    return 0;
  }
  Seal = (Codec)(void (*)(void))GetProcAddress(dll, "VUDOV_Encrypt");
  Open = (Codec)(void (*)(void))GetProcAddress(dll, "VUDOV_Decrypt");
  return Seal != NULL && Open != NULL;
}

static int checks = 0;
static int failed = 0;

static void Check(int ok, const char* what, const char* detail) {
  ++checks;
  if (!ok) {
    ++failed;
    fprintf(stderr, "FAILED: %s (%s)\n", what, detail);
  }
}

/* A call that must fail and leave its |out| of |outSize| bytes untouched. */
static void ExpectFailure(Codec f, const char* in, int outSize, const char* what) {
  char out[VUDOV_OPENED_BUFFER_SIZE];
  char before[sizeof out];
  memset(out, 'x', sizeof out);
  memcpy(before, out, sizeof out);
  Check(f(in, out, outSize) == FALSE, what, "returned success");
  Check(memcmp(out, before, sizeof out) == 0, what, "changed out");
}

static int FromHex(const char* hex, char* bytes, size_t size) {
  size_t n = 0;
  unsigned value;
  while (hex[0] != '\0' && hex[1] != '\0' && n + 1 < size && sscanf(hex, "%2x", &value) == 1) {
    bytes[n++] = (char)value;
    hex += 2;
  }
  bytes[n] = '\0';
  return hex[0] == '\0';
}

int main(int argc, char** argv) {
  char line[256], password[64], hex[128], expected[128];
  char sealed[VUDOV_SEALED_BUFFER_SIZE], opened[VUDOV_OPENED_BUFFER_SIZE];
  char wrongTag[VUDOV_SEALED_BUFFER_SIZE], hunter2[VUDOV_SEALED_BUFFER_SIZE] = "";
  FILE* table;

  if (argc != 2 || !Load() || (table = fopen(argv[1], "r")) == NULL) {
    fprintf(stderr, "usage: host KAT_FILE, with RAZoDaRuvi.dll beside host.exe\n");
    return 2;
  }
  while (fgets(line, sizeof line, table) != NULL) {
    if (line[0] == '#' || sscanf(line, "%127s %127s", hex, expected) != 2) {
      continue;
    }
    Check(FromHex(hex, password, sizeof password), "a known answer", hex);
    Check(Seal(password, sealed, sizeof sealed) && strcmp(sealed, expected) == 0,
          "seals to the known text", hex);
    Check(Open(expected, opened, sizeof opened) && strcmp(opened, password) == 0,
          "opens the known text", hex);
    if (strcmp(password, "hunter2") == 0) {
      strcpy(hunter2, expected);
    }
  }
  fclose(table);
  Check(hunter2[0] != '\0', "the table holds hunter2", argv[1]);

  strcpy(wrongTag, hunter2);
  wrongTag[5] = '&';
  ExpectFailure(Seal, "", sizeof sealed, "sealing an empty password fails");
  ExpectFailure(Seal, "0123456789abcdefghi", sizeof sealed, "sealing 19 bytes fails");
  ExpectFailure(Seal, "passw0rd", 30, "sealing into 30 bytes fails");
  ExpectFailure(Open, wrongTag, sizeof opened, "opening a wrong tag fails");
  ExpectFailure(Open, "!@#$", sizeof opened, "opening a text shorter than the tag fails");
  ExpectFailure(Open, hunter2, 7, "opening hunter2 into 7 bytes fails");
  Check(Open(hunter2, opened, 8) == TRUE && strcmp(opened, "hunter2") == 0,
        "opening hunter2 into 8 bytes succeeds", hunter2);

  if (failed != 0) {
    fprintf(stderr, "windows-c host: %d of %d checks failed\n", failed, checks);
    return 1;
  }
  printf("windows-c host: %d checks passed\n", checks);
  return 0;
}
