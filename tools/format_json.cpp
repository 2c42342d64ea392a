// SPDX-License-Identifier: Apache-2.0
// JSON, read by nlohmann's parser: where each marker and sealed text stands,
// and the rewritten file read back and compared with the original, value by
// value; see formats.hpp.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <nlohmann/json.hpp>

#include "formats.hpp"
#include "wipe.hpp"

namespace razodaruvi::tool {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kJsonReadsOtherwise =
    "JSON does not read this SEAL(...) marker as written; seal the password with razodaruvi seal "
    "and put the sealed text in place of the marker";

// A pointer into the bytes that tells how far the parser has read.
class Reading {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  Reading() = default;
  Reading(const char* at, const char* start, std::size_t* read)
      : at_(at), start_(start), read_(read) {}
  reference operator*() const { return *at_; }
  Reading& operator++() {
    ++at_;
    *read_ = static_cast<std::size_t>(at_ - start_);
    return *this;
  }
  Reading operator++(int) {
    Reading before = *this;
    ++*this;
    return before;
  }
  bool operator==(const Reading& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  const char* start_ = nullptr;
  std::size_t* read_ = nullptr;
};

// One thing the parser reads, with how far it had read then.
struct Item {
  enum class Kind { kNull, kBoolean, kNumber, kString, kKey, kObject, kEnd, kArray, kEndArray };
  Kind kind;
  std::string text;  // a string's or key's value, a number as written, a boolean
  std::size_t read;
};

// Records what the parser reads, as a list of items.
class Recorder : public nlohmann::json_sax<Json> {
 public:
  Recorder(std::vector<Item>& items, const std::size_t& read) : items_(items), read_(read) {}

  bool null() override { return Add(Item::Kind::kNull, {}); }
  bool boolean(bool value) override { return Add(Item::Kind::kBoolean, value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override {
    return Add(Item::Kind::kNumber, std::to_string(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    return Add(Item::Kind::kNumber, std::to_string(value));
  }
  bool number_float(number_float_t, const string_t& written) override {
    return Add(Item::Kind::kNumber, written);
  }
  bool string(string_t& value) override { return Add(Item::Kind::kString, value); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Add(Item::Kind::kObject, {}); }
  bool key(string_t& value) override { return Add(Item::Kind::kKey, value); }
  bool end_object() override { return Add(Item::Kind::kEnd, {}); }
  bool start_array(std::size_t) override { return Add(Item::Kind::kArray, {}); }
  bool end_array() override { return Add(Item::Kind::kEndArray, {}); }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    errorAt = position > 0 ? position - 1 : 0;
    problem = error.what();
    // nlohmann's message starts with its name for the error and a position.
    if (const std::size_t colon = problem.find(": "); colon != std::string::npos) {
      problem.erase(0, colon + 2);
    }
    return false;
  }

  std::size_t errorAt = 0;
  std::string problem;

 private:
  bool Add(Item::Kind kind, std::string_view text) {
    items_.push_back({kind, std::string{text}, read_});
    return true;
  }

  std::vector<Item>& items_;
  const std::size_t& read_;
};

// Wipes the values the items hold, which may be passwords.
void WipeItems(std::vector<Item>& items) {
  for (Item& item : items) {
    Wipe({item.text.data(), item.text.capacity()});
  }
}

struct Items {
  std::vector<Item> list;
  std::size_t read = 0;
  std::size_t errorAt = 0;
  std::string problem;
  bool ok = false;
  Items() = default;
  Items(const Items&) = delete;
  Items& operator=(const Items&) = delete;
  ~Items() { WipeItems(list); }
};

// Reads |bytes| into |items|.
void Parse(std::string_view bytes, Items& items) {
  Recorder recorder{items.list, items.read};
  const Reading first{bytes.data(), bytes.data(), &items.read};
  const Reading last{bytes.data() + bytes.size(), bytes.data(), &items.read};
  items.ok = Json::sax_parse(first, last, &recorder);
  items.errorAt = recorder.errorAt;
  items.problem = recorder.problem;
}

// The strings of a JSON text, which has been read as JSON: the offset of
// each one's opening quote and one past its closing quote, in order.
std::vector<std::pair<std::size_t, std::size_t>> Strings(std::string_view bytes) {
  std::vector<std::pair<std::size_t, std::size_t>> strings;
  for (std::size_t at = bytes.find('"'); at != std::string_view::npos;) {
    std::size_t end = at + 1;
    while (end < bytes.size() && bytes[end] != '"') {
      end += bytes[end] == '\\' ? 2U : 1U;
    }
    strings.emplace_back(at, end + 1);
    at = bytes.find('"', end + 1);
  }
  return strings;
}

bool IsText(Item::Kind kind) {
  return kind == Item::Kind::kString || kind == Item::Kind::kKey;
}

}  // namespace

void RewriteJson(std::string_view bytes, std::vector<Site>& sites, Sealer& sealer,
                 Outcome& outcome) {
  Items original;
  Parse(bytes, original);
  if (!original.ok) {
    outcome.fileRefused = true;
    outcome.refusedLine = LineOf(bytes, original.errorAt);
    outcome.refusal = "not valid JSON (" + original.problem +
                      "), so what it means is unclear; a SEAL(...) marker goes inside a string, "
                      "\"SEAL(...)\"";
    return;
  }
  const auto strings = Strings(bytes);
  // What each string must read as once its markers are sealed.
  std::vector<std::pair<std::size_t, std::string>> sealedStrings;  // item, value
  std::size_t next = 0;
  std::size_t item = 0;
  for (const auto& [begin, end] : strings) {
    while (!IsText(original.list[item].kind)) {
      ++item;
    }
    std::size_t last = next;
    while (last < sites.size() && sites[last].marker.begin < end) {
      ++last;
    }
    if (last > next) {
      const std::span<Site> inside{sites.data() + next, last - next};
      for (Site& site : inside) {
        if (site.marker.begin < begin || (site.marker.end != 0 && site.marker.end >= end)) {
          Refuse(site, kJsonReadsOtherwise);  // outside a string, or running out of it
        }
      }
      const std::string& value = original.list[item].text;
      std::vector<Marker> markers;
      MatchValue(bytes, value, inside, kJsonReadsOtherwise, markers);
      if (std::any_of(inside.begin(), inside.end(), [](const Site& s) { return !s.Refused(); })) {
        const std::vector<std::string> texts = SealedTexts(bytes, inside, sealer);
        const std::vector<std::string_view> views(texts.begin(), texts.end());
        sealedStrings.emplace_back(item, std::string{});
        SealedValue(value, markers, inside, views, sealedStrings.back().second);
      }
      next = last;
    }
    ++item;
  }
  for (; next < sites.size(); ++next) {
    Refuse(sites[next], kJsonReadsOtherwise);  // after the last string
  }
  AppendSealed(bytes, sites, sealer, outcome);
  if (outcome.sealedCount == 0) {
    return;
  }
  for (auto& [index, value] : sealedStrings) {
    Wipe({original.list[index].text.data(), original.list[index].text.capacity()});
    original.list[index].text.swap(value);
    Wipe({value.data(), value.capacity()});
  }
  Items result;
  const std::string_view written = outcome.result.View();
  Parse(written, result);
  std::size_t differs = std::string_view::npos;
  if (!result.ok) {
    differs = result.errorAt;
  } else {
    for (std::size_t i = 0; i < std::max(result.list.size(), original.list.size()); ++i) {
      if (i >= result.list.size() || i >= original.list.size() ||
          result.list[i].kind != original.list[i].kind ||
          result.list[i].text != original.list[i].text) {
        differs = i < result.list.size() ? result.list[i].read : written.size();
        break;
      }
    }
  }
  if (differs != std::string_view::npos) {
    outcome.fileRefused = true;
    outcome.refusedLine = LineOf(written, differs);
    outcome.refusal =
        "with its markers sealed JSON would read the file otherwise here; nothing is rewritten";
  }
}

void JudgeJson(std::string_view bytes, std::vector<TextSite>& texts) {
  Items items;
  Parse(bytes, items);
  if (items.ok) {
    return;  // JSON has no comments: every sealed text is in a string
  }
  const std::string unread = "not read: JSON cannot read the file (line " +
                             std::to_string(LineOf(bytes, items.errorAt)) + ": " + items.problem +
                             ")";
  for (TextSite& text : texts) {
    text.misread = text.begin <= items.errorAt && items.errorAt < text.end
                       ? "unquoted in a JSON file, where it is no value; put it in double quotes"
                       : unread;
  }
}

}  // namespace razodaruvi::tool
