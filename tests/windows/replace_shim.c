/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The tool's library in the Windows tests (--library), so that what happens
 * while a file is replaced is steered, not timed, as the library preloaded on
 * Linux does. It passes seals and opens on to the DLL that
 * RAZODARUVI_SHIM_LIBRARY names, and takes over the tool's calls of
 * FlushFileBuffers and ReplaceFileW through its import table. After the
 * first flush (the temporary file's, before the replacement) it does what
 * RAZODARUVI_SHIM_ACT says, its fields split at "|":
 *   append|PATH      appends a line to PATH, as an editor writing in place;
 *   hide|PATH        sets PATH's hidden attribute;
 *   link|PATH|NEW    makes NEW a second name of PATH;
 *   interrupt        presses Ctrl-C on a console of its own, and gives the
 *                    console's handlers a second to run;
 * and with
 *   fail-replace     ReplaceFileW fails as it may once it has moved the
 *                    original to the backup name: ERROR_UNABLE_TO_MOVE_REPLACEMENT,
 *                    with the original left under the backup name.
 */
#include <stdbool.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "razodaruvi.h"

typedef bool(RAZODARUVI_CALL* Function)(const char*, char*, int);
typedef BOOL(WINAPI* Flush)(HANDLE);
typedef BOOL(WINAPI* Replace)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID);

static Flush real_flush;
static Replace real_replace;
static wchar_t act[4096];

static Function Real(const char* name) {
  static HMODULE library;
  if (library == NULL) {
    wchar_t path[4096];
    if (GetEnvironmentVariableW(L"RAZODARUVI_SHIM_LIBRARY", path, 4096) == 0) {
      return NULL;
    }
    library = LoadLibraryW(path);
  }
  return library == NULL ? NULL : (Function)(void (*)(void))GetProcAddress(library, name);
}

bool ShimSeal(const char* password, char* out, int size) {
  const Function seal = Real("VUDOV_Encrypt");
  return seal != NULL && seal(password, out, size);
}

bool ShimOpen(const char* sealed, char* out, int size) {
  const Function open = Real("VUDOV_Decrypt");
  return open != NULL && open(sealed, out, size);
}

/* The fields of |act| after its first: |first| and |second|, or NULL. */
static void Fields(wchar_t** first, wchar_t** second) {
  *first = wcschr(act, L'|');
  *second = NULL;
  if (*first != NULL) {
    *(*first)++ = L'\0';
    *second = wcschr(*first, L'|');
    if (*second != NULL) {
      *(*second)++ = L'\0';
    }
  }
}

static void Act(void) {
  wchar_t* first;
  wchar_t* second;
  Fields(&first, &second);
  if (wcscmp(act, L"append") == 0 && first != NULL) {
    const HANDLE file = CreateFileW(first, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    NULL, OPEN_EXISTING, 0, NULL);
    DWORD written = 0;
    WriteFile(file, "added: by an editor\r\n", 21, &written, NULL);
    CloseHandle(file);
  } else if (wcscmp(act, L"hide") == 0 && first != NULL) {
    SetFileAttributesW(first, GetFileAttributesW(first) | FILE_ATTRIBUTE_HIDDEN);
  } else if (wcscmp(act, L"link") == 0 && second != NULL) {
    CreateHardLinkW(second, first, NULL);
  } else if (wcscmp(act, L"interrupt") == 0) {
    /* A console of the process's own, on which Ctrl-C is not ignored. */
    FreeConsole();
    AllocConsole();
    SetConsoleCtrlHandler(NULL, FALSE);
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    Sleep(1000);
  }
}

static BOOL WINAPI FlushThen(HANDLE file) {
  static bool done;
  const BOOL result = real_flush(file);
  if (!done) {
    done = true;
    Act();
  }
  return result;
}

static BOOL WINAPI ReplaceOrFail(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                                 LPVOID exclude, LPVOID reserved) {
  if (wcscmp(act, L"fail-replace") != 0 || backup == NULL) {
    return real_replace(replaced, replacement, backup, flags, exclude, reserved);
  }
  MoveFileExW(replaced, backup, MOVEFILE_REPLACE_EXISTING);
  SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
  return FALSE;
}

/* Points the tool's import of |name| at |replacement|; returns what it
 * pointed at before, or 0 when the tool does not import it. */
static ULONG_PTR Redirect(const char* name, ULONG_PTR replacement) {
  BYTE* const base = (BYTE*)GetModuleHandleW(NULL);
  const IMAGE_NT_HEADERS* nt =
      (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  ULONG_PTR original = 0;
  for (const IMAGE_IMPORT_DESCRIPTOR* dll =
           (const IMAGE_IMPORT_DESCRIPTOR*)(base + imports.VirtualAddress);
       dll->Name != 0; ++dll) {
    const IMAGE_THUNK_DATA* names =
        (const IMAGE_THUNK_DATA*)(base + (dll->OriginalFirstThunk != 0 ? dll->OriginalFirstThunk
                                                                       : dll->FirstThunk));
    IMAGE_THUNK_DATA* slot = (IMAGE_THUNK_DATA*)(base + dll->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slot) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal) ||
          strcmp((const char*)((const IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData))->Name,
                 name) != 0) {
        continue;
      }
      DWORD protection = 0;
      VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &protection);
      original = slot->u1.Function;
      slot->u1.Function = replacement;
      VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
    }
  }
  return original;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    GetEnvironmentVariableW(L"RAZODARUVI_SHIM_ACT", act, 4096);
    real_flush = (Flush)Redirect("FlushFileBuffers", (ULONG_PTR)FlushThen);
    real_replace = (Replace)Redirect("ReplaceFileW", (ULONG_PTR)ReplaceOrFail);
  }
  return TRUE;
}
