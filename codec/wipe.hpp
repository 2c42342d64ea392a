// Clears for secrets that die with the call: memory the optimiser cannot
// skip, and the registers the call's copies went through.
#ifndef RAZODARUVI_CODEC_WIPE_HPP_
#define RAZODARUVI_CODEC_WIPE_HPP_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

namespace razodaruvi {

// SecureWipeBytes zeroes |size| bytes at |bytes|, with stores the optimiser
// keeps although nothing reads them again.
inline void SecureWipeBytes(void* bytes, std::size_t size) noexcept {
#if defined(__GLIBC__)
  // The C library's own clear: it is never optimised away, and it is the fast
  // memset underneath.
  explicit_bzero(bytes, size);
#elif defined(__GNUC__) || defined(__clang__)
  std::memset(bytes, 0, size);
  // The asm claims to read the memory, so the stores above are not dead.
  __asm__ __volatile__("" : : "r"(bytes) : "memory");
#else
  auto* p = static_cast<volatile unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) {
    p[i] = 0;
  }
#endif
}

// Zeroes |Size| bytes at |bytes| in 16-byte pieces, written out one by one
// (a loop would be turned back into a call), and the rest in one piece.
#if defined(__GNUC__) || defined(__clang__)
template <std::size_t Size, std::size_t... I>
[[gnu::always_inline]] inline void ZeroPieces(unsigned char* bytes,
                                              std::index_sequence<I...> /*unused*/) noexcept {
  (std::memset(bytes + 16 * I, 0, 16), ...);
  std::memset(bytes + 16 * sizeof...(I), 0, Size % 16);
}
#endif

// SecureWipe zeroes all of |object| as SecureWipeBytes does.
template <typename T>
requires std::is_trivially_copyable_v<T>
void SecureWipe(T& object) noexcept {
  SecureWipeBytes(&object, sizeof object);
}

// SecureWipe zeroes the bytes of |bytes| as SecureWipeBytes does.
template <typename T, std::size_t N>
requires std::is_trivially_copyable_v<T>
[[gnu::always_inline]] inline void SecureWipe(std::span<T, N> bytes) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  if constexpr (N != std::dynamic_extent) {
    // A size known here becomes a few inline vector stores, where a call, or
    // a string instruction, would cost more than the clear itself.
    ZeroPieces<N * sizeof(T)>(reinterpret_cast<unsigned char*>(bytes.data()),
                              std::make_index_sequence<N * sizeof(T) / 16>{});
    // The asm claims to read the memory, so the stores above are not dead.
    __asm__ __volatile__("" : : "r"(bytes.data()) : "memory");
    return;
  }
#endif
  SecureWipeBytes(bytes.data(), bytes.size_bytes());
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// WideStoresAvailable tells, from a check made once, whether the processor
// has AVX and the system saves its registers, so that SecureWipeTwo176 may
// use 32-byte stores.
inline bool WideStoresAvailable() noexcept {
  static const bool available = [] {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0 ||
        (ecx & bit_AVX) == 0) {
      return false;
    }
    unsigned low = 0;
    unsigned high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 0x6U) == 0x6U;  // the XMM and YMM state
  }();
  return available;
}
#endif

// SecureWipeTwo176 zeroes 176 bytes at |first| and 176 at |second| (the round
// keys of a 128-bit key in both schedules), as SecureWipe does. Where AVX can
// run it uses 32-byte stores, half as many: a seal writes both schedules and
// clears them within a few hundred instructions, and on a core shared with a
// busy neighbour (a virtual machine's) the narrower clear measured about 4%
// slower. The wide stores are written in the asm itself, which needs no AVX
// build flag, and in place, which a call to a function built for AVX is not.
inline void SecureWipeTwo176(std::span<std::uint32_t, 44> first,
                             std::span<std::uint32_t, 44> second) noexcept {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (WideStoresAvailable()) {
    __asm__ __volatile__(
        "vpxor %%xmm0, %%xmm0, %%xmm0\n\t"
        "vmovdqu %%ymm0, (%0)\n\tvmovdqu %%ymm0, 32(%0)\n\tvmovdqu %%ymm0, 64(%0)\n\t"
        "vmovdqu %%ymm0, 96(%0)\n\tvmovdqu %%ymm0, 128(%0)\n\tvmovdqu %%xmm0, 160(%0)\n\t"
        "vmovdqu %%ymm0, (%1)\n\tvmovdqu %%ymm0, 32(%1)\n\tvmovdqu %%ymm0, 64(%1)\n\t"
        "vmovdqu %%ymm0, 96(%1)\n\tvmovdqu %%ymm0, 128(%1)\n\tvmovdqu %%xmm0, 160(%1)\n\t"
        "vzeroupper"
        :
        : "r"(first.data()), "r"(second.data())
        : "xmm0", "memory");
    return;
  }
#endif
  SecureWipe(first);
  SecureWipe(second);
}

// ClearScratchRegisters zeroes the vector registers and the general-purpose
// registers that a function may leave changed (all but the return value's and
// those the caller expects kept), so that the copies a call made through them,
// its own or the C library's, end with it. Called last, just before a return.
// Elsewhere than on x86-64 and AArch64 with GCC or Clang it does nothing.
//
// On x86-64 the library's code is SSE only, but for SecureWipeTwo176, which
// holds only zeros in ymm0, and the C library's AVX2 routines end with
// vzeroupper, so xmm0-xmm15 are the registers that can hold a copy.
inline void ClearScratchRegisters() noexcept {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __asm__ __volatile__(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
      "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
      "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
      "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
      "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
      "pxor %%xmm15, %%xmm15\n\t"
      "xor %%ecx, %%ecx\n\txor %%edx, %%edx\n\txor %%esi, %%esi\n\txor %%edi, %%edi\n\t"
      "xor %%r8d, %%r8d\n\txor %%r9d, %%r9d\n\txor %%r10d, %%r10d\n\txor %%r11d, %%r11d"
      :
      :
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
        "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10",
        "r11", "cc", "memory");
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
  // v8-v15 are listed too: the compiler saves and restores the low halves the
  // caller owns, and their upper halves end zeroed.
  __asm__ __volatile__(
      "movi v0.16b, #0\n\tmovi v1.16b, #0\n\tmovi v2.16b, #0\n\tmovi v3.16b, #0\n\t"
      "movi v4.16b, #0\n\tmovi v5.16b, #0\n\tmovi v6.16b, #0\n\tmovi v7.16b, #0\n\t"
      "movi v8.16b, #0\n\tmovi v9.16b, #0\n\tmovi v10.16b, #0\n\tmovi v11.16b, #0\n\t"
      "movi v12.16b, #0\n\tmovi v13.16b, #0\n\tmovi v14.16b, #0\n\tmovi v15.16b, #0\n\t"
      "movi v16.16b, #0\n\tmovi v17.16b, #0\n\tmovi v18.16b, #0\n\tmovi v19.16b, #0\n\t"
      "movi v20.16b, #0\n\tmovi v21.16b, #0\n\tmovi v22.16b, #0\n\tmovi v23.16b, #0\n\t"
      "movi v24.16b, #0\n\tmovi v25.16b, #0\n\tmovi v26.16b, #0\n\tmovi v27.16b, #0\n\t"
      "movi v28.16b, #0\n\tmovi v29.16b, #0\n\tmovi v30.16b, #0\n\tmovi v31.16b, #0\n\t"
      "mov x1, xzr\n\tmov x2, xzr\n\tmov x3, xzr\n\tmov x4, xzr\n\tmov x5, xzr\n\t"
      "mov x6, xzr\n\tmov x7, xzr\n\tmov x8, xzr\n\tmov x9, xzr\n\tmov x10, xzr\n\t"
      "mov x11, xzr\n\tmov x12, xzr\n\tmov x13, xzr\n\tmov x14, xzr\n\tmov x15, xzr\n\t"
      "mov x16, xzr\n\tmov x17, xzr"
      :
      :
      : "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12", "v13",
        "v14", "v15", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26",
        "v27", "v28", "v29", "v30", "v31", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9",
        "x10", "x11", "x12", "x13", "x14", "x15", "x16", "x17", "memory");
#endif
}

}  // namespace razodaruvi

#endif  // RAZODARUVI_CODEC_WIPE_HPP_
