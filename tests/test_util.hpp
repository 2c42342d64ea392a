// SPDX-License-Identifier: Apache-2.0
// Small helpers shared by the tests: hex, the Base64 alphabet, and the NIST
// CAVP response files.
#ifndef RAZODARUVI_TESTS_TEST_UTIL_HPP_
#define RAZODARUVI_TESTS_TEST_UTIL_HPP_

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace razodaruvi::test {

using Bytes = std::vector<std::uint8_t>;

// The standard Base64 alphabet. The tests keep their own copy, so that a fault
// in the library's cannot hide from them.
inline constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline Bytes FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) {
    throw std::invalid_argument("odd hex length");
  }
  const auto nibble = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9')
      return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
      return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
      return static_cast<std::uint8_t>(c - 'A' + 10);
    throw std::invalid_argument("bad hex digit");
  };
  Bytes out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return out;
}

inline std::string ToHex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// One record of a CAVP AES response file (KAT or MMT, ECB or CBC).
struct CavpRecord {
  std::string where;  // file, section and COUNT, for failure messages
  bool encrypt = true;
  Bytes key;
  Bytes iv;  // empty for ECB
  Bytes plaintext;
  Bytes ciphertext;
};

// Reads the records of |path|. Lines are "NAME = hex" under "[ENCRYPT]" or
// "[DECRYPT]"; a record ends at its CIPHERTEXT or PLAINTEXT, whichever comes
// second. CRLF line endings are accepted.
inline std::vector<CavpRecord> LoadCavpFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot open " + path);
  }
  std::vector<CavpRecord> records;
  CavpRecord current;
  bool encrypt = true;
  bool havePlain = false;
  bool haveCipher = false;
  std::string count;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line == "[ENCRYPT]" || line == "[DECRYPT]") {
      encrypt = line == "[ENCRYPT]";
      continue;
    }
    const auto eq = line.find(" = ");
    if (line.empty() || line[0] == '#' || eq == std::string::npos) {
      continue;
    }
    const std::string name = line.substr(0, eq);
    const std::string value = line.substr(eq + 3);
    if (name == "COUNT") {
      current = CavpRecord{};
      havePlain = haveCipher = false;
      count = value;
    } else if (name == "KEY") {
      current.key = FromHex(value);
    } else if (name == "IV") {
      current.iv = FromHex(value);
    } else if (name == "PLAINTEXT") {
      current.plaintext = FromHex(value);
      havePlain = true;
    } else if (name == "CIPHERTEXT") {
      current.ciphertext = FromHex(value);
      haveCipher = true;
    }
    if (havePlain && haveCipher) {
      current.encrypt = encrypt;
      current.where = path.substr(path.find_last_of('/') + 1) +
                      (encrypt ? " [ENCRYPT]" : " [DECRYPT]") + " COUNT " + count;
      records.push_back(current);
      havePlain = haveCipher = false;
    }
  }
  return records;
}

}  // namespace razodaruvi::test

#endif  // RAZODARUVI_TESTS_TEST_UTIL_HPP_
