// SPDX-License-Identifier: Apache-2.0
// The known sealed texts of the tests' fixed seed (tests/data/key-seed.txt):
// the rows of tests/data/sealed_kat.txt, which tests/data/sealed_reference.py
// computes with the openssl command-line tool rather than this library, and
// which the hosts in other languages read too. Read once, when the test
// program starts.
#ifndef RAZODARUVI_TESTS_SEALED_KAT_HPP_
#define RAZODARUVI_TESTS_SEALED_KAT_HPP_

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/test_util.hpp"

namespace razodaruvi::test {

struct SealedKat {
  std::string passwordHex;
  std::string sealed;

  // Password returns the password's bytes.
  std::string Password() const {
    const Bytes bytes = FromHex(passwordHex);
    return {bytes.begin(), bytes.end()};
  }
};

// The rows of the table; throws std::runtime_error when it cannot be read.
inline std::vector<SealedKat> ReadSealedKat() {
  const std::string path = RAZODARUVI_TEST_DATA_DIR "/sealed_kat.txt";
  std::ifstream file(path);
  std::vector<SealedKat> rows;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::istringstream fields(line);
    SealedKat row;
    if (!(fields >> row.passwordHex >> row.sealed)) {
      throw std::runtime_error(path + ": a row without a password and a sealed text: " + line);
    }
    rows.push_back(row);
  }
  if (rows.empty()) {
    throw std::runtime_error("cannot read the known sealed texts from " + path);
  }
  return rows;
}

inline const std::vector<SealedKat> kSealedKat = ReadSealedKat();

}  // namespace razodaruvi::test

#endif  // RAZODARUVI_TESTS_SEALED_KAT_HPP_
