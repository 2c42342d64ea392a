// Inputs that have tripped Base64 decoders elsewhere, run through B64_Decode
// with guard bytes after the output bound. Each row gives the result and the
// bytes the output must hold afterwards (on an error, those of the groups
// before it); every byte past them, up to the end of the guard, must be
// untouched. Expected values follow the rules in encoding/base64.hpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/base64.hpp"

namespace {

using namespace std::string_literals;
using razodaruvi::B64_Decode;

constexpr std::int32_t kMalformed = razodaruvi::B64_MALFORMED;
constexpr std::int32_t kTooLong = razodaruvi::B64_TOO_LONG;
constexpr std::size_t kGuard = 16;

struct Row {
  std::string input;  // may hold a zero byte: the text ends there
  std::int32_t result;
  std::string bytes;
  std::size_t bound = 16;
};

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) {
    s += piece;
  }
  return s;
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

void ExpectRow(const Row& row) {
  SCOPED_TRACE("input \"" + Printable(row.input) + "\", bound " + std::to_string(row.bound));
  // The text in a block of its own exact size, so that a read past its end
  // is a heap overflow under AddressSanitizer.
  const auto text = std::make_unique<char[]>(row.input.size() + 1);
  std::copy(row.input.begin(), row.input.end(), text.get());
  text[row.input.size()] = '\0';

  for (const std::uint8_t fill : {std::uint8_t{0xA5}, std::uint8_t{0x5A}}) {
    std::vector<std::uint8_t> out(row.bound + kGuard, fill);
    const std::int32_t result = B64_Decode(std::span{out}.first(row.bound), text.get());
    EXPECT_EQ(result, row.result);
    std::vector<std::uint8_t> expected(row.bound + kGuard, fill);
    std::copy(row.bytes.begin(), row.bytes.end(), expected.begin());
    EXPECT_EQ(out, expected) << "output bytes (fill " << int{fill} << ")";
  }
}

// Named rows, each a form that has broken some decoder.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      // Lone and leading "=": never a first or second character.
      {"=", kMalformed, ""},
      {"==", kMalformed, ""},
      {"===", kMalformed, ""},
      {"====", kMalformed, ""},
      {"========", kMalformed, ""},
      {"=QUJD", kMalformed, ""},
      {"=QQ=", kMalformed, ""},
      {"A=AA", kMalformed, ""},
      {"Q===", kMalformed, ""},
      {"=\r", kMalformed, ""},
      {"+ =", kMalformed, ""},
      {"+ ====", kMalformed, ""},
      // "=" runs after data: after a group that ends in "=" nothing is read;
      // after a full group "=" would start the next one.
      {"QUJD=", kMalformed, "ABC"},
      {"QUJD==", kMalformed, "ABC"},
      {"QUJD====", kMalformed, "ABC"},
      {"AAAA", 3, "\0\0\0"s},
      {"AAAA=", kMalformed, "\0\0\0"s},
      {"QQ==", 1, "A"},
      {"QQ===", 1, "A"},
      {"QQ======", 1, "A"},
      {"QUI=", 2, "AB"},
      {"QUI==", 2, "AB"},
      {"QU==", 1, "A"},
      {"Zg==", 1, "f"},
      {"Zh==", 1, "f"},  // the unused low bits are not checked
      // "xy=z": one byte, z unused, and decoding goes on.
      {"QQ=A", 1, "A"},
      {"QQ=/", 1, "A"},
      {"QQ=AQUJD", 4, "AABC"},
      {"QQ=AQQ==", 2, "AA"},
      {"QQ=A=", kMalformed, "A"},
      {"QQ=A\r", 1, "A"},
      // Lengths 4n+1, 4n+2, 4n+3: the text ends inside a group.
      {"Q", kMalformed, ""},
      {"QU", kMalformed, ""},
      {"QUJ", kMalformed, ""},
      {"QQ=", kMalformed, ""},
      {"QUJDQ", kMalformed, "ABC"},
      {"QUJDQU", kMalformed, "ABC"},
      {"QUJDQUJ", kMalformed, "ABC"},
      {"QUJDQQ=", kMalformed, "ABC"},
      {"QUJDQUJDQ", kMalformed, "ABCABC"},
      {"", kMalformed, ""},
      // Whitespace inside and around a group. Only a carriage return where a
      // group would begin, and the "+ " at the very start, are special.
      {" QUJD", kMalformed, ""},
      {"\tQUJD", kMalformed, ""},
      {"\nQUJD", kMalformed, ""},
      {"Q UJD", kMalformed, ""},
      {"QU JD", kMalformed, ""},
      {"QUJ D", kMalformed, ""},
      {"QU\nJD", kMalformed, ""},
      {"QU\rD", kMalformed, ""},
      {"QUJD ", kMalformed, "ABC"},
      {"QUJD\t", kMalformed, "ABC"},
      {"QUJD\n", kMalformed, "ABC"},
      {"QUJD\f", kMalformed, "ABC"},
      {"QUJD QUJD", kMalformed, "ABC"},
      {"QUJD\nQUJD", kMalformed, "ABC"},
      {"QUJD\r", 3, "ABC"},
      {"QUJD\r\n", 3, "ABC"},
      {"QUJD\r\nQUJD", 3, "ABC"},
      {"QUJD\rgarbage", 3, "ABC"},
      {"QUI= ", 2, "AB"},
      {"QUI=\n", 2, "AB"},
      {"QQ== trailing text", 1, "A"},
      {"\r", 0, ""},
      {"\r\n", 0, ""},
      {"\rQUJD", 0, ""},
      {" \r", kMalformed, ""},
      {"+ ", kMalformed, ""},
      {"+ QUJD", 3, "ABC"},
      {"+ \r", 0, ""},
      {"+ \rQUJD", 0, ""},
      {"+  QUJD", kMalformed, ""},
      {"+ + QUJD", kMalformed, ""},
      {"+\r", kMalformed, ""},
      // A "+" without the space is a character: "+QUJ" is 62, 16, 20, 9.
      {"+QUJD", kMalformed, "\xF9\x05\x09"},
      {"+QUJ", 3, "\xF9\x05\x09"},
      // 0x7F and bytes from 0x80 up, including those that equal a valid
      // character, "=", a space or a carriage return in their low 7 bits.
      {"QUJ\x7F", kMalformed, ""},
      {"\x7FUJD", kMalformed, ""},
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
      // The bound: a group is written whole or not at all, and is checked
      // for malformed characters before its room is.
      {"QUJD", kTooLong, "", 0},
      {"QUJD", kTooLong, "", 2},
      {"QUJD", 3, "ABC", 3},
      {"QUI=", kTooLong, "", 1},
      {"QUI=", 2, "AB", 2},
      {"QQ==", kTooLong, "", 0},
      {"QQ==", 1, "A", 1},
      {"QUJDQUJD", kTooLong, "ABC", 5},
      {"QUJDQQ==", 4, "ABCA", 4},
      {"QUJDQUJ!", kMalformed, "ABC", 3},
      {"QUJDQUJD!", kTooLong, "ABC", 3},
      {"", kMalformed, "", 0},
      {"Q", kMalformed, "", 0},
      {"\r", 0, "", 0},
      // Bodies far longer than the buffer.
      {Repeat("QUJD", 43), kTooLong, Repeat("ABC", 42), 128},
      {Repeat("QUJD", 1000), kTooLong, Repeat("ABC", 42), 128},
      {Repeat("QUJD", 2500), kTooLong, Repeat("ABC", 5), 16},
      {Repeat("QUJD", 1000) + "\x80", kTooLong, Repeat("ABC", 5), 16},
      {Repeat("QUJD", 42) + "QQ==", 127, Repeat("ABC", 42) + "A", 128},
      {Repeat("QUJD", 42) + "QUI=", 128, Repeat("ABC", 42) + "AB", 128},
      {Repeat("QUJD", 42) + "!!!!", kMalformed, Repeat("ABC", 42), 128},
      {Repeat("QUJD", 100), 300, Repeat("ABC", 100), 300},
      {Repeat("Zm9v", 50) + "\r\n", 150, Repeat("foo", 50), 150},
      {Repeat("=", 5000), kMalformed, "", 128},
      {"+ " + Repeat("QUJD", 43) + "\r", kTooLong, Repeat("ABC", 42), 128},
  };
  return rows;
}

TEST(Base64Hostile, NamedRows) {
  for (const Row& row : Rows()) {
    ExpectRow(row);
  }
}

// Every byte value in every position of a group, as the first group of the
// text and as the second (after "Zm9v", "foo"). The group is "QUJD" ("ABC")
// with one character replaced.
enum class Class { kValid, kPad, kCarriageReturn, kTerminator, kOther };

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

Class Classify(unsigned char c) {
  if (c != 0 && kAlphabet.find(static_cast<char>(c)) != kAlphabet.npos) {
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
    bits = bits << 6 | static_cast<std::uint32_t>(kAlphabet.find(c));
  }
  return {static_cast<char>(bits >> 16), static_cast<char>(bits >> 8 & 0xFF),
          static_cast<char>(bits & 0xFF)};
}

Row GroupRow(std::string_view prefix, std::string_view decodedPrefix, std::size_t position,
             unsigned char byte) {
  std::string quad = "QUJD";
  quad[position] = static_cast<char>(byte);
  Row row{std::string{prefix} + quad, 0, std::string{decodedPrefix}};
  const auto errorAfterPrefix = [&] { row.result = kMalformed; };
  const auto stopAfterPrefix = [&] {
    row.result = static_cast<std::int32_t>(decodedPrefix.size());
  };
  switch (Classify(byte)) {
    case Class::kValid:
      row.bytes += FromSextets(quad);
      row.result = static_cast<std::int32_t>(row.bytes.size());
      break;
    case Class::kPad:
      if (position < 2) {
        errorAfterPrefix();
      } else {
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
        stopAfterPrefix();
      } else {
        errorAfterPrefix();
      }
      break;
    case Class::kOther:
      errorAfterPrefix();
      break;
  }
  return row;
}

TEST(Base64Hostile, EveryByteInEveryGroupPosition) {
  for (const bool second : {false, true}) {
    for (std::size_t position = 0; position < 4; ++position) {
      for (unsigned value = 0; value <= 0xFF; ++value) {
        ExpectRow(GroupRow(second ? "Zm9v" : "", second ? "foo" : "", position,
                           static_cast<unsigned char>(value)));
      }
    }
  }
}

}  // namespace
