// What the fuzz targets share: a check that stops the run, loud enough to say
// which property broke, a copy of the input as a C string, and a way to run a
// call on the table cipher.
#ifndef RAZODARUVI_FUZZ_FUZZ_CHECK_HPP_
#define RAZODARUVI_FUZZ_FUZZ_CHECK_HPP_

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "cipher/aes_internal.hpp"

namespace razodaruvi::fuzz {

// Aborts, so that libFuzzer keeps the input as a crash artifact.
inline void Require(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
  }
}

// The bytes up to the first zero, in a heap block of exactly that length plus
// the terminator, so that AddressSanitizer reports any read past it.
struct CString {
  std::unique_ptr<char[]> text;
  std::size_t length;
};

inline CString ExactCString(std::span<const std::uint8_t> bytes) {
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  const auto length = static_cast<std::size_t>(end - bytes.begin());
  CString copy{std::make_unique<char[]>(length + 1), length};
  std::copy(bytes.begin(), end, copy.text.get());
  copy.text[length] = '\0';
  return copy;
}

// OnTablePath runs |work| with the table cipher forced, gives the choice back
// to the processor, and returns what |work| returned. Where the processor has
// AES instructions, comparing with a call made outside it compares the paths.
template <typename Work>
auto OnTablePath(Work work) {
  Cipher_ForceImplementation(CipherImplementation::kTable);
  const auto result = work();
  Cipher_ForceImplementation(CipherImplementation::kAutomatic);
  return result;
}

}  // namespace razodaruvi::fuzz

#endif  // RAZODARUVI_FUZZ_FUZZ_CHECK_HPP_
