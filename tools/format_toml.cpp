// SPDX-License-Identifier: Apache-2.0
// TOML, read by toml++: where each marker and sealed text stands, and the
// rewritten file read back and compared with the original, value by value;
// see formats.hpp.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "formats.hpp"
#include "wipe.hpp"

namespace razodaruvi::tool {
namespace {

constexpr std::string_view kTomlReadsOtherwise =
    "TOML does not read this SEAL(...) marker as written; seal the password with razodaruvi seal "
    "and put the sealed text in place of the marker";

constexpr bool IsUtf8Lead(char c) noexcept {
  return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
}

// Turns toml++'s positions (lines by LF, columns in characters, from 1) into
// offsets of the bytes.
class Positions {
 public:
  explicit Positions(std::string_view bytes) : bytes_(bytes) {
    starts_.push_back(bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0);
    for (std::size_t at = bytes.find('\n'); at != std::string_view::npos;
         at = bytes.find('\n', at + 1)) {
      starts_.push_back(at + 1);
    }
  }
  std::size_t Offset(const toml::source_position& position) const {
    if (position.line == 0 || position.line > starts_.size()) {
      return bytes_.size();
    }
    std::size_t at = starts_[position.line - 1];
    for (toml::source_index column = 1; column < position.column && at < bytes_.size(); ++column) {
      ++at;
      while (at < bytes_.size() && !IsUtf8Lead(bytes_[at])) {
        ++at;
      }
    }
    return at;
  }

 private:
  std::string_view bytes_;
  std::vector<std::size_t> starts_;
};

// A string of the document, a value or a key, where it is written.
struct Text {
  std::size_t begin;
  std::size_t end;
  std::string_view value;
  const void* owner;  // the node or the key
};

void Gather(const toml::node& node, const Positions& positions, std::vector<Text>& texts);

void GatherTable(const toml::table& table, const Positions& positions, std::vector<Text>& texts) {
  for (const auto& [key, value] : table) {
    const toml::source_region& source = key.source();
    texts.push_back(
        {positions.Offset(source.begin), positions.Offset(source.end), key.str(), &key});
    Gather(value, positions, texts);
  }
}

void Gather(const toml::node& node, const Positions& positions, std::vector<Text>& texts) {
  if (const toml::table* table = node.as_table()) {
    GatherTable(*table, positions, texts);
  } else if (const toml::array* array = node.as_array()) {
    for (const toml::node& element : *array) {
      Gather(element, positions, texts);
    }
  } else if (const toml::value<std::string>* string = node.as_string()) {
    const toml::source_region& source = node.source();
    texts.push_back(
        {positions.Offset(source.begin), positions.Offset(source.end), string->get(), &node});
  }
}

// Wipes every string of a document, which may hold passwords, before it goes.
void WipeStrings(toml::node& node) {
  if (toml::table* table = node.as_table()) {
    for (auto&& [key, value] : *table) {
      WipeStrings(value);
    }
  } else if (toml::array* array = node.as_array()) {
    for (toml::node& element : *array) {
      WipeStrings(element);
    }
  } else if (toml::value<std::string>* string = node.as_string()) {
    Wipe({string->get().data(), string->get().capacity()});
  }
}

class Document {
 public:
  explicit Document(std::string_view bytes) : result_(toml::parse(bytes)) {}
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() {
    if (result_) {
      WipeStrings(result_.table());
    }
  }
  bool Ok() const { return static_cast<bool>(result_); }
  const toml::table& Table() const { return result_.table(); }
  const toml::parse_error& Error() const { return result_.error(); }

 private:
  toml::parse_result result_;
};

// What each string with a sealed marker must read as, by its node or key.
using Sealing = std::unordered_map<const void*, std::string>;

std::string_view Expected(const Sealing& sealing, const void* owner, std::string_view value) {
  const auto found = sealing.find(owner);
  return found == sealing.end() ? std::string_view{value} : std::string_view{found->second};
}

// Where |got| first reads otherwise than |was| with its markers sealed, or
// nullptr.
const toml::node* Difference(const toml::node& was, const toml::node& got, const Sealing& sealing) {
  if (was.type() != got.type()) {
    return &got;
  }
  if (const toml::table* a = was.as_table()) {
    const toml::table& b = *got.as_table();
    if (a->size() != b.size()) {
      return &got;
    }
    for (const auto& [key, value] : *a) {
      const toml::node* other = b.get(Expected(sealing, &key, key.str()));
      if (other == nullptr) {
        return &got;
      }
      if (const toml::node* differs = Difference(value, *other, sealing)) {
        return differs;
      }
    }
    return nullptr;
  }
  if (const toml::array* a = was.as_array()) {
    const toml::array& b = *got.as_array();
    if (a->size() != b.size()) {
      return &got;
    }
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (const toml::node* differs = Difference((*a)[i], b[i], sealing)) {
        return differs;
      }
    }
    return nullptr;
  }
  bool same = false;
  if (const auto* a = was.as_string()) {
    same = Expected(sealing, &was, a->get()) == got.as_string()->get();
  } else if (const auto* f = was.as_floating_point()) {
    const double x = f->get();
    const double y = got.as_floating_point()->get();
    same = x == y || (std::isnan(x) && std::isnan(y));
  } else if (const auto* i = was.as_integer()) {
    same = i->get() == got.as_integer()->get();
  } else if (const auto* b = was.as_boolean()) {
    same = b->get() == got.as_boolean()->get();
  } else if (const auto* d = was.as_date()) {
    same = d->get() == got.as_date()->get();
  } else if (const auto* t = was.as_time()) {
    same = t->get() == got.as_time()->get();
  } else if (const auto* dt = was.as_date_time()) {
    same = dt->get() == got.as_date_time()->get();
  }
  return same ? nullptr : &got;
}

std::string Problem(const toml::parse_error& error) {
  return std::string{error.description()};
}

}  // namespace

void RewriteToml(std::string_view bytes, std::vector<Site>& sites, Sealer& sealer,
                 Outcome& outcome) {
  const Document original{bytes};
  if (!original.Ok()) {
    outcome.fileRefused = true;
    outcome.refusedLine = original.Error().source().begin.line;
    outcome.refusal = "not valid TOML (" + Problem(original.Error()) +
                      "), so what it means is unclear; a SEAL(...) marker goes inside quotes, "
                      "password = \"SEAL(...)\"";
    return;
  }
  const Positions positions{bytes};
  std::vector<Text> texts;
  GatherTable(original.Table(), positions, texts);
  std::sort(texts.begin(), texts.end(),
            [](const Text& a, const Text& b) { return a.begin < b.begin; });
  Sealing sealing;
  std::size_t next = 0;
  const auto outside = [&](std::size_t before) {
    // Between strings, in a valid TOML file: a comment.
    for (; next < sites.size() && sites[next].marker.begin < before; ++next) {
      if (sites[next].marker.runsOn) {
        Refuse(sites[next], kAmbiguousMarker);
      }
    }
  };
  for (const Text& text : texts) {
    outside(text.begin);
    std::size_t last = next;
    while (last < sites.size() && sites[last].marker.begin < text.end) {
      ++last;
    }
    if (last == next) {
      continue;
    }
    const std::span<Site> inside{sites.data() + next, last - next};
    for (Site& site : inside) {
      if (site.marker.end != 0 && site.marker.end >= text.end) {
        Refuse(site, kTomlReadsOtherwise);  // running out of its string
      }
    }
    std::vector<Marker> markers;
    MatchValue(bytes, text.value, inside, kTomlReadsOtherwise, markers);
    if (std::any_of(inside.begin(), inside.end(), [](const Site& s) { return !s.Refused(); })) {
      const std::vector<std::string> sealed = SealedTexts(bytes, inside, sealer);
      const std::vector<std::string_view> views(sealed.begin(), sealed.end());
      SealedValue(text.value, markers, inside, views, sealing[text.owner]);
    }
    next = last;
  }
  outside(bytes.size());
  AppendSealed(bytes, sites, sealer, outcome);
  if (outcome.sealedCount > 0) {
    const Document result{outcome.result.View()};
    std::size_t line = 0;
    if (!result.Ok()) {
      line = result.Error().source().begin.line;
    } else if (const toml::node* differs = Difference(original.Table(), result.Table(), sealing)) {
      line = differs->source().begin.line;
    }
    if (line != 0 || !result.Ok()) {
      outcome.fileRefused = true;
      outcome.refusedLine = std::max<std::size_t>(line, 1);
      outcome.refusal =
          "with its markers sealed TOML would read the file otherwise here; nothing is rewritten";
    }
  }
  for (auto& [owner, value] : sealing) {
    Wipe({value.data(), value.capacity()});
  }
}

void JudgeToml(std::string_view bytes, std::vector<TextSite>& texts) {
  const Document document{bytes};
  if (document.Ok()) {
    return;  // each sealed text is in a string, or a comment
  }
  const toml::source_position where = document.Error().source().begin;
  const std::size_t at = Positions{bytes}.Offset(where);
  const std::string unread = "not read: TOML cannot read the file (line " +
                             std::to_string(where.line) + ": " + Problem(document.Error()) + ")";
  for (TextSite& text : texts) {
    text.misread = text.begin <= at && at < text.end
                       ? "unquoted in a TOML file, where it is no value; put it in quotes"
                       : unread;
  }
}

}  // namespace razodaruvi::tool
