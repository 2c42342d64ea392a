// SPDX-License-Identifier: Apache-2.0
// Base64 with the standard alphabet and "=" padding: a plain encoder, and a
// tolerant decoder that accepts the forms a sealed text takes after being
// pasted into configuration files.
#ifndef RAZODARUVI_ENCODING_BASE64_HPP_
#define RAZODARUVI_ENCODING_BASE64_HPP_

#include <cstddef>
#include <cstdint>
#include <span>

namespace razodaruvi {

// B64_Decode results other than a byte count.
inline constexpr std::int32_t B64_MALFORMED = -1;
inline constexpr std::int32_t B64_TOO_LONG = -2;

// B64_EncodedLength is the number of characters B64_Encode writes for |length|
// input bytes, without the terminator: 4 * ceil(length / 3).
constexpr std::size_t B64_EncodedLength(std::size_t length) noexcept {
  return (length + 2) / 3 * 4;
}

// B64_Encode writes the Base64 form of |src| to |dst|, in one line, followed by
// a zero terminator. |dst| must hold B64_EncodedLength(src.size()) + 1 bytes.
void B64_Encode(std::span<char> dst, std::span<const std::uint8_t> src) noexcept;

// B64_Decode decodes the zero-terminated text |src| into |dst| and returns the
// number of bytes written. The rules, in order:
//  - a leading "+ " (plus, space) is skipped, once;
//  - a carriage return next returns 0;
//  - then the text is read in groups of four characters, of which the first
//    two must be in the alphabet and the last two in the alphabet or "=";
//    "xy==" gives one byte, "xyz=" two, "xy=z" one (z is not used);
//  - decoding stops, returning the count, after a group whose last character
//    is "=", or when the next group would start at the terminator or at a
//    carriage return; whatever follows is not read.
// Any other character, or a terminator inside a group, returns B64_MALFORMED.
// A group is checked whole before any of its bytes is written, so on an error
// |dst| holds exactly the bytes of the earlier groups.
//
// Nothing is written past |dst|: when a group's bytes would not fit, the
// result is B64_TOO_LONG. Nothing is read past the terminator of |src|.
std::int32_t B64_Decode(std::span<std::uint8_t> dst, const char* src) noexcept;

}  // namespace razodaruvi

#endif  // RAZODARUVI_ENCODING_BASE64_HPP_
