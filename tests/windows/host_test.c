/* SPDX-License-Identifier: Apache-2.0 */
/*
 * A host's view of the DLL: load it at run time, find both exports by name
 * and by ordinal, read its version resource and seal and open through it.
 * On x86 every call is made the way the declared convention says, and the
 * stack pointer must be the same after it as before: a DLL built for the
 * other convention fails here rather than corrupting the host's stack.
 *
 * Usage: host_test <dll> <major.minor.patch>
 * The known answers of the tests' seed are the Windows C host's
 * (examples/hosts/windows-c), which runs them against the same DLL.
 *
 * Built with HOST_DECLARES_OTHER_CONVENTION, it declares the exports in the
 * convention the header does not name, as a mistaken host would.
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "razodaruvi.h"

#if defined(HOST_DECLARES_OTHER_CONVENTION)
#define HOST_STDCALL (!RAZODARUVI_WIN32_STDCALL)
#else
#define HOST_STDCALL RAZODARUVI_WIN32_STDCALL
#endif

#if HOST_STDCALL
typedef bool(__stdcall* CodecFunction)(const char* in, char* out, int outSize);
#elif defined(HOST_DECLARES_OTHER_CONVENTION)
typedef bool(__cdecl* CodecFunction)(const char* in, char* out, int outSize);
#else
typedef bool(RAZODARUVI_CALL* CodecFunction)(const char* in, char* out, int outSize);
#endif

static int failures = 0;

static void Check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

/* Through void (*)(void), the one function type a cast may pass through
 * without a complaint about incompatible types. */
static CodecFunction AsCodec(FARPROC p) {
  return (CodecFunction)(void (*)(void))p;
}

#if defined(__i386__)
/* int CallMeasured(CodecFunction f, const char* in, char* out, int outSize,
 *                  int callerRemovesArguments, int* result)
 * calls f(in, out, outSize) as a caller of the declared convention does (it
 * pushes the three 4-byte arguments, and removes them itself after a cdecl
 * call, while a stdcall callee removes them), stores f's result in *result,
 * and returns how far the stack pointer moved across the call, in bytes:
 * 0 when caller and callee agree, -12 when a cdecl callee left its arguments
 * to a stdcall caller, +12 when a cdecl caller removed them a second time.
 * It puts the stack pointer back either way, so the host can report it. In
 * assembly, so that no compiler stack adjustment can hide or add to it. */
int CallMeasured(CodecFunction f, const char* in, char* out, int outSize,
                 int callerRemovesArguments, int* result);
__asm__(
    ".text\n"
    ".globl _CallMeasured\n"
    "_CallMeasured:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  movl %esp, %ebx\n" /* callee-saved in both conventions */
    "  pushl 20(%ebp)\n"
    "  pushl 16(%ebp)\n"
    "  pushl 12(%ebp)\n"
    "  call *8(%ebp)\n"
    "  cmpl $0, 24(%ebp)\n"
    "  je 1f\n"
    "  addl $12, %esp\n"
    "1:\n"
    "  movzbl %al, %eax\n"
    "  movl 28(%ebp), %ecx\n"
    "  movl %eax, (%ecx)\n"
    "  movl %esp, %eax\n"
    "  subl %ebx, %eax\n"
    "  movl %ebx, %esp\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");
#endif

/* Call calls f as this host declares it, with the stack pointer checked on x86. */
static bool Call(CodecFunction f, const char* name, const char* in, char* out, int outSize) {
#if defined(__i386__)
  int result = 0;
  const int moved = CallMeasured(f, in, out, outSize, !HOST_STDCALL, &result);
  if (moved != 0) {
    fprintf(stderr, "FAILED: the stack pointer moved by %+d bytes across %s declared %s\n", moved,
            name, HOST_STDCALL ? "__stdcall" : "__cdecl");
    ++failures;
  }
  return result != 0;
#else
  (void)name;
  return f(in, out, outSize);
#endif
}

static const char* BaseName(const char* path) {
  const char* name = path;
  const char* p;
  for (p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') {
      name = p + 1;
    }
  }
  return name;
}

static void CheckVersion(const char* path, const char* expected) {
  static char info[4096];
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT fixedSize = 0;
  char* text = NULL;
  UINT textSize = 0;
  char version[64];

  Check(size > 0 && size <= sizeof info, "the DLL has a version resource");
  if (size == 0 || size > sizeof info || !GetFileVersionInfoA(path, 0, size, info)) {
    return;
  }
  if (VerQueryValueA(info, "\\", (void**)&fixed, &fixedSize) && fixedSize >= sizeof *fixed) {
    snprintf(version, sizeof version, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
             LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
             LOWORD(fixed->dwFileVersionLS));
    Check(strncmp(version, expected, strlen(expected)) == 0 &&
              strcmp(version + strlen(expected), ".0") == 0,
          "FILEVERSION is the project version");
    Check(fixed->dwProductVersionMS == fixed->dwFileVersionMS &&
              fixed->dwProductVersionLS == fixed->dwFileVersionLS,
          "PRODUCTVERSION is FILEVERSION");
  } else {
    Check(0, "the version resource has fixed file info");
  }
  Check(VerQueryValueA(info, "\\StringFileInfo\\040904B0\\FileVersion", (void**)&text, &textSize) &&
            strcmp(text, expected) == 0,
        "the FileVersion string is the project version");
  Check(VerQueryValueA(info, "\\StringFileInfo\\040904B0\\ProductVersion", (void**)&text,
                       &textSize) &&
            strcmp(text, expected) == 0,
        "the ProductVersion string is the project version");
  Check(VerQueryValueA(info, "\\StringFileInfo\\040904B0\\OriginalFilename", (void**)&text,
                       &textSize) &&
            _stricmp(text, BaseName(path)) == 0,
        "OriginalFilename is the DLL's file name");
}

static void CheckRoundTrip(CodecFunction seal, CodecFunction open, const char* password) {
  char sealed[VUDOV_SEALED_BUFFER_SIZE];
  char opened[VUDOV_OPENED_BUFFER_SIZE];
  memset(sealed, 0, sizeof sealed);
  memset(opened, 0, sizeof opened);
  Check(Call(seal, "VUDOV_Encrypt", password, sealed, (int)sizeof sealed),
        "VUDOV_Encrypt succeeds");
  Check(Call(open, "VUDOV_Decrypt", sealed, opened, (int)sizeof opened), "VUDOV_Decrypt succeeds");
  Check(strcmp(opened, password) == 0, "VUDOV_Decrypt gives back the password");
}

int main(int argc, char** argv) {
  HMODULE dll;
  CodecFunction decryptByName, encryptByName, decryptByOrdinal, encryptByOrdinal;

  if (argc != 3) {
    fprintf(stderr, "usage: %s <dll> <version>\n", argv[0]);
    return 2;
  }
  dll = LoadLibraryA(argv[1]);
  if (dll == NULL) {
    fprintf(stderr, "LoadLibrary(%s) failed: error %lu\n", argv[1], GetLastError());
    return 1;
  }

  decryptByName = AsCodec(GetProcAddress(dll, "VUDOV_Decrypt"));
  encryptByName = AsCodec(GetProcAddress(dll, "VUDOV_Encrypt"));
  decryptByOrdinal = AsCodec(GetProcAddress(dll, MAKEINTRESOURCEA(1)));
  encryptByOrdinal = AsCodec(GetProcAddress(dll, MAKEINTRESOURCEA(2)));
  Check(decryptByName != NULL, "VUDOV_Decrypt resolves by name");
  Check(encryptByName != NULL, "VUDOV_Encrypt resolves by name");
  Check(decryptByOrdinal == decryptByName, "ordinal 1 is VUDOV_Decrypt");
  Check(encryptByOrdinal == encryptByName, "ordinal 2 is VUDOV_Encrypt");
  Check(decryptByName != encryptByName, "the two exports are different functions");
  Check(GetProcAddress(dll, MAKEINTRESOURCEA(3)) == NULL, "there is no ordinal 3");
  Check(GetProcAddress(dll, "DllMain") == NULL, "DllMain is not exported");

  CheckVersion(argv[1], argv[2]);

  if (decryptByName != NULL && encryptByName != NULL && decryptByOrdinal != NULL &&
      encryptByOrdinal != NULL) {
    CheckRoundTrip(encryptByOrdinal, decryptByOrdinal, "hunter2");
    CheckRoundTrip(encryptByName, decryptByName, "0123456789abcdefgh");
  }

  Check(FreeLibrary(dll) != 0, "FreeLibrary succeeds");
  if (failures == 0) {
    printf("host_test: %s passed\n", argv[1]);
  }
  return failures == 0 ? 0 : 1;
}
