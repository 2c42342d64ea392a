// The one switch from a context's round count to the templates on it that
// each hardware path (aes_x86.cpp, aes_arm64.cpp) writes its functions with.
#ifndef RAZODARUVI_CIPHER_AES_ROUNDS_HPP_
#define RAZODARUVI_CIPHER_AES_ROUNDS_HPP_

#include <cstddef>
#include <cstdint>
#include <utility>

namespace razodaruvi {

// WithRounds calls Op<R>::Run(args...) for R the round count |rounds|: 12,
// 14, and 10 for anything else (a 128-bit key). It carries no processor
// target of its own and is inlined into the path's function, which then
// inlines the Run its file compiled for its instructions: no path's
// instruction is ever outside that path's functions.
template <template <std::size_t> class Op, typename... Args>
[[gnu::always_inline]] inline void WithRounds(std::int32_t rounds, Args&&... args) noexcept {
  switch (rounds) {
    case 12:
      return Op<12>::Run(std::forward<Args>(args)...);
    case 14:
      return Op<14>::Run(std::forward<Args>(args)...);
    default:
      return Op<10>::Run(std::forward<Args>(args)...);
  }
}

}  // namespace razodaruvi

#endif  // RAZODARUVI_CIPHER_AES_ROUNDS_HPP_
