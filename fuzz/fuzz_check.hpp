// SPDX-License-Identifier: Apache-2.0
// What the fuzz targets share: a check that stops the run, loud enough to say
// which property broke, and a copy of the input as a C string.
#ifndef RAZODARUVI_FUZZ_FUZZ_CHECK_HPP_
#define RAZODARUVI_FUZZ_FUZZ_CHECK_HPP_

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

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

}  // namespace razodaruvi::fuzz

#endif  // RAZODARUVI_FUZZ_FUZZ_CHECK_HPP_
