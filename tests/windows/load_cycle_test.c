/* SPDX-License-Identifier: Apache-2.0 */
/*
 * A plug-in host's life with the DLL: load it, seal one password, free it,
 * many times over in one process. Whatever the DLL takes from the process
 * must come back when it is freed: the free thread-local storage slots and
 * the open handles are counted before and after, and must be the same. A DLL
 * that kept one slot per load would use up the process's slots (about a
 * thousand) long before the last cycle, and the host would die.
 *
 * Usage: load_cycle_test <dll> <cycles>
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "razodaruvi.h"

typedef bool(RAZODARUVI_CALL* CodecFunction)(const char* in, char* out, int outSize);

/* More than a process can have (64, and 1,024 more on demand). */
enum { kMaxSlots = 2048 };

/* How many slots TlsAlloc can still give: each is taken, then all are given
 * back. */
static int FreeTlsSlots(void) {
  static DWORD taken[kMaxSlots];
  int count = 0;
  while (count < kMaxSlots) {
    const DWORD slot = TlsAlloc();
    if (slot == TLS_OUT_OF_INDEXES) {
      break;
    }
    taken[count++] = slot;
  }
  for (int i = 0; i < count; ++i) {
    TlsFree(taken[i]);
  }
  return count;
}

/* The open handles, counted by asking each possible handle value about
 * itself: GetProcessHandleCount answers 0 under Wine. Handle values are
 * multiples of 4, and a process that has not opened tens of thousands of
 * handles has none beyond the range asked. */
static int Handles(void) {
  int count = 0;
  for (ULONG_PTR value = 4; value < 0x40000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation((HANDLE)value, &flags)) {
      ++count;
    }
  }
  return count;
}

/* Through void (*)(void), the one function type a cast may pass through
 * without a complaint about incompatible types. */
static CodecFunction AsCodec(FARPROC p) {
  return (CodecFunction)(void (*)(void))p;
}

/* One cycle: load, one seal, free; and the DLL must then be gone from the
 * process, or the cycle would prove nothing. */
static int Cycle(const char* path, int cycle) {
  HMODULE dll = LoadLibraryA(path);
  if (dll == NULL) {
    fprintf(stderr, "cycle %d: LoadLibrary(%s) failed: error %lu\n", cycle, path, GetLastError());
    return 0;
  }
  CodecFunction encrypt = AsCodec(GetProcAddress(dll, "VUDOV_Encrypt"));
  char sealed[VUDOV_SEALED_BUFFER_SIZE] = {0};
  const int ok = encrypt != NULL && encrypt("plug-in", sealed, (int)sizeof sealed) &&
                 strncmp(sealed, "!@#$%^", 6) == 0;
  if (!FreeLibrary(dll)) {
    fprintf(stderr, "cycle %d: FreeLibrary failed: error %lu\n", cycle, GetLastError());
    return 0;
  }
  if (!ok) {
    fprintf(stderr, "cycle %d: VUDOV_Encrypt did not seal\n", cycle);
    return 0;
  }
  if (GetModuleHandleA(path) != NULL) {
    fprintf(stderr, "cycle %d: the DLL is still loaded after FreeLibrary\n", cycle);
    return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <dll> <cycles>\n", argv[0]);
    return 2;
  }
  const char* path = argv[1];
  const int cycles = atoi(argv[2]);
  /* What the first load sets up for the life of the process (the loader's
   * own state, the system DLLs it brings in) is not what this test is
   * about: one cycle comes before the counts. */
  if (!Cycle(path, 0)) {
    return 1;
  }
  const int slotsBefore = FreeTlsSlots();
  const int handlesBefore = Handles();
  for (int i = 1; i <= cycles; ++i) {
    if (!Cycle(path, i)) {
      return 1;
    }
  }
  const int slotsAfter = FreeTlsSlots();
  const int handlesAfter = Handles();
  printf("%d cycles: free TLS slots %d before, %d after; handles %d before, %d after\n", cycles,
         slotsBefore, slotsAfter, handlesBefore, handlesAfter);
  int failed = 0;
  if (slotsAfter != slotsBefore) {
    fprintf(stderr, "FAILED: %d TLS slots lost\n", slotsBefore - slotsAfter);
    failed = 1;
  }
  if (handlesAfter != handlesBefore) {
    fprintf(stderr, "FAILED: %d handles more\n", handlesAfter - handlesBefore);
    failed = 1;
  }
  return failed;
}
