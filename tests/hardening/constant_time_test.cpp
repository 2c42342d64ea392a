// Constant time, checked by valgrind's memcheck. This copy of the codec marks
// the seed, the key bytes and the password as undefined the moment it holds
// them, and marks as defined only what the call hands back (the ciphertext
// before Base64, the opened text). Memcheck then reports every branch and
// every memory address computed from a secret.
//
// On the hardware path seal and open must give no report at all. The table
// path indexes its lookup tables with key and password bytes, and must be
// reported: that shows the check can fail.
//
// Run under memcheck: valgrind --quiet constant_time_test
#include <valgrind/memcheck.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "cipher/aes_internal.hpp"
#include "razodaruvi.h"

namespace {

using razodaruvi::CipherImplementation;

// One and two blocks, and the shortest.
constexpr std::array kPasswords = {"k", "Const-Time-0123Z", "Const-Time-0123456"};

// Seals and opens every password on |path|; returns the sealed texts, joined,
// so that the paths can be compared, or an empty string when a call failed.
std::string SealAndOpen(CipherImplementation path) {
  razodaruvi::Cipher_ForceImplementation(path);
  std::string texts;
  for (const char* password : kPasswords) {
    std::array<char, VUDOV_SEALED_BUFFER_SIZE> sealed{};
    std::array<char, VUDOV_OPENED_BUFFER_SIZE> opened{};
    if (!VUDOV_Encrypt(password, sealed.data(), static_cast<int>(sealed.size())) ||
        !VUDOV_Decrypt(sealed.data(), opened.data(), static_cast<int>(opened.size())) ||
        std::strcmp(opened.data(), password) != 0) {
      std::fprintf(stderr, "constant_time_test: a call failed or did not round-trip\n");
      return {};
    }
    texts += sealed.data();
    texts += '\n';
  }
  return texts;
}

}  // namespace

int main() {
  if (RUNNING_ON_VALGRIND == 0) {
    std::fprintf(stderr, "constant_time_test: run it under valgrind's memcheck\n");
    return 1;
  }
  int failures = 0;
  std::string hardware;
  if (razodaruvi::Cipher_HardwareAvailable()) {
    const unsigned before = VALGRIND_COUNT_ERRORS;
    hardware = SealAndOpen(CipherImplementation::kHardware);
    const unsigned reports = VALGRIND_COUNT_ERRORS - before;
    std::printf("hardware path: %u memcheck reports\n", reports);
    if (hardware.empty() || reports != 0) {
      std::fprintf(stderr, "constant_time_test: the hardware path depends on a secret\n");
      ++failures;
    }
  } else {
    std::printf("hardware path: not on this processor\n");
  }

  const unsigned before = VALGRIND_COUNT_ERRORS;
  const std::string table = SealAndOpen(CipherImplementation::kTable);
  const unsigned reports = VALGRIND_COUNT_ERRORS - before;
  std::printf("table path: %u memcheck reports (expected)\n", reports);
  if (table.empty() || reports == 0) {
    std::fprintf(stderr, "constant_time_test: the table path went unreported\n");
    ++failures;
  }
  if (!hardware.empty() && hardware != table) {
    std::fprintf(stderr, "constant_time_test: the paths sealed differently\n");
    ++failures;
  }
  razodaruvi::Cipher_ForceImplementation(CipherImplementation::kAutomatic);
  return failures == 0 ? 0 : 1;
}
