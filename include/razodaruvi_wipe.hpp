// razodaruvi_wipe.hpp: the clears of the library, its tool and razodaruvi.hpp.
// Nothing here is part of the interface; it may change with any version.
#ifndef RAZODARUVI_WIPE_HPP_
#define RAZODARUVI_WIPE_HPP_

#include <cstddef>
#include <cstring>

namespace razodaruvi::detail {

#if defined(__GNUC__) || defined(__clang__)
// Zeroes |size| bytes at |bytes| with stores the optimiser keeps although
// nothing reads them again.
[[gnu::always_inline]] inline void wipe(void* bytes, std::size_t size) noexcept {
  auto* p = static_cast<unsigned char*>(bytes);
  if (__builtin_constant_p(size)) {
    // A row of 16-byte stores, kept apart by the asm so that the compiler
    // does not merge them into a call or a string instruction (bench/README.md
    // has what each costs).
#pragma GCC unroll 16
    for (std::size_t at = 0; at < size; at += 16) {
      std::memset(p + at, 0, size - at < 16 ? size - at : 16);
      __asm__ __volatile__("" : : "r"(p) : "memory");
    }
  } else if (size != 0) {  // an empty buffer may have no address
    std::memset(p, 0, size);
  }
  // The asm claims to read the memory, so the stores above are not dead.
  __asm__ __volatile__("" : : "r"(p) : "memory");
}
#else
inline void wipe(void* bytes, std::size_t size) noexcept {
  auto* p = static_cast<volatile unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) {
    p[i] = 0;
  }
}
#endif

#if defined(__GNUC__) || defined(__clang__)
// Zeroes |Bytes| of dead stack. Called right after functions whose frames held
// secrets, from the depth they were called from, its own frame lies over
// theirs and is cleared, whatever the compiler kept there. In rows of 256
// bytes, a size wipe writes as plain stores.
template <std::size_t Bytes>
[[gnu::noinline]] void wipe_dead_frames() noexcept {
  constexpr std::size_t row = 256;
  static_assert(Bytes % row == 0, "whole rows");
  unsigned char frames[Bytes];
  for (std::size_t at = 0; at < Bytes; at += row) {
    wipe(frames + at, row);
  }
}
#endif

#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
// xmm0-xmm7, in a function of its own: the 32-bit build's baseline has no
// SSE, and only code built for it may name the registers.
[[gnu::target("sse2"), gnu::noinline]] inline void clear_xmm_registers() noexcept {
  __asm__ __volatile__(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
      "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
      "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7"
      :
      :
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "memory");
}
#endif

// Zeroes xmm0-xmm15 (x86-64), xmm0-xmm7 (32-bit x86, where the processor
// has SSE2) or v0-v31 (AArch64), so that no copy made through them outlives
// the call. What the caller keeps in them (the low halves of v8-v15;
// xmm6-xmm15 on Windows) the compiler saves and restores around this.
// Elsewhere, or without GCC-style assembly, it does nothing.
inline void clear_vector_registers() noexcept {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // The library's code is SSE only, and the C library copies anything as
  // short as a password through xmm0-xmm15 or general-purpose registers.
  __asm__ __volatile__(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
      "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
      "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
      "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
      "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
      "pxor %%xmm15, %%xmm15"
      :
      :
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
        "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory");
#elif defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
  // The C library copies through xmm0-xmm7 where the processor has them; one
  // without SSE2 has no such copies, and would fault on the clear.
  if (__builtin_cpu_supports("sse2")) {
    clear_xmm_registers();
  }
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
  // v8-v15 too: a callee keeps only their low halves, restored here; the upper halves end zeroed.
  __asm__ __volatile__(
      "movi v0.16b, #0\n\tmovi v1.16b, #0\n\tmovi v2.16b, #0\n\tmovi v3.16b, #0\n\t"
      "movi v4.16b, #0\n\tmovi v5.16b, #0\n\tmovi v6.16b, #0\n\tmovi v7.16b, #0\n\t"
      "movi v8.16b, #0\n\tmovi v9.16b, #0\n\tmovi v10.16b, #0\n\tmovi v11.16b, #0\n\t"
      "movi v12.16b, #0\n\tmovi v13.16b, #0\n\tmovi v14.16b, #0\n\tmovi v15.16b, #0\n\t"
      "movi v16.16b, #0\n\tmovi v17.16b, #0\n\tmovi v18.16b, #0\n\tmovi v19.16b, #0\n\t"
      "movi v20.16b, #0\n\tmovi v21.16b, #0\n\tmovi v22.16b, #0\n\tmovi v23.16b, #0\n\t"
      "movi v24.16b, #0\n\tmovi v25.16b, #0\n\tmovi v26.16b, #0\n\tmovi v27.16b, #0\n\t"
      "movi v28.16b, #0\n\tmovi v29.16b, #0\n\tmovi v30.16b, #0\n\tmovi v31.16b, #0"
      :
      :
      : "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12", "v13",
        "v14", "v15", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26",
        "v27", "v28", "v29", "v30", "v31", "memory");
#endif
}

// Zeroes the vector registers as above and the general-purpose registers a
// call may leave changed, except the return value's, so that the copies a
// call made through them, its own or the C library's, end with it. Called
// last, just before a return.
inline void clear_registers() noexcept {
  clear_vector_registers();
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __asm__ __volatile__(
      "xor %%ecx, %%ecx\n\txor %%edx, %%edx\n\txor %%esi, %%esi\n\txor %%edi, %%edi\n\t"
      "xor %%r8d, %%r8d\n\txor %%r9d, %%r9d\n\txor %%r10d, %%r10d\n\txor %%r11d, %%r11d"
      :
      :
      : "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "cc", "memory");
#elif defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
  __asm__ __volatile__("xor %%ecx, %%ecx\n\txor %%edx, %%edx" : : : "ecx", "edx", "cc", "memory");
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
  __asm__ __volatile__(
      "mov x1, xzr\n\tmov x2, xzr\n\tmov x3, xzr\n\tmov x4, xzr\n\tmov x5, xzr\n\t"
      "mov x6, xzr\n\tmov x7, xzr\n\tmov x8, xzr\n\tmov x9, xzr\n\tmov x10, xzr\n\t"
      "mov x11, xzr\n\tmov x12, xzr\n\tmov x13, xzr\n\tmov x14, xzr\n\tmov x15, xzr\n\t"
      "mov x16, xzr\n\tmov x17, xzr"
      :
      :
      : "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14",
        "x15", "x16", "x17", "memory");
#endif
}

}  // namespace razodaruvi::detail

#endif  // RAZODARUVI_WIPE_HPP_
