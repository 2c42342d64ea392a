// Where SEAL(password) markers and sealed texts sit in the lines of
// configuration files, and where YAML would read a sealed text as a tag.
#ifndef RAZODARUVI_TOOLS_SCAN_HPP_
#define RAZODARUVI_TOOLS_SCAN_HPP_

#include <cstddef>
#include <string_view>
#include <vector>

#include "razodaruvi.h"

namespace razodaruvi::tool {

inline constexpr std::string_view kMarkerOpen = "SEAL(";
inline constexpr std::string_view kTag = VUDOV_TAG;

// A SEAL(password) marker. It runs to the last ")" before the next "SEAL(" on
// its line, or to the line's last ")" when it is the line's last marker; so a
// ")" inside the password works, and a password cannot hold "SEAL(".
struct Marker {
  std::size_t begin = 0;  // at the "S"
  std::size_t end = 0;    // one past the ")"; 0 when there is none
  bool last = true;       // no other marker follows on the line
  std::string_view Password(std::string_view line) const {
    const std::size_t from = begin + kMarkerOpen.size();
    return line.substr(from, end - 1 - from);
  }
  // What is wrong with a marker whose end is 0, for a message.
  std::string_view Unclosed() const {
    return last ? "a SEAL( marker has no closing \")\" on its line"
                : "a SEAL( marker has no closing \")\" before the next SEAL( on its line";
  }
};

// FindMarkers gives the markers of |line|, in order.
std::vector<Marker> FindMarkers(std::string_view line);

// SealedTextEnd gives the end of the sealed text whose tag is at |at| in
// |line|: past the tag, a "+ " the library would skip, and the characters a
// Base64 body may hold.
std::size_t SealedTextEnd(std::string_view line, std::size_t at);

// ForEachSealedText calls |each(at, end)| for every sealed text of |line|, in
// order, with |at| at its tag and |end| one past it.
template <typename Function>
void ForEachSealedText(std::string_view line, Function each) {
  for (std::size_t at = line.find(kTag); at != std::string_view::npos;) {
    const std::size_t end = SealedTextEnd(line, at);
    each(at, end);
    at = line.find(kTag, end);
  }
}

// IsYaml tells whether |file| is named as a YAML file (.yml, .yaml, in any
// case), where an unquoted "!" starts a tag.
bool IsYaml(std::string_view file);

// StartsYamlValue tells whether what starts at |at| in a YAML |line| begins a
// value of its own: it follows "key:" or a list's "-", and blanks. Such a
// value is a plain scalar unless quoted, so a sealed text there reads as a tag.
bool StartsYamlValue(std::string_view line, std::size_t at);

// EndsYamlValue tells whether nothing but blanks, or blanks and a comment,
// follow |from| in a YAML |line|.
bool EndsYamlValue(std::string_view line, std::size_t from);

}  // namespace razodaruvi::tool

#endif  // RAZODARUVI_TOOLS_SCAN_HPP_
