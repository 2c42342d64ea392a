// SPDX-License-Identifier: Apache-2.0
// The sealed-text contract through the two exports, on the tests' fixed seed
// (tests/data/key-seed.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "razodaruvi.h"
#include "tests/sealed_kat.hpp"

namespace {

using razodaruvi::test::kSealedKat;

constexpr char kFill = '\x5A';

// Either export: they share one signature and calling convention.
using Export = decltype(&VUDOV_Encrypt);

// Calls |exported| with a buffer of |outSize| bytes followed by guard bytes;
// returns the text, or nothing on failure after checking that no byte changed.
std::optional<std::string> Call(Export exported, const char* in, int outSize) {
  std::vector<char> out(static_cast<std::size_t>(std::max(outSize, 0)) + 8, kFill);
  if (!exported(in, out.data(), outSize)) {
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) { return c == kFill; }))
        << "a failed call changed |out|";
    return std::nullopt;
  }
  return std::string(out.data());
}

std::optional<std::string> Seal(const char* password, int outSize = VUDOV_SEALED_BUFFER_SIZE) {
  return Call(VUDOV_Encrypt, password, outSize);
}

std::optional<std::string> Open(const char* sealed, int outSize = VUDOV_OPENED_BUFFER_SIZE) {
  return Call(VUDOV_Decrypt, sealed, outSize);
}

TEST(CodecKnownAnswers, SealsAndOpensTheIndependentlyComputedTexts) {
  for (const auto& kat : kSealedKat) {
    const std::string password = kat.Password();
    SCOPED_TRACE(kat.passwordHex);
    EXPECT_EQ(Seal(password.c_str()), kat.sealed);
    EXPECT_EQ(Seal(password.c_str()), kat.sealed) << "sealing is not repeatable";
    EXPECT_EQ(Open(kat.sealed.c_str()), password);
  }
}

TEST(CodecSeal, LengthsAndShapeByPasswordSize) {
  for (std::size_t n = 1; n <= VUDOV_PASSWORD_MAX; ++n) {
    SCOPED_TRACE(n);
    const std::string password(n, static_cast<char>('a' + n));
    const auto sealed = Seal(password.c_str());
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(sealed->starts_with("!@#$%^"));
    if (n <= 16) {
      EXPECT_EQ(sealed->size(), std::size_t{VUDOV_SEALED_SHORT});
      EXPECT_TRUE(sealed->ends_with("=="));
    } else {
      EXPECT_EQ(sealed->size(), std::size_t{VUDOV_SEALED_LONG});
      EXPECT_TRUE(sealed->ends_with("=") && !sealed->ends_with("=="));
    }
    EXPECT_EQ(Open(sealed->c_str()), password);
  }
  EXPECT_FALSE(Seal(std::string(19, 'x').c_str()));
  EXPECT_FALSE(Seal(std::string(200, 'x').c_str()));
  EXPECT_FALSE(Seal(""));
}

TEST(CodecSeal, CountsBytesNotCharacters) {
  const std::string nine =
      "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
  ASSERT_EQ(nine.size(), 18U);  // nine two-byte characters
  const auto sealed = Seal(nine.c_str());
  ASSERT_TRUE(sealed);
  EXPECT_EQ(Open(sealed->c_str()), nine);
  EXPECT_FALSE(Seal((nine + "\xc3\xa9").c_str()));  // ten characters, 20 bytes
  EXPECT_FALSE(
      Seal("\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\x21\x21\x21"));
}

TEST(CodecSeal, ReadsNoMoreThanOneByteBeyondTheLimit) {
  // Exactly 19 bytes and no terminator: the call must see "too long" without
  // reading a 20th byte (AddressSanitizer would catch it on this heap buffer).
  const std::vector<char> unterminated(VUDOV_PASSWORD_MAX + 1, 'p');
  char out[VUDOV_SEALED_BUFFER_SIZE];
  EXPECT_FALSE(VUDOV_Encrypt(unterminated.data(), out, sizeof out));
}

TEST(CodecArguments, NullAndNonPositiveSizesFailWithoutTouchingOut) {
  const char* sealed = kSealedKat[0].sealed.c_str();
  char out[64];
  std::fill(std::begin(out), std::end(out), kFill);
  EXPECT_FALSE(VUDOV_Encrypt(nullptr, out, sizeof out));
  EXPECT_FALSE(VUDOV_Decrypt(nullptr, out, sizeof out));
  EXPECT_FALSE(VUDOV_Encrypt("password", nullptr, sizeof out));
  EXPECT_FALSE(VUDOV_Decrypt(sealed, nullptr, sizeof out));
  for (const int size : {0, -1, INT_MIN}) {
    EXPECT_FALSE(VUDOV_Encrypt("password", out, size));
    EXPECT_FALSE(VUDOV_Decrypt(sealed, out, size));
  }
  EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](char c) { return c == kFill; }));
}

TEST(CodecArguments, EveryOutSizeBoundary) {
  // The result and its terminator must fit: length + 1 bytes succeed, length fail.
  for (const char* password : {"8bytes!!", "seventeen bytes!!"}) {
    const std::string sealed = *Seal(password);
    const int need = static_cast<int>(sealed.size()) + 1;
    SCOPED_TRACE(password);
    for (int size = 1; size < need; ++size) {
      EXPECT_FALSE(Seal(password, size)) << size;
    }
    EXPECT_EQ(Seal(password, need), sealed);

    const int passwordNeed = static_cast<int>(std::string(password).size()) + 1;
    for (int size = 1; size < passwordNeed; ++size) {
      EXPECT_FALSE(Open(sealed.c_str(), size)) << size;
    }
    EXPECT_EQ(Open(sealed.c_str(), passwordNeed), password);
  }
  EXPECT_EQ(Seal("8bytes!!", 30), std::nullopt);
}

TEST(CodecArguments, SuccessLeavesBytesAfterTheTerminatorButClearsTheLast) {
  std::vector<char> out(64, kFill);
  ASSERT_TRUE(VUDOV_Encrypt("8bytes!!", out.data(), static_cast<int>(out.size())));
  EXPECT_EQ(out[VUDOV_SEALED_SHORT], '\0');
  EXPECT_TRUE(std::all_of(out.begin() + VUDOV_SEALED_SHORT + 1, out.end() - 1,
                          [](char c) { return c == kFill; }));
  EXPECT_EQ(out.back(), '\0');

  const std::string sealed(out.data());
  std::fill(out.begin(), out.end(), kFill);
  ASSERT_TRUE(VUDOV_Decrypt(sealed.c_str(), out.data(), 31));
  EXPECT_STREQ(out.data(), "8bytes!!");
  EXPECT_TRUE(std::all_of(out.begin() + 9, out.begin() + 30, [](char c) { return c == kFill; }));
  EXPECT_EQ(out[30], '\0');
  EXPECT_EQ(out[31], kFill);
}

TEST(CodecOpen, TagChecks) {
  const std::string body = std::string(kSealedKat[1].sealed).substr(6);
  EXPECT_EQ(Open("!@#$%^"), "");  // a bare tag opens to the empty password
  for (const std::string& bad : std::vector<std::string>{"", "!", "!@#$", "!@#$%", "!@#$%&" + body,
                                                         "?@#$%^" + body, " !@#$%^" + body, body}) {
    EXPECT_FALSE(Open(bad.c_str())) << bad;
  }
}

TEST(CodecOpen, ToleratedPrefixAndTrailers) {
  for (const auto& kat : kSealedKat) {
    const std::string sealed = kat.sealed;
    const std::string password = kat.Password();
    const std::string tag = sealed.substr(0, 6);
    const std::string body = sealed.substr(6);
    for (const std::string& text : {tag + "+ " + body, sealed + "\r", sealed + "\n",
                                    sealed + "\r\n", sealed + " # comment", sealed + sealed}) {
      EXPECT_EQ(Open(text.c_str()), password) << text;
    }
  }
}

TEST(CodecOpen, BodiesThatAreNotBase64OpenToTheEmptyString) {
  // Kept for the hosts that treat such a text as "no password".
  for (const char* text : {"!@#$%^\r", "!@#$%^\rAAAA", "!@#$%^not base64", "!@#$%^AAA",
                           "!@#$%^+ AAA", "!@#$%^ AAAAAAAAAAAAAAAAAAAAAAAA=="}) {
    EXPECT_EQ(Open(text), "") << text;
  }
}

TEST(CodecOpen, BodiesLongerThanAnySealedTextFail) {
  // 42 quads decode to 126 bytes: the most that fits the 128-byte body buffer.
  const std::string fits = "!@#$%^" + std::string(4 * 42, 'B');
  const auto opened = Open(fits.c_str());
  ASSERT_TRUE(opened);
  EXPECT_LE(opened->size(), 128U);
  // 43 quads would be 129 bytes.
  for (const std::size_t quads : {43U, 100U, 1000U}) {
    const std::string tooLong = "!@#$%^" + std::string(4 * quads, 'B');
    EXPECT_FALSE(Open(tooLong.c_str())) << quads;
  }
  // A malformed body ends decoding before the limit matters.
  const std::string malformedEarly =
      "!@#$%^" + std::string(4 * 10, 'B') + "!" + std::string(400, 'B');
  EXPECT_EQ(Open(malformedEarly.c_str()), "");
}

TEST(CodecOpen, WrongSeedOrDamageIsNotDetected) {
  // A text sealed elsewhere still opens: to whatever its decryption gives.
  std::string damaged = kSealedKat[1].sealed;
  damaged[10] = damaged[10] == 'A' ? 'B' : 'A';
  const auto opened = Open(damaged.c_str());
  ASSERT_TRUE(opened);
  EXPECT_NE(opened, kSealedKat[1].Password());
  EXPECT_LE(opened->size(), 16U);
}

}  // namespace
