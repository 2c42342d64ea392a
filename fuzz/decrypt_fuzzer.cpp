// SPDX-License-Identifier: Apache-2.0
// VUDOV_Decrypt on any text and any outSize. Input: one byte choosing outSize
// (and whether |out| is null), then the text (up to its first zero byte).
//
// Checked, with guard bytes on both sides of |out|: nothing outside |out| is
// touched; on failure |out| is unchanged; on success |out| holds the same
// string as an opening into a buffer of VUDOV_OPENED_BUFFER_SIZE, terminated
// within outSize, with out[outSize - 1] zero and the bytes between the two
// zeros unchanged; and success or failure is what the contract says.
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "encoding/base64.hpp"
#include "fuzz/fuzz_check.hpp"
#include "razodaruvi.h"

namespace {

using razodaruvi::fuzz::Require;

constexpr std::size_t kGuard = 64;
constexpr int kLargestOut = 2 * VUDOV_OPENED_BUFFER_SIZE;
constexpr std::string_view kTag = "!@#$%^";

// Selector bytes 0..199 give outSize -8..191; the others give the edges.
constexpr std::array<int, 8> kEdgeSizes = {
    INT_MIN,    INT_MIN + 1, -1, 0, 1, VUDOV_OPENED_BUFFER_SIZE, VUDOV_OPENED_BUFFER_SIZE - 1,
    kLargestOut};

int OutSizeFor(std::uint8_t selector) {
  if (selector < 200) {
    return static_cast<int>(selector) - 8;
  }
  return kEdgeSizes[static_cast<std::size_t>(selector - 200) % kEdgeSizes.size()];
}

// |out| with guard bytes on both sides, each byte set from its position.
using Region = std::array<char, kGuard + kLargestOut + kGuard>;

Region Patterned() {
  Region region;
  for (std::size_t i = 0; i < region.size(); ++i) {
    region[i] = static_cast<char>(0xA5 ^ (i * 7));
  }
  return region;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const int outSize = OutSizeFor(data[0]);
  const bool nullOut = data[0] >= 248;
  const auto text = razodaruvi::fuzz::ExactCString({data + 1, size - 1});
  const std::string_view sealed{text.text.get(), text.length};

  std::array<char, VUDOV_OPENED_BUFFER_SIZE> reference{};
  const bool referenceOk =
      VUDOV_Decrypt(text.text.get(), reference.data(), VUDOV_OPENED_BUFFER_SIZE);
  const std::size_t referenceLength = std::strlen(reference.data());

  // Whether the text opens at all: it needs the tag and a body that is not
  // too long for the decoder's 128 bytes.
  std::array<std::uint8_t, 128> body{};
  const std::int32_t decoded =
      sealed.starts_with(kTag) ? razodaruvi::B64_Decode(body, text.text.get() + kTag.size()) : 0;
  Require(referenceOk == (sealed.starts_with(kTag) && decoded != razodaruvi::B64_TOO_LONG),
          "a text opens exactly when it has the tag and a body of at most 128 bytes");
  Require(!referenceOk || decoded > 0 || referenceLength == 0,
          "an empty or malformed body opens to the empty string");
  Require(!referenceOk || referenceLength <= static_cast<std::size_t>(std::max(decoded, 0) + 15),
          "the opened text is no longer than the blocks decoded");

  Region region = Patterned();
  char* const out = nullOut ? nullptr : region.data() + kGuard;
  const bool ok = VUDOV_Decrypt(text.text.get(), out, outSize);

  const bool fits = outSize > 0 && referenceLength < static_cast<std::size_t>(outSize);
  Require(ok == (referenceOk && fits && !nullOut),
          "success exactly when the text opens, out is not null and the result fits");

  // Expected contents of the whole region after the call.
  Region expected = Patterned();
  if (ok) {
    std::memcpy(expected.data() + kGuard, reference.data(), referenceLength + 1);
    expected[kGuard + static_cast<std::size_t>(outSize) - 1] = '\0';
  }
  Require(region == expected, ok ? "success writes the text, its terminator and out[outSize - 1]"
                                 : "failure leaves out and its surroundings untouched");
  return 0;
}
