// Reader for the NIST CAVP AES response files in tests/data/cavp: sections
// [ENCRYPT] and [DECRYPT], records of "NAME = hex" lines separated by blank
// lines. Test-only; throws on a file it cannot read.
#ifndef RAZODARUVI_TESTS_CAVP_RSP_HPP_
#define RAZODARUVI_TESTS_CAVP_RSP_HPP_

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace razodaruvi::test {

using Bytes = std::vector<std::uint8_t>;

struct CavpCase {
  std::string count;  // the record's COUNT, for messages
  bool encrypt = true;
  Bytes key;
  Bytes iv;  // empty in the ECB files
  Bytes plaintext;
  Bytes ciphertext;
};

inline Bytes ParseHex(std::string_view hex) {
  const auto nibble = [hex](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') {
      return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
      return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
      return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    throw std::runtime_error("not hex: " + std::string(hex));
  };
  if (hex.size() % 2 != 0) {
    throw std::runtime_error("odd hex length: " + std::string(hex));
  }
  Bytes out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return out;
}

// Every record of |path|, in file order. A record counts once it has a key,
// a plaintext and a ciphertext.
inline std::vector<CavpCase> ReadCavpFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) {
    throw std::runtime_error("cannot open " + path);
  }
  std::vector<CavpCase> cases;
  CavpCase current;
  bool encrypt = true;
  const auto finish = [&] {
    if (!current.key.empty() && !current.plaintext.empty() && !current.ciphertext.empty()) {
      current.encrypt = encrypt;
      cases.push_back(current);
    }
    current = CavpCase{};
  };
  std::string line;
  while (std::getline(file, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
      line.pop_back();
    }
    if (line.empty()) {
      finish();
      continue;
    }
    if (line[0] == '#') {
      continue;
    }
    if (line == "[ENCRYPT]" || line == "[DECRYPT]") {
      finish();
      encrypt = line == "[ENCRYPT]";
      continue;
    }
    const std::size_t eq = line.find(" = ");
    if (eq == std::string::npos) {
      throw std::runtime_error(path + ": unexpected line: " + line);
    }
    const std::string name = line.substr(0, eq);
    const std::string value = line.substr(eq + 3);
    if (name == "COUNT") {
      current.count = value;
    } else if (name == "KEY") {
      current.key = ParseHex(value);
    } else if (name == "IV") {
      current.iv = ParseHex(value);
    } else if (name == "PLAINTEXT") {
      current.plaintext = ParseHex(value);
    } else if (name == "CIPHERTEXT") {
      current.ciphertext = ParseHex(value);
    } else {
      throw std::runtime_error(path + ": unknown field " + name);
    }
  }
  finish();
  return cases;
}

}  // namespace razodaruvi::test

#endif  // RAZODARUVI_TESTS_CAVP_RSP_HPP_
