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

// A SEAL(password) marker. It ends at the ")" that balances its "(", so a
// password may hold balanced parentheses; it cannot hold "SEAL(".
struct Marker {
  std::size_t begin = 0;  // at the "S"
  std::size_t end = 0;    // one past the ")"; 0 when there is none
  bool last = true;       // no other marker starts inside it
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

struct Markers {
  std::vector<Marker> markers;  // in order
  // A ")" that nothing opened follows a marker, so the password may run on to
  // it: SEAL(ab)c) could mean "ab" or "ab)c".
  bool ambiguous = false;
};

inline constexpr std::string_view kAmbiguousMarker =
    "a \")\" after a SEAL(...) marker closes nothing, so where its password ends is unclear; "
    "seal the password with razodaruvi seal and put the sealed text in place of the marker";

// FindMarkers gives the markers of |line|, which holds no CR: a lone CR ends a
// line for markers, as it does for YAML and for editors that show it so.
Markers FindMarkers(std::string_view line);

// ForEachPartSplitAtCr calls |each(piece, crAfter)| for each part of |line| that a CR
// ends, and for the rest, in order; |crAfter| tells whether a CR follows.
template <typename Function>
void ForEachPartSplitAtCr(std::string_view line, Function each) {
  for (;;) {
    const std::size_t cr = line.find('\r');
    if (cr == std::string_view::npos) {
      each(line, false);
      return;
    }
    each(line.substr(0, cr), true);
    line.remove_prefix(cr + 1);
  }
}

// HoldsEscape tells whether |password| holds a backslash or a doubled quote,
// which YAML, JSON, TOML, shells and .properties files may read as escapes:
// what the file means by them is not the bytes written.
bool HoldsEscape(std::string_view password);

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

// A span of a line that YAML reading treats as one piece of a scalar: a
// marker, or a sealed text.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// What a YAML file's earlier lines leave open, as far as quoting goes.
struct YamlState {
  char quote = 0;  // '"' or '\'' while a quoted scalar runs on
  int flow = 0;    // depth of "[" and "{"
  // Columns of a node's key or "-", npos at a document's root.
  bool block = false;           // a "|" or ">" block scalar runs on
  std::size_t blockParent = 0;  // the column of its node
  bool plain = false;           // a plain scalar may run on to a more indented line
  bool plainFromSpan = false;   // and a span starts it
  std::size_t plainParent = 0;  // the column of its node
  bool valuePending = false;    // a line ended in "key:" or "-": its value follows
  std::size_t valueParent = 0;  // the column of that key or "-"
  bool content = false;         // the document has a node already
  // Set for the line just read: it goes on with a plain scalar that a span
  // starts, so quotes around that span's line alone would change the scalar.
  bool continuesSpan = false;
};

// Where a span stands in YAML: at the start of a plain (unquoted) scalar,
// which then runs to |scalarEnd|; or inside a quoted, block or plain scalar,
// where its characters are taken as written.
struct YamlPlace {
  bool plainStart = false;
  std::size_t scalarEnd = 0;
};

// PlaceInYaml gives the place of each of |spans| (in order, not overlapping)
// in the YAML |line| (no CR), and carries |state| on to the next line. A span
// at the start of a plain scalar is what a sealed text cannot be: its "!"
// starts a tag there.
std::vector<YamlPlace> PlaceInYaml(YamlState& state, std::string_view line,
                                   const std::vector<Span>& spans);

}  // namespace razodaruvi::tool

#endif  // RAZODARUVI_TOOLS_SCAN_HPP_
