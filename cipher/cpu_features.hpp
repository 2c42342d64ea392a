// SPDX-License-Identifier: Apache-2.0
// What the processor offers the library: the only place that runs CPUID or
// reads the kernel's HWCAP word. The dispatch asks once per process, when it
// chooses the cipher's path. Each field is false where the build's processor
// family has no such thing.
#ifndef RAZODARUVI_CIPHER_CPU_FEATURES_HPP_
#define RAZODARUVI_CIPHER_CPU_FEATURES_HPP_

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#elif defined(__aarch64__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace razodaruvi {

struct CpuFeatures {
  bool aesNi = false;   // x86: AESENC and the rest of AES-NI
  bool ssse3 = false;   // x86: PSHUFB and PALIGNR, which the AES-NI path uses too
  bool armAes = false;  // AArch64: AESE, AESD, AESMC and AESIMC
};

// Cpu_AskProcessor fills a CpuFeatures from the processor or the kernel.
inline CpuFeatures Cpu_AskProcessor() noexcept {
  CpuFeatures features;
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
    return features;
  }
  features.aesNi = (ecx & bit_AES) != 0;
  features.ssse3 = (ecx & bit_SSSE3) != 0;
#elif defined(__aarch64__) && defined(__linux__)
  features.armAes = (getauxval(AT_HWCAP) & HWCAP_AES) != 0;
#endif
  return features;
}

}  // namespace razodaruvi

#endif  // RAZODARUVI_CIPHER_CPU_FEATURES_HPP_
