// SPDX-License-Identifier: Apache-2.0
// Base64; the contract is in base64.hpp.
#include "encoding/base64.hpp"

#include <array>
#include <string_view>

namespace razodaruvi {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kPad = '=';

// What each byte decodes to: its 6-bit value, kPadValue for "=", or kInvalid
// (the terminator, and every byte from 0x80 up, included), so that one lookup
// answers every question the decoder asks of a character.
constexpr std::int8_t kInvalid = -1;
constexpr std::int8_t kPadValue = -2;

constexpr std::array<std::int8_t, 256> MakeDecodeTable() noexcept {
  std::array<std::int8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  table[kPad] = kPadValue;
  return table;
}

constexpr std::array<std::int8_t, 256> kDecode = MakeDecodeTable();

constexpr char Encode6(std::uint32_t v) noexcept {
  return kAlphabet[v & 0x3F];
}

}  // namespace

void B64_Encode(std::span<char> dst, std::span<const std::uint8_t> src) noexcept {
  std::size_t out = 0;
  std::size_t in = 0;
  for (; in + 3 <= src.size(); in += 3) {
    const std::uint32_t group = (std::uint32_t{src[in]} << 16) | (std::uint32_t{src[in + 1]} << 8) |
                                std::uint32_t{src[in + 2]};
    dst[out++] = Encode6(group >> 18);
    dst[out++] = Encode6(group >> 12);
    dst[out++] = Encode6(group >> 6);
    dst[out++] = Encode6(group);
  }
  const std::size_t rest = src.size() - in;
  if (rest > 0) {
    const std::uint32_t group =
        (std::uint32_t{src[in]} << 16) | (rest == 2 ? std::uint32_t{src[in + 1]} << 8 : 0U);
    dst[out++] = Encode6(group >> 18);
    dst[out++] = Encode6(group >> 12);
    dst[out++] = rest == 2 ? Encode6(group >> 6) : static_cast<char>(kPad);
    dst[out++] = static_cast<char>(kPad);
  }
  dst[out] = '\0';
}

std::int32_t B64_Decode(std::span<std::uint8_t> dst, const char* src) noexcept {
  const auto at = [src](std::size_t i) { return static_cast<unsigned char>(src[i]); };
  std::size_t pos = 0;
  if (at(0) == '+' && at(1) == ' ') {
    pos = 2;
  }
  if (at(pos) == '\r') {
    return 0;
  }

  std::size_t count = 0;
  for (;;) {
    // Each test fails on the terminator, so no character after it is read.
    // The first two must be in the alphabet, the last two in it or "=".
    const std::int8_t d0 = kDecode[at(pos)];
    if (d0 < 0) {
      return B64_MALFORMED;
    }
    const std::int8_t d1 = kDecode[at(pos + 1)];
    if (d1 < 0) {
      return B64_MALFORMED;
    }
    const std::int8_t d2 = kDecode[at(pos + 2)];
    if (d2 == kInvalid) {
      return B64_MALFORMED;
    }
    const std::int8_t d3 = kDecode[at(pos + 3)];
    if (d3 == kInvalid) {
      return B64_MALFORMED;
    }

    const std::size_t bytes = d2 == kPadValue ? 1 : d3 == kPadValue ? 2 : 3;
    if (bytes > dst.size() - count) {
      return B64_TOO_LONG;
    }
    const auto u0 = static_cast<std::uint32_t>(d0);
    const auto u1 = static_cast<std::uint32_t>(d1);
    dst[count++] = static_cast<std::uint8_t>((u0 << 2) | (u1 >> 4));
    if (bytes >= 2) {
      const auto u2 = static_cast<std::uint32_t>(d2);
      dst[count++] = static_cast<std::uint8_t>((u1 << 4) | (u2 >> 2));
      if (bytes == 3) {
        dst[count++] = static_cast<std::uint8_t>((u2 << 6) | static_cast<std::uint32_t>(d3));
      }
    }

    pos += 4;
    if (d3 == kPadValue || at(pos) == '\0' || at(pos) == '\r') {
      return static_cast<std::int32_t>(count);
    }
  }
}

}  // namespace razodaruvi
