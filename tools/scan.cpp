// Markers and sealed texts in lines of configuration files; see scan.hpp.
#include "scan.hpp"

#include <string>

namespace razodaruvi::tool {
namespace {

constexpr bool IsBlank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\r';
}

// Whether |c| can be part of a Base64 body: the alphabet's letters, digits,
// "+" and "/", and the "=" padding.
constexpr bool IsBodyCharacter(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

}  // namespace

bool IsYaml(std::string_view file) {
  std::string lower;
  for (const char c : file.substr(file.find_last_of('/') + 1)) {
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return lower.ends_with(".yml") || lower.ends_with(".yaml");
}

bool StartsYamlValue(std::string_view line, std::size_t at) {
  std::size_t end = at;
  while (end > 0 && IsBlank(line[end - 1])) {
    --end;
  }
  if (end == at || end == 0) {
    return false;
  }
  const char indicator = line[end - 1];
  if (indicator == ':') {
    return true;
  }
  // A "-" counts only as a list item: nothing but indentation before it.
  return indicator == '-' &&
         line.substr(0, end - 1).find_first_not_of(" \t") == std::string_view::npos;
}

bool EndsYamlValue(std::string_view line, std::size_t from) {
  std::size_t at = from;
  while (at < line.size() && IsBlank(line[at])) {
    ++at;
  }
  return at == line.size() || (at > from && line[at] == '#');
}

std::vector<Marker> FindMarkers(std::string_view line) {
  std::vector<Marker> markers;
  for (std::size_t begin = line.find(kMarkerOpen); begin != std::string_view::npos;) {
    const std::size_t from = begin + kMarkerOpen.size();
    const std::size_t next = line.find(kMarkerOpen, from);
    const std::size_t close = line.substr(0, next).rfind(')');
    Marker marker{begin, 0, next == std::string_view::npos};
    if (close != std::string_view::npos && close >= from) {
      marker.end = close + 1;
    }
    markers.push_back(marker);
    begin = next;
  }
  return markers;
}

std::size_t SealedTextEnd(std::string_view line, std::size_t at) {
  std::size_t end = at + kTag.size();
  if (line.substr(end).starts_with("+ ")) {
    end += 2;
  }
  while (end < line.size() && IsBodyCharacter(line[end])) {
    ++end;
  }
  return end;
}

}  // namespace razodaruvi::tool
