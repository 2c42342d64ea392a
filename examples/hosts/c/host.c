/* SPDX-License-Identifier: Apache-2.0 */
/*
 * host.c: a C host that loads the library at run time (libRAZoDaRuvi.so.1
 * with dlopen, RAZoDaRuvi.dll with LoadLibraryExW), seals and opens
 * passwords, opens texts the checked way (docs/hosts.md), and checks the
 * results against KNOWN_FILE, each failure, and calls from threads.
 *
 *   host KNOWN_FILE
 *
 * KNOWN_FILE holds lines "HEX SEALED" (a password's bytes in hex and its
 * sealed text) and "malformed TEXT" or "foreign TEXT" (a text the checked
 * open must refuse so); the tests write it for the tests' seed.
 *
 * On Linux, dlopen is given the runtime name, which the dynamic loader looks
 * for on the system's library path (libRAZoDaRuvi.so exists only in a
 * development install). From the project's root, against the build tree's
 * test copy:
 *
 *   cc -std=c99 -Iinclude examples/hosts/c/host.c -o host -ldl -lpthread
 *   LD_LIBRARY_PATH=build/tests/hosts/lib ./host known.txt
 *
 * On Windows, keep host.exe and RAZoDaRuvi.dll in one folder: the DLL is
 * looked for there and nowhere else (never in the current folder or on PATH),
 * and its own imports in the system folder. Build with MinGW:
 *
 *   x86_64-w64-mingw32-gcc -std=c99 -Iinclude examples/hosts/c/host.c -o host.exe
 *
 * or with MSVC: cl /utf-8 /Iinclude examples\hosts\c\host.c
 *
 * A 32-bit host also needs the include folder of the DLL's build or zip,
 * whose razodaruvi_config.h names the DLL's calling convention.
 *
 * The literals below are UTF-8 as this file is (MSVC needs /utf-8 for that),
 * whatever the locale. On Windows the result is declared BOOL, as Windows
 * code usually declares it: the library returns the whole register 0 or 1,
 * so a 4-byte read is right too. On x86, RAZODARUVI_CALL names the convention
 * of the DLL the header came with: __cdecl, or __stdcall for the DLL built
 * with the stdcall convention.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "razodaruvi.h"

#if defined(_WIN32)
#include <windows.h>
typedef BOOL(RAZODARUVI_CALL* Codec)(const char* in, char* out, int outSize);
#else
#include <dlfcn.h>
#include <pthread.h>
typedef bool (*Codec)(const char* in, char* out, int outSize);
#endif

static Codec Seal;
static Codec Open;

#if defined(_WIN32)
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
#else
static int Load(void) {
  void* library = dlopen("libRAZoDaRuvi.so.1", RTLD_NOW | RTLD_LOCAL);
  void* seal;
  void* open;
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 0;
  }
  seal = dlsym(library, "VUDOV_Encrypt");
  open = dlsym(library, "VUDOV_Decrypt");
  /* dlsym gives an object pointer: copy its bits into the function pointer. */
  memcpy(&Seal, &seal, sizeof Seal);
  memcpy(&Open, &open, sizeof Open);
  return seal != NULL && open != NULL;
}
#endif

/* Whether |text| is the tag and the Base64 of one or two blocks in the one
 * spelling sealing gives: the pattern of docs/hosts.md, written out. */
static int HasSealedForm(const char* text) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t length = strlen(text);
  const char* last;
  const char* pad;
  size_t digits;
  size_t i;
  if (strncmp(text, VUDOV_TAG, 6) != 0) {
    return 0;
  }
  if (length == VUDOV_SEALED_SHORT) {
    digits = 21, last = "AQgw", pad = "==";
  } else if (length == VUDOV_SEALED_LONG) {
    digits = 42, last = "AEIMQUYcgkosw048", pad = "=";
  } else {
    return 0;
  }
  for (i = 6; i < 6 + digits; ++i) {
    if (strchr(kDigits, text[i]) == NULL) { /* the terminator is not taken: length counts */
      return 0;
    }
  }
  return strchr(last, text[i]) != NULL && strcmp(text + i + 1, pad) == 0;
}

/* Whether |bytes| is UTF-8 text: valid UTF-8 (no overlong form, surrogate or
 * code point past U+10FFFF) with no control character but tab. */
static int IsText(const unsigned char* bytes) {
  while (*bytes != 0) {
    const unsigned lead = *bytes;
    unsigned code;
    unsigned min;
    int length;
    int k;
    if (lead < 0x80) {
      length = 1, min = 0, code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, min = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, min = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, min = 0x10000, code = lead & 0x07;
    } else {
      return 0;
    }
    for (k = 1; k < length; ++k) { /* a terminator fails the test: no byte after it is read */
      if ((bytes[k] & 0xC0) != 0x80) {
        return 0;
      }
      code = (code << 6) | (bytes[k] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
        (code < 0x20 && code != '\t') || (code >= 0x7F && code < 0xA0)) {
      return 0;
    }
    bytes += length;
  }
  return 1;
}

enum Checked { kOk, kMalformed, kForeign };

/* Opens |sealed| into |password| (VUDOV_OPENED_BUFFER_SIZE bytes) only when
 * it is a text sealed under this library's seed, as far as can be told:
 * kMalformed for a text not in the form sealing gives, kForeign for one in
 * that form that opens to something that is not UTF-8 text or does not seal
 * back to it (another seed, or damage). |password| is emptied unless kOk. */
static enum Checked OpenChecked(const char* sealed, char* password) {
  char again[VUDOV_SEALED_BUFFER_SIZE];
  password[0] = '\0';
  if (!HasSealedForm(sealed)) {
    return kMalformed;
  }
  if (!Open(sealed, password, VUDOV_OPENED_BUFFER_SIZE) || password[0] == '\0' ||
      !IsText((const unsigned char*)password) || !Seal(password, again, (int)sizeof again) ||
      strcmp(again, sealed) != 0) {
    memset(password, 0, VUDOV_OPENED_BUFFER_SIZE);
    return kForeign;
  }
  return kOk;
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

/* A call that must fail and leave |out| untouched; |in| may be NULL. */
static void ExpectFailure(Codec f, const char* in, int outSize, const char* what) {
  char out[VUDOV_OPENED_BUFFER_SIZE];
  char before[sizeof out];
  memset(out, 'x', sizeof out);
  memcpy(before, out, sizeof out);
  Check(!f(in, out, outSize), what, "returned success");
  Check(memcmp(out, before, sizeof out) == 0, what, "changed out");
}

static void ToHex(const char* bytes, char* hex) {
  for (; *bytes != '\0'; ++bytes, hex += 2) {
    sprintf(hex, "%02x", (unsigned)(unsigned char)*bytes);
  }
  *hex = '\0';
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

/* C strings are bytes: these are the UTF-8 bytes of this file. */
static const char* const kPasswords[] = {"hunter22", "p@ss w0rd!", "Tr0ub4dor&3 horse!", "pässwörd",
                                         "密码密码"};
enum { kPasswordCount = sizeof kPasswords / sizeof kPasswords[0] };
static char known[kPasswordCount][VUDOV_SEALED_BUFFER_SIZE]; /* their sealed texts */

/* A thread's work: every password sealed and opened again and again; the
 * number of wrong results goes to |*wrong|. */
static void Calls(int* wrong) {
  char sealed[VUDOV_SEALED_BUFFER_SIZE], opened[VUDOV_OPENED_BUFFER_SIZE];
  int round, i;
  for (round = 0; round < 200; ++round) {
    for (i = 0; i < kPasswordCount; ++i) {
      if (!Seal(kPasswords[i], sealed, (int)sizeof sealed) || strcmp(sealed, known[i]) != 0 ||
          OpenChecked(known[i], opened) != kOk || strcmp(opened, kPasswords[i]) != 0) {
        ++*wrong;
      }
    }
  }
}

#if defined(_WIN32)
static DWORD WINAPI Thread(LPVOID wrong) {
  Calls(wrong);
  return 0;
}
#else
static void* Thread(void* wrong) {
  Calls(wrong);
  return NULL;
}
#endif

int main(int argc, char** argv) {
  char line[256], word[128], rest[128], password[64], hex[128];
  char sealed[VUDOV_SEALED_BUFFER_SIZE], opened[VUDOV_OPENED_BUFFER_SIZE];
  char text[VUDOV_SEALED_BUFFER_SIZE + 8], tooLong[240];
  const char* hunter22 = known[0];
  int wrong[8] = {0};
  int refused = 0;
  int i;
  FILE* table;

  if (argc != 2 || !Load() || (table = fopen(argv[1], "rb")) == NULL) {
    fprintf(stderr, "usage: host KNOWN_FILE, with the library where the host looks for it\n");
    return 2;
  }
  while (fgets(line, sizeof line, table) != NULL) {
    const char* space = strchr(line, ' ');
    line[strcspn(line, "\n")] = '\0';
    if (line[0] == '#' || space == NULL || (size_t)(space - line) >= sizeof word ||
        strlen(space + 1) >= sizeof rest) {
      continue;
    }
    memcpy(word, line, (size_t)(space - line));
    word[space - line] = '\0';
    strcpy(rest, space + 1);
    if (strcmp(word, "malformed") == 0 || strcmp(word, "foreign") == 0) {
      const enum Checked want = word[0] == 'm' ? kMalformed : kForeign;
      Check(OpenChecked(rest, opened) == want, "the checked open refuses the text so", rest);
      ++refused;
      continue;
    }
    Check(FromHex(word, password, sizeof password), "a known answer", word);
    Check(Seal(password, sealed, sizeof sealed) && strcmp(sealed, rest) == 0,
          "seals to the known text", word);
    Check(Open(rest, opened, sizeof opened) && strcmp(opened, password) == 0,
          "opens the known text", word);
    Check(OpenChecked(rest, opened) == kOk && strcmp(opened, password) == 0,
          "the checked open opens the known text", word);
    for (i = 0; i < kPasswordCount; ++i) {
      ToHex(kPasswords[i], hex);
      if (strcmp(hex, word) == 0) {
        strcpy(known[i], rest);
      }
    }
  }
  fclose(table);
  Check(refused >= 7, "the table holds texts to refuse", argv[1]);
  for (i = 0; i < kPasswordCount; ++i) {
    Check(known[i][0] != '\0' && Seal(kPasswords[i], sealed, sizeof sealed) &&
              strcmp(sealed, known[i]) == 0,
          "seals to the tool's text", kPasswords[i]);
  }
  sprintf(text, "%s\n", hunter22);
  Check(OpenChecked(text, opened) == kMalformed, "the checked open refuses a line ending", text);

  sprintf(text, "!@#$%%&%s", hunter22 + (hunter22[0] != '\0' ? 6 : 0));
  memset(tooLong, 'A', sizeof tooLong - 1);
  tooLong[sizeof tooLong - 1] = '\0';
  memcpy(tooLong, VUDOV_TAG, 6);
  ExpectFailure(Seal, NULL, VUDOV_SEALED_BUFFER_SIZE, "sealing NULL fails");
  ExpectFailure(Seal, "hunter22", 0, "sealing into 0 bytes fails");
  ExpectFailure(Seal, "hunter22", -1, "sealing into -1 bytes fails");
  ExpectFailure(Seal, "", VUDOV_SEALED_BUFFER_SIZE, "sealing an empty password fails");
  ExpectFailure(Seal, "0123456789abcdefghi", VUDOV_SEALED_BUFFER_SIZE, "sealing 19 bytes fails");
  ExpectFailure(Seal, "hunter22", 30, "sealing 8 bytes into 30 fails");
  ExpectFailure(Open, NULL, VUDOV_OPENED_BUFFER_SIZE, "opening NULL fails");
  ExpectFailure(Open, hunter22, 0, "opening into 0 bytes fails");
  ExpectFailure(Open, hunter22, -1, "opening into -1 bytes fails");
  ExpectFailure(Open, text, VUDOV_OPENED_BUFFER_SIZE, "opening a wrong tag fails");
  ExpectFailure(Open, "!@#$", VUDOV_OPENED_BUFFER_SIZE,
                "opening a text shorter than the tag fails");
  ExpectFailure(Open, tooLong, VUDOV_OPENED_BUFFER_SIZE, "opening a body too long fails");
  ExpectFailure(Open, hunter22, 8, "opening hunter22 into 8 bytes fails");
  Check(!Seal("hunter22", NULL, VUDOV_SEALED_BUFFER_SIZE), "sealing into NULL fails", "");
  Check(!Open(hunter22, NULL, VUDOV_OPENED_BUFFER_SIZE), "opening into NULL fails", "");
  memset(opened, 'x', sizeof opened);
  Check(Open(hunter22, opened, 9) && memcmp(opened, "hunter22\0x", 10) == 0,
        "opening hunter22 into 9 bytes succeeds", hunter22);

  {
#if defined(_WIN32)
    HANDLE threads[8];
    for (i = 0; i < 8; ++i) {
      threads[i] = CreateThread(NULL, 0, Thread, &wrong[i], 0, NULL);
      Check(threads[i] != NULL, "a thread starts", "");
    }
    for (i = 0; i < 8; ++i) {
      if (threads[i] != NULL) {
        WaitForSingleObject(threads[i], INFINITE);
        CloseHandle(threads[i]);
      }
    }
#else
    pthread_t threads[8];
    int started[8];
    for (i = 0; i < 8; ++i) {
      started[i] = pthread_create(&threads[i], NULL, Thread, &wrong[i]) == 0;
      Check(started[i], "a thread starts", "");
    }
    for (i = 0; i < 8; ++i) {
      if (started[i]) {
        pthread_join(threads[i], NULL);
      }
    }
#endif
    for (i = 0; i < 8; ++i) {
      Check(wrong[i] == 0, "calls from threads give the known texts", "");
    }
  }

  if (failed != 0) {
    fprintf(stderr, "c host: %d of %d checks failed\n", failed, checks);
    return 1;
  }
  printf("c host: %d checks passed\n", checks);
  return 0;
}
