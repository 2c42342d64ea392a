// SPDX-License-Identifier: Apache-2.0
// Where SEAL(password) markers and sealed texts sit in configuration files.
#ifndef RAZODARUVI_TOOLS_SCAN_HPP_
#define RAZODARUVI_TOOLS_SCAN_HPP_

#include <cstddef>
#include <string_view>
#include <vector>

#include "razodaruvi.hpp"

namespace razodaruvi::tool {

inline constexpr std::string_view kMarkerOpen = "SEAL(";
inline constexpr std::string_view kTag = VUDOV_TAG;
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A SEAL(password) marker in a piece of text. It ends at the ")" that balances
// its "(", so a password may hold balanced parentheses; it cannot hold "SEAL(".
struct Marker {
  std::size_t begin = 0;  // at the "S"
  std::size_t end = 0;    // one past the ")"; 0 when there is none
  bool last = true;       // no other marker starts inside it
  // A ")" that nothing opened follows it before the next marker, so its
  // password may run on to it: SEAL(ab)c) could mean "ab" or "ab)c".
  bool runsOn = false;
  std::string_view Password(std::string_view text) const {
    const std::size_t from = begin + kMarkerOpen.size();
    return text.substr(from, end - 1 - from);
  }
  // What is wrong with a marker whose end is 0, for a message.
  std::string_view Unclosed() const {
    return last ? "a SEAL( marker has no closing \")\" on its line"
                : "a SEAL( marker has no closing \")\" before the next SEAL( on its line";
  }
};

inline constexpr std::string_view kAmbiguousMarker =
    "a \")\" after a SEAL(...) marker closes nothing, so where its password ends is unclear; "
    "seal the password with razodaruvi seal and put the sealed text in place of the marker";

// FindMarkers sets |found| to the markers of |line|, in order. The line holds
// no CR or LF: a lone CR ends a line for markers, as it does for YAML and for
// editors that show it so.
void FindMarkers(std::string_view line, std::vector<Marker>& found);

// ForEachLineOf calls |each(line, offset)| for each line of |text|: each part
// that a LF, a CR or a CRLF ends, and the rest, in order; |offset| is where
// the line starts.
template <typename Function>
void ForEachLineOf(std::string_view text, Function each) {
  std::size_t offset = 0;
  for (;;) {
    const std::size_t end = text.find_first_of("\r\n", offset);
    if (end == std::string_view::npos) {
      each(text.substr(offset), offset);
      return;
    }
    each(text.substr(offset, end - offset), offset);
    offset = end + (text.substr(end).starts_with("\r\n") ? 2 : 1);
  }
}

// Whether |c| can be part of a Base64 body: the alphabet's letters, digits,
// "+" and "/", and the "=" padding.
constexpr bool IsBase64Character(char c) noexcept {
  return is_base64_digit(c) || c == '=';
}

inline constexpr std::string_view kBase64AfterMarker =
    "a SEAL(...) marker is followed by a letter, digit, \"+\", \"/\" or \"=\", which a host "
    "would read as part of the sealed text; put a space or a quote after the marker";

// HoldsEscape tells whether |password| holds a backslash or a doubled quote,
// which shells, INI and .properties files may read as escapes: what such a
// file means by them is not the bytes written.
bool HoldsEscape(std::string_view password);

// SealedTextEnd gives the end of the sealed text whose tag is at |at| in
// |text|: past the tag, a "+ " the library would skip, and the characters a
// Base64 body may hold.
std::size_t SealedTextEnd(std::string_view text, std::size_t at);

// ForEachSealedText calls |each(at, end)| for every sealed text of |text|, in
// order, with |at| at its tag and |end| one past it.
template <typename Function>
void ForEachSealedText(std::string_view text, Function each) {
  for (std::size_t at = text.find(kTag); at != std::string_view::npos;) {
    const std::size_t end = SealedTextEnd(text, at);
    each(at, end);
    at = text.find(kTag, end);
  }
}

}  // namespace razodaruvi::tool

#endif  // RAZODARUVI_TOOLS_SCAN_HPP_
