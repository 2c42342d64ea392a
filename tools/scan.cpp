// Markers and sealed texts in lines of configuration files; see scan.hpp.
#include "scan.hpp"

#include <algorithm>
#include <string>

#include "razodaruvi.hpp"

namespace razodaruvi::tool {
namespace {

// Whether |c| can be part of a Base64 body: the alphabet's letters, digits,
// "+" and "/", and the "=" padding.
constexpr bool IsBodyCharacter(char c) noexcept {
  return is_base64_digit(c) || c == '=';
}

}  // namespace

bool IsYaml(std::string_view file) {
  std::string lower;
  for (const char c : file.substr(file.find_last_of('/') + 1)) {
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return lower.ends_with(".yml") || lower.ends_with(".yaml");
}

Markers FindMarkers(std::string_view line) {
  Markers found;
  std::size_t depth = 0;  // "(" outside markers not closed yet
  bool afterMarker = false;
  std::size_t at = 0;
  while (at < line.size()) {
    if (!line.substr(at).starts_with(kMarkerOpen)) {
      if (line[at] == '(') {
        ++depth;
      } else if (line[at] == ')') {
        if (depth > 0) {
          --depth;
        } else if (afterMarker) {
          found.ambiguous = true;
        }
      }
      ++at;
      continue;
    }
    Marker marker{at, 0, true};
    std::size_t open = 1;
    std::size_t i = at + kMarkerOpen.size();
    for (; i < line.size(); ++i) {
      if (line.substr(i).starts_with(kMarkerOpen)) {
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
    found.markers.push_back(marker);
    if (marker.end != 0) {
      afterMarker = true;
      i = marker.end;
    }
    // An unclosed marker's bytes count for nothing: the scan goes on at the
    // next "SEAL(", or stops at the line's end.
    at = i;
  }
  return found;
}

bool HoldsEscape(std::string_view password) {
  return password.find('\\') != std::string_view::npos ||
         password.find("''") != std::string_view::npos ||
         password.find("\"\"") != std::string_view::npos;
}

namespace {

constexpr bool IsSpace(char c) noexcept {
  return c == ' ' || c == '\t';
}

constexpr bool IsFlowIndicator(char c) noexcept {
  return c == ',' || c == '[' || c == ']' || c == '{' || c == '}';
}

// One line of YAML read as far as quoting goes; see PlaceInYaml.
class YamlLine {
 public:
  YamlLine(YamlState& state, std::string_view line, const std::vector<Span>& spans)
      : state_(state), line_(line), spans_(spans), places_(spans.size()) {}

  std::vector<YamlPlace> Read() {
    state_.continuesSpan = false;
    const std::size_t indent = line_.find_first_not_of(' ');
    if (indent == std::string_view::npos) {
      return places_;  // blank: it ends no scalar
    }
    if (state_.block) {
      if (Deeper(indent, state_.blockParent) && !IsDocumentMarker()) {
        return places_;  // the block scalar's text, taken as written
      }
      state_.block = false;
    }
    std::size_t at = 0;
    bool expectScalar = true;
    bool continued = false;
    bool sawNode = false;
    // The column of the node a scalar belongs to, its key's or its "-"'s, or
    // npos at the document's root; a plain or block scalar goes on only to
    // lines indented deeper than that.
    std::size_t nodeColumn =
        state_.valuePending ? state_.valueParent : (state_.content ? indent : kNone);
    std::size_t scalarStart = indent;   // of the last scalar, with its anchor or tag
    std::size_t propertyStart = kNone;  // of an anchor or tag that waits for its node
    if (state_.quote != 0) {
      at = QuotedEnd(0, state_.quote);
      if (at == std::string_view::npos) {
        return places_;
      }
      state_.quote = 0;
      expectScalar = false;
    } else if (state_.plain && state_.flow == 0 && Deeper(indent, state_.plainParent) &&
               line_[indent] != '#' && !IsDocumentMarker()) {
      // The plain scalar of an earlier line goes on here.
      at = PlainEnd(indent);
      lastPlainEnd_ = at;
      expectScalar = false;
      continued = true;
      state_.continuesSpan = state_.plainFromSpan;
    }
    while (at < line_.size()) {
      const char c = line_[at];
      if (IsSpace(c)) {
        ++at;
        continue;
      }
      const bool blankBefore = at == 0 || IsSpace(line_[at - 1]);
      const bool blankAfter = at + 1 == line_.size() || IsSpace(line_[at + 1]);
      const bool inFlow = state_.flow > 0;
      if (const std::size_t span = SpanAt(at); span != kNone) {
        if (expectScalar) {
          const std::size_t end = PlainEnd(at);
          places_[span] = {true, end};
          sawNode = true;
          scalarStart = std::min(at, propertyStart);
          propertyStart = kNone;
          lastPlainParent_ = nodeColumn;
          at = end;
          lastPlainEnd_ = end;
          lastPlainFromSpan_ = true;
          expectScalar = false;
        } else {
          at = spans_[span].end;
        }
        continue;
      }
      if (c == '#' && blankBefore) {
        break;  // a comment
      }
      if (c == '[' || c == '{') {
        ++state_.flow;
        ++at;
        expectScalar = true;
      } else if (c == ']' || c == '}') {
        state_.flow -= inFlow ? 1 : 0;
        ++at;
        expectScalar = false;
      } else if (c == ',' && inFlow) {
        ++at;
        expectScalar = true;
      } else if (c == ':' && (blankAfter || inFlow)) {
        nodeColumn = scalarStart;
        ++at;
        expectScalar = true;  // a mapping's value follows
      } else if (!expectScalar) {
        ++at;
      } else if (c == '"' || c == '\'') {
        scalarStart = std::min(at, propertyStart);
        propertyStart = kNone;
        at = QuotedEnd(at + 1, c);
        sawNode = true;
        expectScalar = false;
        if (at == std::string_view::npos) {
          state_.quote = c;  // runs on to a later line
          break;
        }
      } else if ((c == '-' || c == '?') && blankAfter) {
        nodeColumn = at;
        ++at;  // a sequence entry or a complex key: a node follows
      } else if (at == 0 && !inFlow && IsDocumentMarker()) {
        at = 3;
        nodeColumn = kNone;
        state_.content = false;
      } else if (c == '&' || c == '!') {
        propertyStart = std::min(at, propertyStart);
        at = PropertyEnd(at);  // an anchor or a tag: the node follows
      } else if ((c == '|' || c == '>') && !inFlow) {
        state_.block = true;
        state_.blockParent = nodeColumn;
        sawNode = true;
        expectScalar = false;
        break;
      } else if (c == '*') {
        at = PropertyEnd(at);  // an alias is a whole node
        sawNode = true;
        expectScalar = false;
      } else {
        sawNode = true;
        scalarStart = std::min(at, propertyStart);
        propertyStart = kNone;
        lastPlainParent_ = nodeColumn;
        at = std::max(PlainEnd(at), at + 1);
        lastPlainEnd_ = at;
        lastPlainFromSpan_ = false;
        expectScalar = false;
      }
    }
    // A plain scalar that nothing but blanks follows may go on to the next
    // line; a comment, a ":" or a flow indicator after it ends it here.
    const bool runsOn = lastPlainEnd_ != std::string_view::npos && state_.flow == 0 &&
                        line_.find_first_not_of(" \t", lastPlainEnd_) == std::string_view::npos;
    if (runsOn && !continued) {
      state_.plainParent = lastPlainParent_;
      state_.plainFromSpan = lastPlainFromSpan_;
    }
    state_.plain = runsOn;
    if (sawNode || !expectScalar) {
      // A line that ends in "key:" or "-" leaves its node to the next.
      state_.valuePending = expectScalar;
      state_.valueParent = nodeColumn;
      state_.content = true;
    }
    return places_;
  }

 private:
  static constexpr std::size_t kNone = std::string_view::npos;

  std::size_t SpanAt(std::size_t at) const {
    for (std::size_t i = 0; i < spans_.size(); ++i) {
      if (spans_[i].begin == at) {
        return i;
      }
    }
    return kNone;
  }

  // Whether |indent| is deeper than |parent|; every indentation is, below a
  // document's root.
  static bool Deeper(std::size_t indent, std::size_t parent) {
    return parent == kNone || indent > parent;
  }

  bool IsDocumentMarker() const {
    return (line_.starts_with("---") || line_.starts_with("...")) &&
           (line_.size() == 3 || IsSpace(line_[3]));
  }

  std::size_t PropertyEnd(std::size_t at) const {
    while (at < line_.size() && !IsSpace(line_[at]) &&
           !(state_.flow > 0 && IsFlowIndicator(line_[at]))) {
      ++at;
    }
    return at;
  }

  // Where a plain scalar that starts at |from| ends, its trailing blanks left
  // out: at ": ", at " #", at a flow indicator inside "[ ]" or "{ }", or at the
  // line's end.
  std::size_t PlainEnd(std::size_t from) const {
    const bool inFlow = state_.flow > 0;
    std::size_t at = from;
    while (at < line_.size()) {
      if (const std::size_t span = SpanAt(at); span != kNone) {
        at = spans_[span].end;
        continue;
      }
      const char c = line_[at];
      const bool endsKey = at + 1 == line_.size() || IsSpace(line_[at + 1]) ||
                           (inFlow && IsFlowIndicator(line_[at + 1]));
      if ((c == ':' && endsKey) || (c == '#' && at > from && IsSpace(line_[at - 1])) ||
          (inFlow && IsFlowIndicator(c))) {
        break;
      }
      ++at;
    }
    while (at > from && IsSpace(line_[at - 1])) {
      --at;
    }
    return at;
  }

  // One past the quote that closes a |quote| scalar whose text starts at
  // |from|, or npos when it runs past the line.
  std::size_t QuotedEnd(std::size_t from, char quote) const {
    std::size_t at = from;
    while (at < line_.size()) {
      if (const std::size_t span = SpanAt(at); span != kNone) {
        at = spans_[span].end;
      } else if (quote == '"' && line_[at] == '\\') {
        at += 2;
      } else if (line_[at] != quote) {
        ++at;
      } else if (quote == '\'' && at + 1 < line_.size() && line_[at + 1] == '\'') {
        at += 2;
      } else {
        return at + 1;
      }
    }
    return std::string_view::npos;
  }

  YamlState& state_;
  std::string_view line_;
  const std::vector<Span>& spans_;
  std::vector<YamlPlace> places_;
  std::size_t lastPlainEnd_ = std::string_view::npos;  // of the line's last plain scalar
  bool lastPlainFromSpan_ = false;
  std::size_t lastPlainParent_ = 0;
};

}  // namespace

std::vector<YamlPlace> PlaceInYaml(YamlState& state, std::string_view line,
                                   const std::vector<Span>& spans) {
  return YamlLine{state, line, spans}.Read();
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
