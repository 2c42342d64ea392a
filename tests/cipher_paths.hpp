// The fixtures of the cipher suite. Each test of CipherPathTest runs once on
// every path this machine has, forced through the cipher's test hooks: the
// lookup tables always, the processor's AES instructions where it has them
// (skipped, and reported so, where it has not). BothPathsTest compares the
// two paths and needs both.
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
#include "cipher/aes_internal.hpp"
#include "tests/test_util.hpp"

namespace razodaruvi {

// Readable test names and messages.
inline void PrintTo(CipherImplementation implementation, std::ostream* os) {
  *os << (implementation == CipherImplementation::kHardware ? "hardware"
          : implementation == CipherImplementation::kTable  ? "table"
                                                            : "automatic");
}

namespace test {

inline constexpr const char* kNoAesNi =
    "this processor has no AES instructions the library can use";

inline std::string PathName(CipherImplementation implementation) {
  return implementation == CipherImplementation::kHardware ? "Hardware" : "Table";
}

// The paths a suite of CipherPathTest is instantiated with, and their names.
inline auto AllPaths() {
  return ::testing::Values(CipherImplementation::kTable, CipherImplementation::kHardware);
}
inline std::string PathParamName(const ::testing::TestParamInfo<CipherImplementation>& info) {
  return PathName(info.param);
}

class CipherPathTest : public ::testing::TestWithParam<CipherImplementation> {
 protected:
  void SetUp() override {
    if (GetParam() == CipherImplementation::kHardware && !Cipher_HardwareAvailable()) {
      GTEST_SKIP() << kNoAesNi;
    }
    ASSERT_TRUE(Cipher_ForceImplementation(GetParam()));
    ASSERT_EQ(Cipher_ActiveImplementation(), GetParam());
  }
  void TearDown() override { Cipher_ForceImplementation(CipherImplementation::kAutomatic); }
};

class BothPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Cipher_HardwareAvailable()) {
      GTEST_SKIP() << kNoAesNi;
    }
  }
  void TearDown() override { Cipher_ForceImplementation(CipherImplementation::kAutomatic); }

  static void Use(CipherImplementation implementation) {
    ASSERT_TRUE(Cipher_ForceImplementation(implementation));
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

inline CipherContext ContextFor(const Bytes& key) {
  CipherContext context;
  Cipher_SetKey(context, key, BitsFor(key.size()));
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

}  // namespace test
}  // namespace razodaruvi

#endif  // RAZODARUVI_TESTS_CIPHER_PATHS_HPP_
