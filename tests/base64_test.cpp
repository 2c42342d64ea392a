// The encoder against RFC 4648, and the tolerant decoder against a table of
// canonical, accepted and rejected texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encoding/base64.hpp"
#include "tests/test_util.hpp"

namespace razodaruvi {
namespace {

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 8;

bool GuardIntact(const std::vector<std::uint8_t>& buffer, std::size_t from) {
  return std::all_of(buffer.begin() + std::ptrdiff_t(from), buffer.end(),
                     [](std::uint8_t b) { return b == kGuard; });
}

// RFC 4648 section 10.
struct EncodeCase {
  std::string_view plain;
  std::string_view text;
};
constexpr EncodeCase kRfc4648[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64Encode, Rfc4648VectorsWithTerminatorAndNothingMore) {
  for (const auto& c : kRfc4648) {
    SCOPED_TRACE(c.plain);
    ASSERT_EQ(B64_EncodedLength(c.plain.size()), c.text.size());
    // Exactly the text and its terminator, then guard bytes.
    std::vector<char> dst(c.text.size() + 1 + kGuardBytes, static_cast<char>(kGuard));
    const std::vector<std::uint8_t> src(c.plain.begin(), c.plain.end());
    B64_Encode(std::span(dst).first(c.text.size() + 1), src);
    EXPECT_EQ(std::string_view(dst.data(), c.text.size()), c.text);
    EXPECT_EQ(dst[c.text.size()], '\0');
    EXPECT_TRUE(std::all_of(dst.begin() + std::ptrdiff_t(c.text.size() + 1), dst.end(),
                            [](char ch) { return ch == static_cast<char>(kGuard); }));
  }
}

TEST(Base64Encode, CipherBlockSizesAndFullAlphabet) {
  // 48 bytes whose 6-bit groups count from 0 to 63.
  const auto bytes = test::FromHex(
      "00108310518720928b30d38f41149351559761969b71d79f8218a39259a7a29aabb2dbafc31cb3d35db7e39ebbf3"
      "df"
      "bf");
  std::vector<char> dst(65);
  B64_Encode(dst, bytes);
  EXPECT_STREQ(dst.data(), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");

  for (const auto& [n, tail] : {std::pair{16U, "=="}, std::pair{32U, "="}}) {
    std::vector<char> text(B64_EncodedLength(n) + 1);
    B64_Encode(text, std::vector<std::uint8_t>(n, 0xFF));
    const std::string s(text.data());
    EXPECT_EQ(s.size(), n == 16 ? 24U : 44U);
    EXPECT_TRUE(s.ends_with(tail) && !s.ends_with(std::string(tail) + "="));
  }
}

struct DecodeCase {
  const char* text;
  std::int32_t result;
  std::string_view bytes;  // what |dst| holds afterwards, also on B64_MALFORMED
};

// clang-format off
const DecodeCase kDecodeCases[] = {
    // Canonical: the RFC 4648 texts.
    {"Zg==", 1, "f"},
    {"Zm8=", 2, "fo"},
    {"Zm9v", 3, "foo"},
    {"Zm9vYg==", 4, "foob"},
    {"Zm9vYmE=", 5, "fooba"},
    {"Zm9vYmFy", 6, "foobar"},
    // Accepted: a leading "+ " once, a carriage return where a quad would
    // begin, anything after a quad that ends in "=".
    {"+ Zm9v", 3, "foo"},
    {"+ Zm9vYmFy", 6, "foobar"},
    {"\r", 0, ""},
    {"\rZm9v", 0, ""},
    {"+ \r", 0, ""},
    {"+ \rZm9v", 0, ""},
    {"Zm9v\r", 3, "foo"},
    {"Zm9v\rnot even base64 \x80", 3, "foo"},
    {"Zg==Zm9v", 1, "f"},
    {"Zm9vYmE=\n", 5, "fooba"},
    {"Zm9vYg== and more", 4, "foob"},
    {"Zg==\x80", 1, "f"},
    // "xy=z" gives one byte and decoding goes on; z is not used.
    {"Zg=AZm9v", 4, "ffoo"},
    {"Zg=/", 1, "f"},
    // Low bits that do not fill a byte are dropped unchecked.
    {"Zh==", 1, "f"},
    {"Zm9=", 2, "fo"},
    // Rejected; |dst| keeps the bytes of the quads before the fault.
    {"", -1, ""},
    {"+ ", -1, ""},
    {"+", -1, ""},
    {"+Zm9v", -1, "\xf9\x99\xbd"},  // "+" without a space is data
    {" Zm9v", -1, ""},
    {"\tZm9v", -1, ""},
    {"\nZm9v", -1, ""},
    {"Zm9v\n", -1, "foo"},
    {"Zm9v Zm9v", -1, "foo"},
    {"Zm9v\r\n", 3, "foo"},  // the carriage return ends it before the line feed
    {"Zm9", -1, ""},
    {"Zm", -1, ""},
    {"Z", -1, ""},
    {"Zm9vY", -1, "foo"},
    {"Zm9vYm", -1, "foo"},
    {"Zm9vYmF", -1, "foo"},
    {"=", -1, ""},
    {"==", -1, ""},
    {"====", -1, ""},
    {"=m9v", -1, ""},
    {"Z=9v", -1, ""},
    {"Zm=", -1, ""},
    {"Zm\x80v", -1, ""},
    {"Zm9\xff", -1, ""},
    {"\x7fm9v", -1, ""},
    {"Zm-v", -1, ""},  // the URL-safe alphabet is not accepted
    {"Zm_v", -1, ""},
};
// clang-format on

TEST(Base64Decode, TableOfCanonicalAcceptedAndRejectedTexts) {
  for (const auto& c : kDecodeCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    std::vector<std::uint8_t> dst(64 + kGuardBytes, kGuard);
    const std::int32_t n = B64_Decode(std::span(dst).first(64), c.text);
    EXPECT_EQ(n, c.result);
    EXPECT_EQ(std::string(dst.begin(), dst.begin() + std::ptrdiff_t(c.bytes.size())), c.bytes);
    EXPECT_TRUE(GuardIntact(dst, c.bytes.size())) << "wrote more than the decoded bytes";
  }
}

TEST(Base64Decode, DecodesWhatTheEncoderWrites) {
  std::vector<std::uint8_t> plain(256);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    plain[i] = static_cast<std::uint8_t>(255 - i);
  }
  for (std::size_t n = 1; n <= plain.size(); n += 5) {
    std::vector<char> text(B64_EncodedLength(n) + 1);
    B64_Encode(text, std::span(plain).first(n));
    std::vector<std::uint8_t> back(n);
    ASSERT_EQ(B64_Decode(back, text.data()), static_cast<std::int32_t>(n));
    ASSERT_TRUE(std::equal(back.begin(), back.end(), plain.begin()));
  }
}

TEST(Base64Decode, NeverWritesPastItsCapacity) {
  // 400 characters are 300 bytes: enough room decodes them all...
  const std::string text(400, 'A');
  std::vector<std::uint8_t> exact(300 + kGuardBytes, kGuard);
  EXPECT_EQ(B64_Decode(std::span(exact).first(300), text.c_str()), 300);
  EXPECT_TRUE(GuardIntact(exact, 300));

  // ...one byte less stops before the quad that would not fit.
  for (const std::size_t capacity : {299U, 298U, 297U, 128U, 0U}) {
    SCOPED_TRACE(capacity);
    std::vector<std::uint8_t> dst(capacity + kGuardBytes, kGuard);
    EXPECT_EQ(B64_Decode(std::span(dst).first(capacity), text.c_str()), B64_TOO_LONG);
    const std::size_t written = capacity / 3 * 3;
    EXPECT_TRUE(std::all_of(dst.begin(), dst.begin() + std::ptrdiff_t(written),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(GuardIntact(dst, written));
  }

  // A final short quad that fits exactly is accepted.
  std::vector<std::uint8_t> two(2 + kGuardBytes, kGuard);
  EXPECT_EQ(B64_Decode(std::span(two).first(2), "Zm8="), 2);
  EXPECT_EQ(B64_Decode(std::span(two).first(1), "Zm8="), B64_TOO_LONG);
  EXPECT_EQ(B64_Decode(std::span(two).first(1), "Zg=="), 1);
}

}  // namespace
}  // namespace razodaruvi
