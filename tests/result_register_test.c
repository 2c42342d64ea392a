/* SPDX-License-Identifier: Apache-2.0 */
/*
 * The exports are declared to return a one-byte bool, but many hosts read the
 * result as a 4-byte integer: ctypes without restype, JNA's boolean, Perl's
 * 'int', a BOOL-typed pointer, Go's syscall. Each would read a failure as
 * success if any bit above the lowest byte were set. This probe calls both
 * exports through pointers typed as returning a 32-bit integer, with garbage
 * in the registers they do not take, on success and on every failure path,
 * and fails on any result other than the one expected, 0 or 1.
 */
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "razodaruvi.h"

static int failures = 0;
static int checks = 0;

#if defined(__i386__)
/* On x86 no argument travels in a register, so garbage goes into every
 * register a callee may change without saving: eax, ecx and edx. The stack
 * pointer is put back from ebx, so either convention's callee works. */
typedef int32_t(RAZODARUVI_CALL* WideCodec)(const char* in, char* out, int outSize);
int32_t CallWithGarbage(WideCodec f, const char* in, char* out, int outSize, uint32_t garbage);
__asm__(
    ".text\n"
#if defined(_WIN32)
    ".globl _CallWithGarbage\n"
    "_CallWithGarbage:\n"
#else
    ".globl CallWithGarbage\n"
    "CallWithGarbage:\n"
#endif
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  movl %esp, %ebx\n"
    "  pushl 20(%ebp)\n"
    "  pushl 16(%ebp)\n"
    "  pushl 12(%ebp)\n"
    "  movl 24(%ebp), %eax\n"
    "  movl %eax, %ecx\n"
    "  movl %eax, %edx\n"
    "  call *8(%ebp)\n"
    "  movl %ebx, %esp\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

static int32_t Call(const void* f, const char* in, char* out, int outSize, uint64_t garbage) {
  WideCodec wide;
  memcpy(&wide, &f, sizeof wide);
  return CallWithGarbage(wide, in, out, outSize, (uint32_t)garbage);
}
#else
/* A fourth argument the exports do not take: on x86-64 and AArch64 it puts
 * garbage in the next argument register (rcx, r9 on Windows, x3). */
typedef int32_t(RAZODARUVI_CALL* WideCodec)(const char* in, char* out, int outSize,
                                            uint64_t garbage);

static int32_t Call(const void* f, const char* in, char* out, int outSize, uint64_t garbage) {
  WideCodec wide;
  memcpy(&wide, &f, sizeof wide);
  return wide(in, out, outSize, garbage);
}
#endif

static const uint64_t kGarbage[] = {0, 0xFFFFFFFFFFFFFF00u, 0xA5A5A5A5A5A5A500u,
                                    0x0000010000000400u};

static char out[4200];

/* Expect calls f on every garbage pattern and fails unless each result is
 * exactly |expected|. */
static void Expect(const char* name, const void* f, const char* in, int outSize, int32_t expected,
                   const char* what) {
  size_t i;
  for (i = 0; i < sizeof kGarbage / sizeof kGarbage[0]; ++i) {
    const int32_t result = Call(f, in, out, outSize, kGarbage[i]);
    ++checks;
    if (result != expected) {
      ++failures;
      if (failures <= 20) {
        fprintf(stderr, "FAILED: %s (%s, outSize %d, garbage %016llx) returned 0x%08lx, not %ld\n",
                name, what, outSize, (unsigned long long)kGarbage[i],
                (unsigned long)(uint32_t)result, (long)expected);
      }
    }
  }
}

/* A body of 43 quads decodes to 129 bytes, more than any sealed text holds. */
static char tooLong[6 + 43 * 4 + 1];

int main(void) {
  const void* seal;
  const void* open;
  char sealedShort[VUDOV_SEALED_BUFFER_SIZE];
  char sealedLong[VUDOV_SEALED_BUFFER_SIZE];
  char wrongTag[VUDOV_SEALED_BUFFER_SIZE];
  int size;
  {
    bool(RAZODARUVI_CALL * encrypt)(const char*, char*, int) = VUDOV_Encrypt;
    bool(RAZODARUVI_CALL * decrypt)(const char*, char*, int) = VUDOV_Decrypt;
    memcpy(&seal, &encrypt, sizeof seal);
    memcpy(&open, &decrypt, sizeof open);
  }
  if (!VUDOV_Encrypt("hunter22", sealedShort, (int)sizeof sealedShort) ||
      !VUDOV_Encrypt("0123456789abcdefgh", sealedLong, (int)sizeof sealedLong)) {
    fprintf(stderr, "FAILED: cannot seal the probe's passwords\n");
    return 1;
  }
  memcpy(wrongTag, sealedShort, sizeof wrongTag);
  wrongTag[5] = '&';
  memcpy(tooLong, VUDOV_TAG, 6);
  memset(tooLong + 6, 'A', sizeof tooLong - 7);

  Expect("VUDOV_Encrypt", seal, NULL, 64, 0, "NULL password");
  Expect("VUDOV_Decrypt", open, NULL, 64, 0, "NULL text");
  Expect("VUDOV_Encrypt", seal, "", 64, 0, "empty password");
  Expect("VUDOV_Encrypt", seal, "0123456789abcdefghi", 64, 0, "19 bytes");
  Expect("VUDOV_Encrypt", seal, "x", INT_MIN, 0, "outSize INT_MIN");
  Expect("VUDOV_Encrypt", seal, "x", -1, 0, "outSize -1");
  Expect("VUDOV_Decrypt", open, sealedShort, -1, 0, "outSize -1");
  Expect("VUDOV_Decrypt", open, "!@#$", 64, 0, "a text shorter than the tag");
  Expect("VUDOV_Encrypt", seal, "hunter22", 4096, 1, "success");
  Expect("VUDOV_Decrypt", open, sealedShort, 4096, 1, "success");
  for (size = 0; size <= 4096; ++size) {
    Expect("VUDOV_Encrypt", seal, "hunter22", size, size > VUDOV_SEALED_SHORT, "8 bytes");
    Expect("VUDOV_Encrypt", seal, "0123456789abcdefgh", size, size > VUDOV_SEALED_LONG, "18 bytes");
    Expect("VUDOV_Encrypt", seal, "0123456789abcdefghi", size, 0, "19 bytes");
    Expect("VUDOV_Decrypt", open, sealedShort, size, size > 8, "a one-block text");
    Expect("VUDOV_Decrypt", open, sealedLong, size, size > 18, "a two-block text");
    Expect("VUDOV_Decrypt", open, wrongTag, size, 0, "a wrong tag");
    Expect("VUDOV_Decrypt", open, tooLong, size, 0, "a body too long");
    Expect("VUDOV_Decrypt", open, VUDOV_TAG, size, size > 0, "an empty body");
  }

  if (failures != 0) {
    fprintf(stderr, "result_register_test: %d of %d calls returned a wrong result\n", failures,
            checks);
    return 1;
  }
  printf("result_register_test: %d calls, each result exactly 0 or 1 as expected\n", checks);
  return 0;
}
