// A clear the optimiser cannot drop, for secrets that die with the call.
#ifndef RAZODARUVI_CODEC_WIPE_HPP_
#define RAZODARUVI_CODEC_WIPE_HPP_

#include <cstring>
#include <type_traits>

namespace razodaruvi {

template <typename T>
requires std::is_trivially_copyable_v<T>
void SecureWipe(T& object) noexcept {
#if defined(__GLIBC__)
  // The C library's own clear: it is never optimised away, and it is the fast
  // memset underneath.
  explicit_bzero(&object, sizeof object);
#elif defined(__GNUC__) || defined(__clang__)
  std::memset(&object, 0, sizeof object);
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
