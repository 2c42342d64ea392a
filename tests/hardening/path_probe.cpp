// SPDX-License-Identifier: Apache-2.0
// Seals and opens a password through the library, then prints whether the
// build has the hardware path ("built" or "not-built") and what the processor
// says of the AES instructions that path uses ("aes" or "no-aes"), read here
// independently of the library: on x86 the compiler's reading of CPUID, on
// AArch64 the kernel's HWCAP word. path_taken_test.sh runs it on an emulated
// processor and compares that with the instructions the library ran. Exit
// status 0 when the round trip gave the password back.
#include <cstdio>
#include <cstring>

#if defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

#include "cipher/aes_paths.hpp"
#include "razodaruvi.h"

namespace {

bool ProcessorHasAes() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("aes") && __builtin_cpu_supports("ssse3");
#elif defined(__aarch64__)
  return (getauxval(AT_HWCAP) & HWCAP_AES) != 0;
#else
  return false;
#endif
}

}  // namespace

int main() {
  const char* password = "path probe 0123456";
  char sealed[VUDOV_SEALED_BUFFER_SIZE];
  char opened[VUDOV_OPENED_BUFFER_SIZE];
  if (!VUDOV_Encrypt(password, sealed, sizeof sealed) ||
      !VUDOV_Decrypt(sealed, opened, sizeof opened) || std::strcmp(opened, password) != 0) {
    std::fprintf(stderr, "path_probe: the round trip failed\n");
    return 1;
  }
  std::printf("%s %s\n", razodaruvi::kHardwareBuilt ? "built" : "not-built",
              ProcessorHasAes() ? "aes" : "no-aes");
  return 0;
}
