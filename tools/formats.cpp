// SPDX-License-Identifier: Apache-2.0
// Formats by name, markers and sealed texts in whole files, and the formats
// read line by line; see formats.hpp.
#include "formats.hpp"

#include <algorithm>
#include <cstring>

#include "wipe.hpp"

namespace razodaruvi::tool {
namespace {

std::string Lower(std::string_view text) {
  std::string lower{text};
  for (char& c : lower) {
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return lower;
}

constexpr bool IsUtf8Lead(char c) noexcept {
  return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
}

// Counts the UTF-8 characters of |bytes| up to each offset asked for, in
// order, as YAML's parser counts them: after a leading byte-order mark.
class CharacterCount {
 public:
  explicit CharacterCount(std::string_view bytes)
      : bytes_(bytes), at_(bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0) {}
  std::size_t Before(std::size_t offset) {
    count_ += static_cast<std::size_t>(
        std::count_if(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                      bytes_.begin() + static_cast<std::ptrdiff_t>(offset), IsUtf8Lead));
    at_ = offset;
    return count_;
  }

 private:
  std::string_view bytes_;
  std::size_t at_;
  std::size_t count_ = 0;
};

// Counts the LFs of |bytes| up to each offset asked for, in order.
class LineCount {
 public:
  explicit LineCount(std::string_view bytes) : bytes_(bytes) {}
  std::size_t At(std::size_t offset) {
    line_ += static_cast<std::size_t>(
        std::count(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                   bytes_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
    at_ = offset;
    return line_;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
};

}  // namespace

Format FormatOfName(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::string base = Lower(slash == std::string_view::npos ? name : name.substr(slash + 1));
  const auto endsWith = [&](std::string_view suffix) { return base.ends_with(suffix); };
  if (endsWith(".yml") || endsWith(".yaml")) {
    return Format::kYaml;
  }
  if (endsWith(".json")) {
    return Format::kJson;
  }
  if (endsWith(".toml")) {
    return Format::kToml;
  }
  if (endsWith(".properties")) {
    return Format::kProperties;
  }
  if (endsWith(".env") || base.starts_with(".env.")) {
    return Format::kEnv;
  }
  if (endsWith(".ini") || endsWith(".cfg")) {
    return Format::kIni;
  }
  if (endsWith(".conf")) {
    return Format::kConf;
  }
  return Format::kText;
}

std::size_t CountMarkers(std::string_view bytes) {
  std::size_t count = 0;
  for (std::size_t at = bytes.find(kMarkerOpen); at != std::string_view::npos;
       at = bytes.find(kMarkerOpen, at + 1)) {
    ++count;
  }
  return count;
}

std::vector<Site> FindSites(std::string_view bytes) {
  std::vector<Site> sites;
  sites.reserve(CountMarkers(bytes));
  CharacterCount characters{bytes};
  LineCount lines{bytes};
  std::vector<Marker> markers;
  std::size_t end = 0;  // of the last piece read
  // Each piece that holds "SEAL(" is found from it, and read whole.
  for (std::size_t at = bytes.find(kMarkerOpen); at != std::string_view::npos;
       at = bytes.find(kMarkerOpen, end)) {
    std::size_t start = at;
    while (start > end && bytes[start - 1] != '\n' && bytes[start - 1] != '\r') {
      --start;
    }
    const std::size_t lf = bytes.find('\n', at);
    const std::size_t cr = bytes.substr(0, lf).find('\r', at);
    end = cr != std::string_view::npos ? cr : lf;
    if (end == std::string_view::npos) {
      end = bytes.size();
    }
    FindMarkers(bytes.substr(start, end - start), markers);
    const std::size_t line = lines.At(start);
    for (Marker marker : markers) {
      marker.begin += start;
      marker.end += marker.end != 0 ? start : 0;
      Site site;
      site.marker = marker;
      site.line = line;
      site.characters = characters.Before(marker.begin);
      sites.push_back(site);
    }
  }
  return sites;
}

std::vector<TextSite> FindTexts(std::string_view bytes) {
  std::vector<TextSite> texts;
  CharacterCount characters{bytes};
  LineCount lines{bytes};
  ForEachSealedText(bytes, [&](std::size_t at, std::size_t end) {
    texts.push_back({at, end, lines.At(at), characters.Before(at), {}});
  });
  return texts;
}

ResultBuffer::~ResultBuffer() {
  if (data_) {
    Wipe({data_.get(), size_});
  }
}

void ResultBuffer::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) {
    return;
  }
  // Left uninitialised: pages that are never written take no memory.
  std::unique_ptr<char[]> grown{new char[capacity]};
  if (size_ > 0) {
    std::memcpy(grown.get(), data_.get(), size_);
    Wipe({data_.get(), size_});
  }
  data_ = std::move(grown);
  capacity_ = capacity;
}

void ResultBuffer::Append(std::string_view more) {
  if (more.size() > capacity_ - size_) {
    Reserve(std::max(2 * capacity_, size_ + more.size()));
  }
  if (!more.empty()) {
    std::memcpy(data_.get() + size_, more.data(), more.size());
    size_ += more.size();
  }
}

void MatchValue(std::string_view bytes, std::string_view value, std::span<Site> sites,
                std::string_view readsOtherwise, std::vector<Marker>& markers) {
  markers.clear();
  if (sites.size() == 1 && sites[0].marker.end != 0 &&
      value == bytes.substr(sites[0].marker.begin, sites[0].marker.end - sites[0].marker.begin)) {
    // The value is the marker, as written: the common case, and settled.
    markers.push_back({0, value.size(), true, false});
    return;
  }
  std::vector<Marker> found;
  ForEachLineOf(value, [&](std::string_view piece, std::size_t offset) {
    FindMarkers(piece, found);
    for (Marker marker : found) {
      marker.begin += offset;
      marker.end += marker.end != 0 ? offset : 0;
      markers.push_back(marker);
    }
  });
  bool same = markers.size() == sites.size();
  bool escaped = false;
  for (std::size_t i = 0; same && i < sites.size(); ++i) {
    const Marker& raw = sites[i].marker;
    if ((raw.end == 0) != (markers[i].end == 0)) {
      same = false;
    } else if (raw.end != 0 && raw.Password(bytes) != markers[i].Password(value)) {
      same = false;
      escaped = escaped || HoldsEscape(raw.Password(bytes));
    }
  }
  for (std::size_t i = 0; i < sites.size(); ++i) {
    escaped = escaped || (sites[i].marker.end != 0 && HoldsEscape(sites[i].marker.Password(bytes)));
  }
  if (!same) {
    for (Site& site : sites) {
      Refuse(site, escaped ? kEscapedPassword : readsOtherwise);
    }
    return;
  }
  for (const Marker& marker : markers) {
    if (marker.runsOn) {
      // Where a password ends is unclear for every marker of the value.
      for (Site& site : sites) {
        Refuse(site, kAmbiguousMarker);
      }
    }
  }
  for (std::size_t i = 0; i < sites.size(); ++i) {
    const std::size_t end = markers[i].end;
    if (end != 0 && end < value.size() && IsBase64Character(value[end])) {
      Refuse(sites[i], kBase64AfterMarker);
    }
  }
}

void SealedValue(std::string_view value, const std::vector<Marker>& markers,
                 std::span<const Site> sites, std::span<const std::string_view> texts,
                 std::string& sealed) {
  sealed.clear();
  std::size_t copied = 0;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    if (sites[i].Refused()) {
      continue;
    }
    sealed.append(value.substr(copied, markers[i].begin - copied));
    sealed.append(texts[i]);
    copied = markers[i].end;
  }
  sealed.append(value.substr(copied));
}

std::vector<std::string> SealedTexts(std::string_view bytes, std::span<const Site> sites,
                                     Sealer& sealer) {
  std::vector<std::string> texts;
  for (const Site& site : sites) {
    texts.emplace_back(site.Refused() ? std::string_view{} : sealer.Text(bytes, site));
  }
  return texts;
}

std::size_t LineOf(std::string_view bytes, std::size_t offset) {
  offset = std::min(offset, bytes.size());
  return 1 + static_cast<std::size_t>(std::count(
                 bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

namespace {

constexpr std::string_view kMarkerInKey =
    "a SEAL(...) marker in a key (before the line's first \"=\" or \":\"), where the sealed "
    "text's characters would change the key; seal values only";

// Where the key of |line| ends in a file of |format|: markers before it are
// in the key. 0 for a line without one (blank, a comment, or a value carried
// on from the line before); npos when the whole line is a key (or an INI
// section's name).
class Keys {
 public:
  explicit Keys(Format format) : format_(format) {}

  std::size_t End(std::string_view line) {
    const bool carried = carryOn_;
    const std::size_t start = line.find_first_not_of(" \t\f");
    carryOn_ = format_ == Format::kProperties && EndsInOddBackslashes(line);
    if (start == std::string_view::npos) {
      option_ = option_ && format_ == Format::kIni;
      return 0;
    }
    const char first = line[start];
    if (first == '#' || first == ';' || (first == '!' && format_ == Format::kProperties)) {
      return 0;
    }
    if (carried) {
      return 0;  // a .properties value that the line before carries on
    }
    if (format_ == Format::kIni) {
      if (first == '[') {
        option_ = false;
        return std::string_view::npos;  // a section's name, a key of sorts
      }
      if (start > 0 && option_) {
        return 0;  // a value carried on, indented under its option
      }
    }
    const std::string_view separators = format_ == Format::kProperties ? "=: \t\f" : "=:";
    const std::size_t separator = line.find_first_of(separators, start);
    option_ = true;
    if (separator != std::string_view::npos) {
      return separator;
    }
    // A line without a separator: a key alone in these formats, and in a
    // .conf file a keyword and its words.
    return format_ == Format::kConf ? 0 : std::string_view::npos;
  }

 private:
  static bool EndsInOddBackslashes(std::string_view line) {
    std::size_t count = 0;
    while (count < line.size() && line[line.size() - 1 - count] == '\\') {
      ++count;
    }
    return count % 2 == 1;
  }

  Format format_;
  bool carryOn_ = false;
  bool option_ = false;
};

}  // namespace

void RefuseAmbiguousPieces(std::string_view bytes, std::vector<Site>& sites) {
  // Sites of one piece are next to each other, with no line break between.
  const auto samePiece = [&](const Site& a, const Site& b) {
    const std::size_t from = std::min(a.marker.begin, b.marker.begin);
    const std::size_t to = std::max(a.marker.begin, b.marker.begin);
    return bytes.substr(from, to - from).find_first_of("\r\n") == std::string_view::npos;
  };
  for (std::size_t i = 0; i < sites.size(); ++i) {
    if (!sites[i].marker.runsOn) {
      continue;
    }
    for (std::size_t j = i; j-- > 0 && samePiece(sites[j], sites[i]);) {
      Refuse(sites[j], kAmbiguousMarker);
    }
    for (std::size_t j = i; j < sites.size() && samePiece(sites[j], sites[i]); ++j) {
      Refuse(sites[j], kAmbiguousMarker);
    }
  }
}

void AppendSealed(std::string_view bytes, const std::vector<Site>& sites, Sealer& sealer,
                  Outcome& outcome) {
  std::size_t copied = 0;
  for (const Site& site : sites) {
    if (site.Refused()) {
      continue;
    }
    outcome.result.Append(bytes.substr(copied, site.marker.begin - copied));
    outcome.result.Append(sealer.Text(bytes, site));
    ++outcome.sealedCount;
    copied = site.marker.end;
  }
  outcome.result.Append(bytes.substr(copied));
}

void RewriteLines(Format format, std::string_view bytes, std::vector<Site>& sites, Sealer& sealer,
                  Outcome& outcome) {
  const bool keyed = format == Format::kConf || format == Format::kIni || format == Format::kEnv ||
                     format == Format::kProperties;
  if (keyed) {
    Keys keys{format};
    std::size_t next = 0;
    ForEachLineOf(bytes, [&](std::string_view line, std::size_t offset) {
      const std::size_t keyEnd = keys.End(line);
      for (; next < sites.size() && sites[next].marker.begin < offset + line.size(); ++next) {
        if (keyEnd != 0 && sites[next].marker.begin - offset < keyEnd) {
          Refuse(sites[next], kMarkerInKey);
        }
      }
    });
  }
  for (Site& site : sites) {
    if (!site.Refused() && HoldsEscape(site.marker.Password(bytes))) {
      Refuse(site, kEscapedPassword);
    }
  }
  AppendSealed(bytes, sites, sealer, outcome);
}

}  // namespace razodaruvi::tool
