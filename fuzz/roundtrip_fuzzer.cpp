// SPDX-License-Identifier: Apache-2.0
// Sealing and opening any password. Input: the password (up to its first zero
// byte; any length, so that 19 bytes and more are tried too).
//
// Checked: a password of 1 to 18 bytes seals into "!@#$%^" and a Base64 body,
// 30 or 50 characters in all, the same text every time, that needs exactly
// its length plus the terminator, and that opens to the password, also with
// a "+ " before the body or a line ending after it. An empty password, or one
// of 19 bytes or more, is refused and |out| is left untouched.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "razodaruvi.h"
#include "tests/test_util.hpp"

namespace {

using razodaruvi::fuzz::Require;
using razodaruvi::test::kBase64Alphabet;

constexpr std::string_view kTag = "!@#$%^";
constexpr std::size_t kGuard = 32;
constexpr char kFill = '\x5C';

using Region = std::array<char, kGuard + VUDOV_SEALED_BUFFER_SIZE + kGuard>;

Region Filled() {
  Region r;
  r.fill(kFill);
  return r;
}

bool Seal(const char* password, Region& region, int outSize) {
  return VUDOV_Encrypt(password, region.data() + kGuard, outSize);
}

std::string Open(const std::string& sealed) {
  std::array<char, VUDOV_OPENED_BUFFER_SIZE> out{};
  const bool ok = VUDOV_Decrypt(sealed.c_str(), out.data(), VUDOV_OPENED_BUFFER_SIZE);
  Require(ok, "a sealed text opens");
  return out.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto copy = razodaruvi::fuzz::ExactCString({data, size});
  const char* const password = copy.text.get();
  const std::size_t length = copy.length;

  Region region = Filled();
  const bool ok = Seal(password, region, VUDOV_SEALED_BUFFER_SIZE);
  if (length == 0 || length > VUDOV_PASSWORD_MAX) {
    Require(!ok, "an empty password or one over 18 bytes is refused");
    Require(region == Filled(), "a refused password leaves out untouched");
    return 0;
  }
  Require(ok, "a password of 1 to 18 bytes seals");

  const std::size_t sealedLength = length <= 16 ? VUDOV_SEALED_SHORT : VUDOV_SEALED_LONG;
  const std::string sealed{region.data() + kGuard};
  Require(sealed.size() == sealedLength, "the sealed text is 30 or 50 characters");
  Require(sealed.starts_with(kTag), "the sealed text starts with the tag");
  const std::string_view body = std::string_view{sealed}.substr(kTag.size());
  const std::string_view padding = length <= 16 ? "==" : "=";
  Require(body.ends_with(padding) &&
              body.find_first_not_of(kBase64Alphabet) == body.size() - padding.size(),
          "the body is Base64 with the padding of 16 or 32 bytes");
  for (std::size_t i = 0; i < region.size(); ++i) {
    const bool inText = i >= kGuard && i <= kGuard + sealedLength;
    const bool lastByte = i == kGuard + VUDOV_SEALED_BUFFER_SIZE - 1;
    Require(inText || lastByte || region[i] == kFill,
            "sealing writes only the text and out's last byte");
  }

  Region exact = Filled();
  Require(Seal(password, exact, static_cast<int>(sealedLength) + 1),
          "the text fits its length + 1");
  Require(sealed == std::string{exact.data() + kGuard}, "sealing is deterministic");
  Region tooSmall = Filled();
  Require(!Seal(password, tooSmall, static_cast<int>(sealedLength)),
          "the text does not fit its length");
  Require(tooSmall == Filled(), "a text that does not fit leaves out untouched");

  const std::string_view expected{password, length};
  Require(Open(sealed) == expected, "the sealed text opens to the password");
  Require(Open(std::string{kTag} + "+ " + std::string{body}) == expected,
          "a \"+ \" before the body is skipped");
  Require(Open(sealed + "\r\n") == expected, "a line ending after the body is ignored");
  return 0;
}
