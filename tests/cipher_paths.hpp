// SPDX-License-Identifier: Apache-2.0
// The fixtures of the cipher suite. Each test of CipherPathTest runs once on
// each way of calling the cipher: the table path's and the hardware path's
// functions (aes_paths.hpp) directly, and the module's entry points (aes.hpp),
// which take the path this process takes. The hardware path's cases are
// skipped, and reported so, where the build or the processor lacks it.
// BothPathsTest compares the two paths and needs both.
#ifndef RAZODARUVI_TESTS_CIPHER_PATHS_HPP_
#define RAZODARUVI_TESTS_CIPHER_PATHS_HPP_

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "cipher/aes.hpp"
#include "tests/cipher_ways.hpp"
#include "tests/test_util.hpp"

namespace razodaruvi::test {

inline constexpr const char* kNoAesInstructions =
    "this build or this processor has no AES instructions the library can use";

// Readable test messages.
inline void PrintTo(const Cipher* cipher, std::ostream* os) {
  *os << cipher->name;
}

// The ways a suite of CipherPathTest is instantiated with, and their names.
inline auto AllPaths() {
  return ::testing::Values(&kTablePath, &kHardwarePath, &kEntryPoints);
}
inline std::string PathParamName(const ::testing::TestParamInfo<const Cipher*>& info) {
  return info.param->name;
}

class CipherPathTest : public ::testing::TestWithParam<const Cipher*> {
 protected:
  void SetUp() override {
    if (!GetParam()->runs) {
      GTEST_SKIP() << kNoAesInstructions;
    }
  }
  static const Cipher& Path() { return *GetParam(); }
};

class BothPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kHardwarePath.runs) {
      GTEST_SKIP() << kNoAesInstructions;
    }
  }
};

using Block = std::array<std::uint8_t, 16>;

// The key size of a key of |keyBytes| bytes; a failure for any other length.
inline KeyBits BitsFor(std::size_t keyBytes) {
  switch (keyBytes) {
    case 16:
      return KeyBits::k128;
    case 24:
      return KeyBits::k192;
    case 32:
      return KeyBits::k256;
  }
  ADD_FAILURE() << "key of " << keyBytes << " bytes";
  return KeyBits::k128;
}

inline CipherContext ContextFor(const Cipher& cipher, const Bytes& key) {
  CipherContext context;
  cipher.setKey(context, key, BitsFor(key.size()));
  return context;
}

// The 16 bytes of |bytes| from |at| on.
inline Block BlockOf(const Bytes& bytes, std::size_t at = 0) {
  Block block{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 16, block.begin());
  return block;
}

inline Bytes RandomBytes(std::mt19937_64& rng, std::size_t n) {
  Bytes out(n);
  for (auto& b : out) {
    b = static_cast<std::uint8_t>(rng());
  }
  return out;
}

}  // namespace razodaruvi::test

#endif  // RAZODARUVI_TESTS_CIPHER_PATHS_HPP_
