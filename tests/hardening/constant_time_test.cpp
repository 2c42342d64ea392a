// SPDX-License-Identifier: Apache-2.0
// Constant time, checked by valgrind's memcheck. This copy of the codec marks
// the seed, the key bytes and the password as undefined the moment it holds
// them, and marks as defined only what the call hands back (the ciphertext
// before Base64, the opened text). Memcheck then reports every branch and
// every memory address computed from a secret.
//
// Where the processor has AES instructions, seal and open through the
// library's own dispatch must give no report at all: they run the hardware
// path. The table path indexes its lookup tables with key and block bytes,
// and must be reported, through the dispatch on a processor without AES
// instructions, and called directly here everywhere: that shows the check can
// fail.
//
// Run under memcheck: valgrind --quiet constant_time_test
#include <valgrind/memcheck.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cipher/aes.hpp"
#include "cipher/aes_paths.hpp"
#include "razodaruvi.h"

namespace {

// One and two blocks, and the shortest.
constexpr std::array kPasswords = {"k", "Const-Time-0123Z", "Const-Time-0123456"};

// Memcheck's reports while |work| runs.
template <typename Work>
unsigned ReportsDuring(const Work& work) {
  const unsigned before = VALGRIND_COUNT_ERRORS;
  work();
  return VALGRIND_COUNT_ERRORS - before;
}

// Seals and opens every password; false when a call failed or did not
// round-trip.
bool SealAndOpen() {
  for (const char* password : kPasswords) {
    std::array<char, VUDOV_SEALED_BUFFER_SIZE> sealed{};
    std::array<char, VUDOV_OPENED_BUFFER_SIZE> opened{};
    if (!VUDOV_Encrypt(password, sealed.data(), static_cast<int>(sealed.size())) ||
        !VUDOV_Decrypt(sealed.data(), opened.data(), static_cast<int>(opened.size())) ||
        std::strcmp(opened.data(), password) != 0) {
      return false;
    }
  }
  return true;
}

// A key and a block marked secret, through the table path's own functions.
void EncryptOnTables() {
  std::array<std::uint8_t, 16> key{};
  std::array<std::uint8_t, 16> block{};
  VALGRIND_MAKE_MEM_UNDEFINED(key.data(), key.size());
  VALGRIND_MAKE_MEM_UNDEFINED(block.data(), block.size());
  razodaruvi::CipherContext context;
  razodaruvi::table::SetKey(context, key.data(), razodaruvi::KeyBits::k128);
  razodaruvi::table::EncryptBlock(context, block, block);
  VALGRIND_MAKE_MEM_DEFINED(&context, sizeof context);
  VALGRIND_MAKE_MEM_DEFINED(block.data(), block.size());
}

}  // namespace

int main() {
  if (RUNNING_ON_VALGRIND == 0) {
    std::fprintf(stderr, "constant_time_test: run it under valgrind's memcheck\n");
    return 1;
  }
  int failures = 0;
  const bool hardware = razodaruvi::HardwareRunsHere();
  bool roundTrips = false;
  const unsigned library = ReportsDuring([&] { roundTrips = SealAndOpen(); });
  std::printf("seal and open on the %s path: %u memcheck reports\n",
              hardware ? "hardware" : "table", library);
  if (!roundTrips) {
    std::fprintf(stderr, "constant_time_test: a call failed or did not round-trip\n");
    ++failures;
  }
  if (hardware && library != 0) {
    std::fprintf(stderr, "constant_time_test: seal or open depends on a secret\n");
    ++failures;
  }
  if (!hardware && library == 0) {
    std::fprintf(stderr, "constant_time_test: the table path went unreported\n");
    ++failures;
  }

  const unsigned tables = ReportsDuring(EncryptOnTables);
  std::printf("the table path's own functions: %u memcheck reports (expected)\n", tables);
  if (tables == 0) {
    std::fprintf(stderr, "constant_time_test: the table path went unreported\n");
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
