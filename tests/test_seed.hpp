// SPDX-License-Identifier: Apache-2.0
// The key bytes of the tests' fixed seed (tests/data/key-seed.txt), for tests
// that link the codec.
#ifndef RAZODARUVI_TESTS_TEST_SEED_HPP_
#define RAZODARUVI_TESTS_TEST_SEED_HPP_

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

#include "codec/codec.hpp"

namespace razodaruvi::test {

// TestSeed reads the 16 characters of the tests' fixed seed. Throws
// std::runtime_error when the file does not hold them.
inline std::array<std::uint8_t, 16> TestSeed() {
  std::ifstream file(RAZODARUVI_TEST_DATA_DIR "/key-seed.txt");
  std::string seed;
  if (!std::getline(file, seed) || seed.size() < 16) {
    throw std::runtime_error("cannot read the 16 characters of the test seed");
  }
  std::array<std::uint8_t, 16> out{};
  std::copy_n(seed.begin(), 16, out.begin());
  return out;
}

// TestKeyBytes returns the 16 key bytes the codec's PWD_MakeKey makes from
// the tests' seed, so that no test writes the mapping again.
inline std::array<std::uint8_t, 16> TestKeyBytes() {
  const std::array<std::uint8_t, 16> seed = TestSeed();
  std::array<std::uint8_t, 17> copy{};
  std::copy(seed.begin(), seed.end(), copy.begin());
  std::array<std::uint8_t, 17> key{};
  PWD_MakeKey(copy, key);
  std::array<std::uint8_t, 16> out{};
  std::copy_n(key.begin(), 16, out.begin());
  return out;
}

}  // namespace razodaruvi::test

#endif  // RAZODARUVI_TESTS_TEST_SEED_HPP_
