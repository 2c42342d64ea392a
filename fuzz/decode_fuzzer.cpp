// SPDX-License-Identifier: Apache-2.0
// B64_Decode on any text and any bound. Input: one byte choosing the bound,
// then the text (up to its first zero byte).
//
// Checked: the result is -1, -2 or a count no larger than the bound; the bytes
// written are exactly the first |count| (on an error, exactly those of the
// groups before it), nothing is written past them; and result and bytes
// agree with a plain reading of the decoder's rules.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "encoding/base64.hpp"
#include "fuzz/fuzz_check.hpp"
#include "tests/test_util.hpp"

namespace {

using razodaruvi::fuzz::Require;
using razodaruvi::test::kBase64Alphabet;

constexpr std::size_t kMaxBound = 200;
constexpr std::size_t kGuard = 32;

struct Decoded {
  std::int32_t result;
  std::vector<std::uint8_t> bytes;  // what the decoder leaves in its output
};

// The rules as base64.hpp states them, written for clarity, not speed.
Decoded ReadByTheRules(std::string_view text, std::size_t bound) {
  const auto sextet = [](char c) { return kBase64Alphabet.find(c); };
  const auto valid = [&](char c) { return sextet(c) != std::string_view::npos; };

  Decoded d{0, {}};
  std::size_t pos = text.starts_with("+ ") ? 2 : 0;
  if (pos < text.size() && text[pos] == '\r') {
    return d;
  }
  for (;;) {
    if (text.size() - pos < 4) {
      d.result = razodaruvi::B64_MALFORMED;
      return d;
    }
    const std::string_view q = text.substr(pos, 4);
    if (!valid(q[0]) || !valid(q[1]) || !(valid(q[2]) || q[2] == '=') ||
        !(valid(q[3]) || q[3] == '=')) {
      d.result = razodaruvi::B64_MALFORMED;
      return d;
    }
    const std::size_t count = q[2] == '=' ? 1 : q[3] == '=' ? 2 : 3;
    if (d.bytes.size() + count > bound) {
      d.result = razodaruvi::B64_TOO_LONG;
      return d;
    }
    std::uint32_t bits = static_cast<std::uint32_t>(sextet(q[0]) << 18 | sextet(q[1]) << 12);
    if (count >= 2) {
      bits |= static_cast<std::uint32_t>(sextet(q[2]) << 6);
    }
    if (count == 3) {
      bits |= static_cast<std::uint32_t>(sextet(q[3]));
    }
    for (std::size_t i = 0; i < count; ++i) {
      d.bytes.push_back(static_cast<std::uint8_t>(bits >> (16 - 8 * i)));
    }
    pos += 4;
    if (q[3] == '=' || pos == text.size() || text[pos] == '\r') {
      d.result = static_cast<std::int32_t>(d.bytes.size());
      return d;
    }
  }
}

// Decodes into a buffer filled with |fill|, bound |bound|, followed by guard
// bytes of the same fill.
std::int32_t DecodeInto(std::array<std::uint8_t, kMaxBound + kGuard>& buffer, std::uint8_t fill,
                        std::size_t bound, const char* text) {
  buffer.fill(fill);
  return razodaruvi::B64_Decode(std::span{buffer}.first(bound), text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t bound = data[0] % (kMaxBound + 1);
  const auto text = razodaruvi::fuzz::ExactCString({data + 1, size - 1});

  std::array<std::uint8_t, kMaxBound + kGuard> a{};
  std::array<std::uint8_t, kMaxBound + kGuard> b{};
  const std::int32_t result = DecodeInto(a, 0x00, bound, text.text.get());
  const std::int32_t again = DecodeInto(b, 0xFF, bound, text.text.get());
  Require(result == again, "the result does not depend on the output's old contents");
  Require(result == razodaruvi::B64_MALFORMED || result == razodaruvi::B64_TOO_LONG ||
              (result >= 0 && static_cast<std::size_t>(result) <= bound),
          "the result is -1, -2 or a count within the bound");

  // A byte that differs between the two runs was not written.
  std::size_t written = 0;
  while (written < a.size() && a[written] == b[written]) {
    ++written;
  }
  for (std::size_t i = written; i < a.size(); ++i) {
    Require(a[i] == 0x00 && b[i] == 0xFF, "the bytes written form one run from the start");
  }
  Require(written <= bound, "nothing is written past the bound");
  if (result >= 0) {
    Require(written == static_cast<std::size_t>(result), "the count is the number written");
  }

  const Decoded expected = ReadByTheRules({text.text.get(), text.length}, bound);
  Require(result == expected.result, "the result follows the rules");
  Require(written == expected.bytes.size() &&
              std::equal(expected.bytes.begin(), expected.bytes.end(), a.begin()),
          "the bytes written follow the rules");
  return 0;
}
