// A clear the optimiser cannot drop, for secrets that die with the call.
#ifndef RAZODARUVI_CODEC_WIPE_HPP_
#define RAZODARUVI_CODEC_WIPE_HPP_

#include <cstring>
#include <type_traits>

namespace razodaruvi {

// Objects up to this size are cleared with inline stores.
inline constexpr std::size_t kInlineWipeLimit = 64;

template <typename T>
requires std::is_trivially_copyable_v<T>
void SecureWipe(T& object) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  if constexpr (sizeof object <= kInlineWipeLimit) {
    std::memset(&object, 0, sizeof object);
  } else {
    // Compilers expand a large fixed-size memset into "rep stos", which takes
    // tens of cycles to start on some processors (nearly a third of a seal on
    // one we measured); the C library's memset, called through a pointer the
    // compiler cannot see through, uses vector stores.
    static void* (*const volatile clear)(void*, int, std::size_t) = std::memset;
    clear(&object, 0, sizeof object);
  }
  // The asm claims to read the memory, so the stores above are not dead.
  __asm__ __volatile__("" : : "r"(&object) : "memory");
#else
  auto* bytes = reinterpret_cast<volatile unsigned char*>(&object);
  for (std::size_t i = 0; i < sizeof object; ++i) {
    bytes[i] = 0;
  }
#endif
}

}  // namespace razodaruvi

#endif  // RAZODARUVI_CODEC_WIPE_HPP_
