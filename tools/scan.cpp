// SPDX-License-Identifier: Apache-2.0
// Markers and sealed texts in configuration files; see scan.hpp.
#include "scan.hpp"

namespace razodaruvi::tool {

namespace {

bool OpensMarker(std::string_view line, std::size_t at) {
  return line[at] == 'S' && line.substr(at).starts_with(kMarkerOpen);
}

}  // namespace

void FindMarkers(std::string_view line, std::vector<Marker>& found) {
  found.clear();
  std::size_t depth = 0;  // "(" outside markers not closed yet
  std::size_t at = 0;
  while (at < line.size()) {
    if (!OpensMarker(line, at)) {
      if (line[at] == '(') {
        ++depth;
      } else if (line[at] == ')') {
        if (depth > 0) {
          --depth;
        } else if (!found.empty() && found.back().end != 0) {
          found.back().runsOn = true;
        }
      }
      ++at;
      continue;
    }
    Marker marker{at, 0, true, false};
    std::size_t open = 1;
    std::size_t i = at + kMarkerOpen.size();
    for (; i < line.size(); ++i) {
      if (OpensMarker(line, i)) {
        marker.last = false;
        break;
      }
      if (line[i] == '(') {
        ++open;
      } else if (line[i] == ')' && --open == 0) {
        marker.end = i + 1;
        break;
      }
    }
    found.push_back(marker);
    // An unclosed marker's bytes count for nothing: the scan goes on at the
    // next "SEAL(", or stops at the line's end.
    at = marker.end != 0 ? marker.end : i;
  }
}

bool HoldsEscape(std::string_view password) {
  return password.find('\\') != std::string_view::npos ||
         password.find("''") != std::string_view::npos ||
         password.find("\"\"") != std::string_view::npos;
}

std::size_t SealedTextEnd(std::string_view text, std::size_t at) {
  std::size_t end = at + kTag.size();
  if (text.substr(end).starts_with("+ ")) {
    end += 2;
  }
  while (end < text.size() && IsBase64Character(text[end])) {
    ++end;
  }
  return end;
}

}  // namespace razodaruvi::tool
