// razodaruvi.hpp: the library's two functions for C++ hosts, header-only.
//
//   std::optional<std::string> sealed = razodaruvi::seal(password);
//   std::optional<std::string> password = razodaruvi::open(*sealed);
//
// Both size the buffers for the caller and clear their scratch buffers before
// returning. Nothing here adds to the library's exports: these are inline
// functions compiled into the host.
#ifndef RAZODARUVI_HPP_
#define RAZODARUVI_HPP_

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "razodaruvi.h"

namespace razodaruvi {
namespace detail {

// A clear the optimiser cannot drop.
template <std::size_t N>
inline void wipe(std::array<char, N>& bytes) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  std::memset(bytes.data(), 0, N);
  __asm__ __volatile__("" : : "r"(bytes.data()) : "memory");
#else
  volatile char* p = bytes.data();
  for (std::size_t i = 0; i < N; ++i) {
    p[i] = 0;
  }
#endif
}

// Zeroes the vector registers and the scratch general-purpose registers, which
// the C library's copies leave holding their last bytes. Where the compiler
// has no GCC-style assembly, or on other processors, it does nothing.
inline void clear_registers() noexcept {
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
  __asm__ __volatile__(
      "movi v0.16b, #0\n\tmovi v1.16b, #0\n\tmovi v2.16b, #0\n\tmovi v3.16b, #0\n\t"
      "movi v4.16b, #0\n\tmovi v5.16b, #0\n\tmovi v6.16b, #0\n\tmovi v7.16b, #0\n\t"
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
      : "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v16", "v17", "v18", "v19", "v20", "v21",
        "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31", "x1", "x2", "x3",
        "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14", "x15", "x16", "x17",
        "memory");
#endif
}

}  // namespace detail

// The sealed text of |password|, or nothing when it cannot be sealed: it is
// empty, longer than VUDOV_PASSWORD_MAX bytes, or holds a zero byte (the C
// function would see a shorter password).
inline std::optional<std::string> seal(std::string_view password) {
  // Every return returns the one result, so it is built where the caller
  // receives it: no moved-from copy is left behind.
  std::optional<std::string> result;
  if (password.empty() || password.size() > VUDOV_PASSWORD_MAX ||
      password.find('\0') != std::string_view::npos) {
    return result;
  }
  std::array<char, VUDOV_PASSWORD_MAX + 1> input{};
  std::array<char, VUDOV_SEALED_BUFFER_SIZE> out{};
  std::memcpy(input.data(), password.data(), password.size());
  const bool ok = VUDOV_Encrypt(input.data(), out.data(), static_cast<int>(out.size()));
  detail::wipe(input);
  if (ok) {
    result.emplace(out.data());
  }
  detail::wipe(out);
  return result;
}

// What |sealed| opens to, or nothing when the library refuses it (no tag, a
// body too long for any sealed text) or it holds a zero byte.
//
// As with VUDOV_Decrypt, opening is tolerant and does not prove that the text
// was sealed under this library's seed; compare seal(*result) with |sealed|
// when that matters.
inline std::optional<std::string> open(std::string_view sealed) {
  // As in seal(): every return returns the one result.
  std::optional<std::string> result;
  // A plain loop: GCC 12 warns about the memchr that find() inlines here.
  for (const char c : sealed) {
    if (c == '\0') {
      return result;
    }
  }
  const std::string input{sealed};
  std::array<char, VUDOV_OPENED_BUFFER_SIZE> out{};
  if (VUDOV_Decrypt(input.c_str(), out.data(), static_cast<int>(out.size()))) {
    result.emplace(out.data());
  }
  detail::wipe(out);
  detail::clear_registers();
  return result;
}

}  // namespace razodaruvi

#endif  // RAZODARUVI_HPP_
