// Sealed texts for the tests' fixed seed (tests/data/key-seed.txt), computed
// with the openssl command-line tool by tests/data/make_sealed_kat.sh rather
// than by this library. Each row is a line of that script's output, as is
// each line of tests/data/sealed_kat.txt, the same table for hosts in other
// languages; tests/data/check_sealed_kat.sh fails when they part.
#ifndef RAZODARUVI_TESTS_SEALED_KAT_HPP_
#define RAZODARUVI_TESTS_SEALED_KAT_HPP_

#include <string>

#include "tests/test_util.hpp"

namespace razodaruvi::test {

struct SealedKat {
  const char* passwordHex;
  const char* sealed;

  // Password returns the password's bytes.
  std::string Password() const {
    const Bytes bytes = FromHex(passwordHex);
    return {bytes.begin(), bytes.end()};
  }
};

inline constexpr SealedKat kSealedKat[] = {
    {"61", "!@#$%^jysNlBpRUY+UrIuM3otDJw=="},
    {"68756e74657232", "!@#$%^3yrYESFr3UjVOjXIVdsE9g=="},
    {"30313233343536373839616263646566", "!@#$%^8D0VcMRq6OAz1fY6AXjnpQ=="},
    {"3031323334353637383961626364656667", "!@#$%^8D0VcMRq6OAz1fY6AXjnpQc+io49BleEgmDWP/M5myE="},
    {"303132333435363738396162636465666768", "!@#$%^8D0VcMRq6OAz1fY6AXjnpbRu2V0yJwUkDvC00eIFZWQ="},
    {"c3a9c3a9c3a9c3a9c3a9c3a9c3a9c3a9c3a9", "!@#$%^8rW2VTkXhhEnH05PFop7ndARW4X8MU0tkbDYlOmEpK8="},
    {"e5af86e7a081", "!@#$%^O2hslpltZX2UBwqTGE0NuA=="},
    {"7061737377307264", "!@#$%^2y5MlFXx25F7Pzgv7VX6og=="},
};

}  // namespace razodaruvi::test

#endif  // RAZODARUVI_TESTS_SEALED_KAT_HPP_
