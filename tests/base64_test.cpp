// SPDX-License-Identifier: Apache-2.0
// The encoder against RFC 4648, and the tolerant decoder against one table:
// canonical, accepted and rejected texts, forms that have tripped Base64
// decoders elsewhere, every byte value in every position of a group, and what
// the encoder writes. Expected values follow the rules in encoding/base64.hpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/base64.hpp"
#include "tests/test_util.hpp"

namespace razodaruvi {
namespace {

using namespace std::string_literals;
using test::kBase64Alphabet;

constexpr std::int32_t kMalformed = B64_MALFORMED;
constexpr std::int32_t kTooLong = B64_TOO_LONG;
constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 16;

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
  EXPECT_EQ(std::string_view(dst.data()), kBase64Alphabet);

  for (const auto& [n, tail] : {std::pair{16U, "=="}, std::pair{32U, "="}}) {
    std::vector<char> text(B64_EncodedLength(n) + 1);
    B64_Encode(text, std::vector<std::uint8_t>(n, 0xFF));
    const std::string s(text.data());
    EXPECT_EQ(s.size(), n == 16 ? 24U : 44U);
    EXPECT_TRUE(s.ends_with(tail) && !s.ends_with(std::string(tail) + "="));
  }
}

// One row of the decoder table: the text (it ends at its first zero byte),
// the result, and the bytes the output holds afterwards (on an error, those
// of the groups before it). A row without a bound is decoded twice: with
// exactly the room its bytes take, and with kSpareRoom bytes more.
struct DecodeRow {
  std::string text;
  std::int32_t result;
  std::string bytes;
  std::optional<std::size_t> bound = std::nullopt;
};

constexpr std::size_t kSpareRoom = 64;

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) {
    s += piece;
  }
  return s;
}

// clang-format off
const std::vector<DecodeRow> kNamedRows = {
    // Canonical texts, those of RFC 4648 first.
    {"Zg==", 1, "f"},
    {"Zm8=", 2, "fo"},
    {"Zm9v", 3, "foo"},
    {"Zm9vYg==", 4, "foob"},
    {"Zm9vYmE=", 5, "fooba"},
    {"Zm9vYmFy", 6, "foobar"},
    {"QUJD", 3, "ABC"},
    {"QQ==", 1, "A"},
    {"QU==", 1, "A"},
    {"QUI=", 2, "AB"},
    {"AAAA", 3, "\0\0\0"s},
    // Low bits that do not fill a byte are dropped unchecked.
    {"Zh==", 1, "f"},
    {"Zm9=", 2, "fo"},
    // A leading "+ " is skipped once; a carriage return where a group would
    // begin ends the text.
    {"+ Zm9v", 3, "foo"},
    {"+ Zm9vYmFy", 6, "foobar"},
    {"+ QUJD", 3, "ABC"},
    {"\r", 0, ""},
    {"\r\n", 0, ""},
    {"\rZm9v", 0, ""},
    {"\rQUJD", 0, ""},
    {"+ \r", 0, ""},
    {"+ \rZm9v", 0, ""},
    {"+ \rQUJD", 0, ""},
    {"Zm9v\r", 3, "foo"},
    {"QUJD\r", 3, "ABC"},
    {"QUJD\r\n", 3, "ABC"},
    {"Zm9v\r\n", 3, "foo"},  // the carriage return ends it before the line feed
    {"Zm9v\rnot even base64 \x80", 3, "foo"},
    {"QUJD\r\nQUJD", 3, "ABC"},
    {"QUJD\rgarbage", 3, "ABC"},
    // After a group that ends in "=" nothing is read.
    {"Zg==Zm9v", 1, "f"},
    {"Zm9vYmE=\n", 5, "fooba"},
    {"Zm9vYg== and more", 4, "foob"},
    {"Zg==\x80", 1, "f"},
    {"QQ===", 1, "A"},
    {"QQ======", 1, "A"},
    {"QUI==", 2, "AB"},
    {"QUI= ", 2, "AB"},
    {"QUI=\n", 2, "AB"},
    {"QQ== trailing text", 1, "A"},
    // "xy=z" gives one byte and decoding goes on; z is not used.
    {"Zg=AZm9v", 4, "ffoo"},
    {"Zg=/", 1, "f"},
    {"QQ=A", 1, "A"},
    {"QQ=/", 1, "A"},
    {"QQ=AQUJD", 4, "AABC"},
    {"QQ=AQQ==", 2, "AA"},
    {"QQ=A=", kMalformed, "A"},
    {"QQ=A\r", 1, "A"},
    // "=" is never a first or second character; after a full group it would
    // start the next one.
    {"=", kMalformed, ""},
    {"==", kMalformed, ""},
    {"===", kMalformed, ""},
    {"====", kMalformed, ""},
    {"========", kMalformed, ""},
    {"=m9v", kMalformed, ""},
    {"=QUJD", kMalformed, ""},
    {"=QQ=", kMalformed, ""},
    {"Z=9v", kMalformed, ""},
    {"A=AA", kMalformed, ""},
    {"Q===", kMalformed, ""},
    {"=\r", kMalformed, ""},
    {"+ =", kMalformed, ""},
    {"+ ====", kMalformed, ""},
    {"QUJD=", kMalformed, "ABC"},
    {"QUJD==", kMalformed, "ABC"},
    {"QUJD====", kMalformed, "ABC"},
    {"AAAA=", kMalformed, "\0\0\0"s},
    // The text ends inside a group; rejected texts leave the bytes of the
    // groups before the fault.
    {"", kMalformed, ""},
    {"Q", kMalformed, ""},
    {"QU", kMalformed, ""},
    {"QUJ", kMalformed, ""},
    {"QQ=", kMalformed, ""},
    {"QUJDQ", kMalformed, "ABC"},
    {"QUJDQU", kMalformed, "ABC"},
    {"QUJDQUJ", kMalformed, "ABC"},
    {"Z", kMalformed, ""},
    {"Zm", kMalformed, ""},
    {"Zm9", kMalformed, ""},
    {"Zm=", kMalformed, ""},
    {"Zm9vY", kMalformed, "foo"},
    {"Zm9vYm", kMalformed, "foo"},
    {"Zm9vYmF", kMalformed, "foo"},
    {"QUJDQQ=", kMalformed, "ABC"},
    {"QUJDQUJDQ", kMalformed, "ABCABC"},
    // Whitespace other than those carriage returns is rejected.
    {" Zm9v", kMalformed, ""},
    {"\tZm9v", kMalformed, ""},
    {"\nZm9v", kMalformed, ""},
    {" QUJD", kMalformed, ""},
    {"\tQUJD", kMalformed, ""},
    {"\nQUJD", kMalformed, ""},
    {" \r", kMalformed, ""},
    {"Q UJD", kMalformed, ""},
    {"QU JD", kMalformed, ""},
    {"QUJ D", kMalformed, ""},
    {"QU\nJD", kMalformed, ""},
    {"QU\rD", kMalformed, ""},
    {"Zm9v\n", kMalformed, "foo"},
    {"QUJD\n", kMalformed, "ABC"},
    {"QUJD ", kMalformed, "ABC"},
    {"QUJD\t", kMalformed, "ABC"},
    {"QUJD\f", kMalformed, "ABC"},
    {"Zm9v Zm9v", kMalformed, "foo"},
    {"QUJD QUJD", kMalformed, "ABC"},
    {"QUJD\nQUJD", kMalformed, "ABC"},
    // "+" without the space right after it is data: "+QUJ" is 62, 16, 20, 9.
    {"+", kMalformed, ""},
    {"+ ", kMalformed, ""},
    {"+\r", kMalformed, ""},
    {"+Zm9v", kMalformed, "\xf9\x99\xbd"},
    {"+QUJD", kMalformed, "\xF9\x05\x09"},
    {"+QUJ", 3, "\xF9\x05\x09"},
    {"+  QUJD", kMalformed, ""},
    {"+ + QUJD", kMalformed, ""},
    // Characters outside the alphabet: 0x7F, the URL-safe ones, and bytes from
    // 0x80 up, including those that equal a valid character, "=", a space or
    // a carriage return in their low 7 bits.
    {"Zm-v", kMalformed, ""},
    {"Zm_v", kMalformed, ""},
    {"\x7fm9v", kMalformed, ""},
    {"QUJ\x7F", kMalformed, ""},
    {"Zm\x80v", kMalformed, ""},
    {"Zm9\xff", kMalformed, ""},
    {"\x80UJD", kMalformed, ""},
    {"QU\x80\x80", kMalformed, ""},
    {"\xFF\xFF\xFF\xFF", kMalformed, ""},
    {"\xC1UJD", kMalformed, ""},
    {"\xD1\xD5\xCA\xC4", kMalformed, ""},
    {"QU\xBD\xBD", kMalformed, ""},
    {"QQ\xBD\xBD", kMalformed, ""},
    {"\xABUJD", kMalformed, ""},
    {"+\xA0QUJD", kMalformed, ""},
    {"\x8D", kMalformed, ""},
    {"QUJD\x8D", kMalformed, "ABC"},
    {"QUJD\xC1", kMalformed, "ABC"},
    {"\xC3\xA9QU", kMalformed, ""},
    // A zero byte ends the text: nothing after it is read.
    {"QUJD\0QUJD"s, 3, "ABC"},
    {"QU\0D"s, kMalformed, ""},
    {"\0QUJD"s, kMalformed, ""},
    {"QQ=\0="s, kMalformed, ""},
    {"+\0 QUJD"s, kMalformed, ""},
    {"\r\0"s, 0, ""},
    // Less room than the bytes take (every row above also runs with exactly
    // the room it needs): a group is written whole or not at all, and is
    // checked for malformed characters before its room is.
    {"QUJD", kTooLong, "", 0},
    {"QUJD", kTooLong, "", 2},
    {"QUI=", kTooLong, "", 1},
    {"Zm8=", kTooLong, "", 1},
    {"QQ==", kTooLong, "", 0},
    {"QUJDQUJD", kTooLong, "ABC", 5},
    {"QUJDQQ==", 4, "ABCA", 4},
    {"QUJDQUJ!", kMalformed, "ABC", 3},
    {"QUJDQUJD!", kTooLong, "ABC", 3},
    // Bodies far longer than the room.
    {std::string(400, 'A'), 300, std::string(300, '\0'), 300},
    {std::string(400, 'A'), kTooLong, std::string(297, '\0'), 299},
    {std::string(400, 'A'), kTooLong, std::string(297, '\0'), 298},
    {std::string(400, 'A'), kTooLong, std::string(297, '\0'), 297},
    {std::string(400, 'A'), kTooLong, std::string(126, '\0'), 128},
    {std::string(400, 'A'), kTooLong, "", 0},
    {Repeat("QUJD", 43), kTooLong, Repeat("ABC", 42), 128},
    {Repeat("QUJD", 1000), kTooLong, Repeat("ABC", 42), 128},
    {Repeat("QUJD", 2500), kTooLong, Repeat("ABC", 5), 16},
    {Repeat("QUJD", 1000) + "\x80", kTooLong, Repeat("ABC", 5), 16},
    {Repeat("QUJD", 42) + "QQ==", 127, Repeat("ABC", 42) + "A", 128},
    {Repeat("QUJD", 42) + "QUI=", 128, Repeat("ABC", 42) + "AB", 128},
    {Repeat("QUJD", 42) + "!!!!", kMalformed, Repeat("ABC", 42), 128},
    {Repeat("QUJD", 100), 300, Repeat("ABC", 100)},
    {Repeat("Zm9v", 50) + "\r\n", 150, Repeat("foo", 50)},
    {Repeat("=", 5000), kMalformed, "", 128},
    {"+ " + Repeat("QUJD", 43) + "\r", kTooLong, Repeat("ABC", 42), 128},
};
// clang-format on

// Every byte value in every position of a group, as the first group of the
// text and as the second (after "Zm9v", "foo"). The group is "QUJD" ("ABC")
// with one character replaced.
enum class Class { kValid, kPad, kCarriageReturn, kTerminator, kOther };

Class Classify(unsigned char c) {
  if (c != 0 && kBase64Alphabet.find(static_cast<char>(c)) != kBase64Alphabet.npos) {
    return Class::kValid;
  }
  switch (c) {
    case '=':
      return Class::kPad;
    case '\r':
      return Class::kCarriageReturn;
    case '\0':
      return Class::kTerminator;
    default:
      return Class::kOther;
  }
}

// The three bytes four alphabet characters stand for.
std::string FromSextets(std::string_view quad) {
  std::uint32_t bits = 0;
  for (const char c : quad) {
    bits = bits << 6 | static_cast<std::uint32_t>(kBase64Alphabet.find(c));
  }
  return {static_cast<char>(bits >> 16), static_cast<char>(bits >> 8 & 0xFF),
          static_cast<char>(bits & 0xFF)};
}

DecodeRow GroupRow(std::string_view prefix, std::string_view decodedPrefix, std::size_t position,
                   unsigned char byte) {
  std::string quad = "QUJD";
  quad[position] = static_cast<char>(byte);
  DecodeRow row{std::string{prefix} + quad, kMalformed, std::string{decodedPrefix}};
  switch (Classify(byte)) {
    case Class::kValid:
      row.bytes += FromSextets(quad);
      row.result = static_cast<std::int32_t>(row.bytes.size());
      break;
    case Class::kPad:
      if (position >= 2) {
        // "QU=D" gives one byte and reaches the terminator; "QUJ=" gives two.
        row.bytes += position == 2 ? "A" : "AB";
        row.result = static_cast<std::int32_t>(row.bytes.size());
      }
      break;
    case Class::kCarriageReturn:
    case Class::kTerminator:
      // Where a group would begin both end the text: a carriage return at
      // the very start returns 0, a terminator there is an empty text.
      if (position == 0 && (!prefix.empty() || byte == '\r')) {
        row.result = static_cast<std::int32_t>(decodedPrefix.size());
      }
      break;
    case Class::kOther:
      break;
  }
  return row;
}

void AddEveryByteInEveryGroupPosition(std::vector<DecodeRow>& rows) {
  for (const bool second : {false, true}) {
    for (std::size_t position = 0; position < 4; ++position) {
      for (unsigned value = 0; value <= 0xFF; ++value) {
        rows.push_back(GroupRow(second ? "Zm9v" : "", second ? "foo" : "", position,
                                static_cast<unsigned char>(value)));
      }
    }
  }
}

// The encoder's texts of 1 to 256 bytes decode back to them.
void AddWhatTheEncoderWrites(std::vector<DecodeRow>& rows) {
  std::vector<std::uint8_t> plain(256);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    plain[i] = static_cast<std::uint8_t>(255 - i);
  }
  for (std::size_t n = 1; n <= plain.size(); n += 5) {
    std::vector<char> text(B64_EncodedLength(n) + 1);
    B64_Encode(text, std::span(plain).first(n));
    rows.push_back({text.data(), static_cast<std::int32_t>(n),
                    std::string(plain.begin(), plain.begin() + std::ptrdiff_t(n))});
  }
}

std::vector<DecodeRow> DecodeRows() {
  std::vector<DecodeRow> rows = kNamedRows;
  AddEveryByteInEveryGroupPosition(rows);
  AddWhatTheEncoderWrites(rows);
  return rows;
}

std::string Printable(const std::string& s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      constexpr std::string_view kHex = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out.size() > 80 ? out.substr(0, 60) + "...(" + std::to_string(s.size()) + " bytes)" : out;
}

// Decodes the row's text with |bound| bytes of room followed by guard bytes,
// once on each of two fills, and checks the result and every byte.
void ExpectDecodes(const DecodeRow& row, std::size_t bound) {
  SCOPED_TRACE("bound " + std::to_string(bound));
  // The text in a block of its own exact size, so that a read past its end
  // is a heap overflow under AddressSanitizer.
  const auto text = std::make_unique<char[]>(row.text.size() + 1);
  std::copy(row.text.begin(), row.text.end(), text.get());
  text[row.text.size()] = '\0';

  for (const std::uint8_t fill : {kGuard, std::uint8_t{0x5A}}) {
    std::vector<std::uint8_t> out(bound + kGuardBytes, fill);
    EXPECT_EQ(B64_Decode(std::span(out).first(bound), text.get()), row.result);
    std::vector<std::uint8_t> expected(bound + kGuardBytes, fill);
    std::copy(row.bytes.begin(), row.bytes.end(), expected.begin());
    EXPECT_EQ(out, expected) << "output bytes (fill " << int{fill} << ")";
  }
}

TEST(Base64Decode, EveryRowOfTheTable) {
  for (const DecodeRow& row : DecodeRows()) {
    SCOPED_TRACE("text \"" + Printable(row.text) + "\"");
    if (row.bound) {
      ExpectDecodes(row, *row.bound);
    } else {
      ExpectDecodes(row, row.bytes.size());
      ExpectDecodes(row, row.bytes.size() + kSpareRoom);
    }
  }
}

}  // namespace
}  // namespace razodaruvi
