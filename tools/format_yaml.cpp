// SPDX-License-Identifier: Apache-2.0
// YAML, read by libyaml: where each marker and sealed text stands, and the
// rewritten file read back and compared with the original, event by event;
// see formats.hpp.
#include <yaml.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "formats.hpp"
#include "wipe.hpp"

namespace razodaruvi::tool {
namespace {

constexpr std::string_view kYamlReadsOtherwise =
    "YAML does not read this SEAL(...) marker as written (an escape, a tag or a line break "
    "changes it); seal the password with razodaruvi seal and put the sealed text in place of the "
    "marker";
constexpr std::string_view kMarkerPastScalar =
    "a SEAL(...) marker runs on past the end of its YAML value, so where its password ends is "
    "unclear; seal the password with razodaruvi seal and put the sealed text in place of the "
    "marker";
constexpr std::string_view kMarkerInProperty =
    "a SEAL(...) marker in a YAML tag or directive, which its sealed text would change; seal "
    "values only";
constexpr std::string_view kMarkerScalarRunsOn =
    "a YAML plain scalar that starts with a SEAL(...) marker goes on to the next line, so "
    "quoting the marker's line alone would change it; put the scalar on one line, or in quotes";
constexpr std::string_view kUnicodeLineBreak =
    "a NEL, LS or PS character (U+0085, U+2028, U+2029), which YAML 1.1 parsers (libyaml, PyYAML) "
    "read as a line break and YAML 1.2 parsers (ruamel.yaml) mostly do not, so what the file "
    "means depends on the host's parser; nothing is rewritten";
constexpr std::string_view kUnquotedYaml =
    "unquoted in a YAML file, where it reads as a tag; put it in single quotes";
constexpr std::string_view kInYamlProperty = "in a YAML tag or directive, not read as text";
constexpr std::string_view kYamlValueOtherwise = "YAML reads its value otherwise than written";

void WipeText(yaml_char_t* text, std::size_t length) noexcept {
  if (text != nullptr) {
    Wipe({reinterpret_cast<char*>(text), length});
  }
}

void WipeText(yaml_char_t* text) noexcept {
  if (text != nullptr) {
    WipeText(text, std::strlen(reinterpret_cast<const char*>(text)));
  }
}

// Frees what |event| holds, wiped first when it may hold passwords.
void DeleteEvent(yaml_event_t& event, bool wipe = true) noexcept {
  if (wipe) {
    switch (event.type) {
      case YAML_SCALAR_EVENT:
        WipeText(event.data.scalar.value, event.data.scalar.length);
        WipeText(event.data.scalar.anchor);
        WipeText(event.data.scalar.tag);
        break;
      case YAML_SEQUENCE_START_EVENT:
        WipeText(event.data.sequence_start.tag);
        break;
      case YAML_MAPPING_START_EVENT:
        WipeText(event.data.mapping_start.tag);
        break;
      default:
        break;  // anchors and aliases cannot hold a marker's "("
    }
  }
  yaml_event_delete(&event);
}

// An event that is deleted with its owner, and wiped then unless it is
// known to hold no password.
class Event {
 public:
  Event() noexcept { std::memset(&event_, 0, sizeof event_); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() { Delete(); }
  yaml_event_t& Get() noexcept { return event_; }
  const yaml_event_t& Get() const noexcept { return event_; }
  void Delete() noexcept {
    DeleteEvent(event_, wipe_);
    wipe_ = true;
  }
  void HoldsNoPassword() noexcept { wipe_ = false; }

 private:
  yaml_event_t event_;
  bool wipe_ = true;
};

// A libyaml parser whose buffers, which may hold passwords, are wiped before
// it frees them.
class Parser {
 public:
  explicit Parser(std::string_view bytes) : ready_(yaml_parser_initialize(&parser_) != 0) {
    if (!ready_) {
      throw std::bad_alloc();
    }
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(bytes.data()),
                                 bytes.size());
  }
  Parser(yaml_read_handler_t* read, void* data) : ready_(yaml_parser_initialize(&parser_) != 0) {
    if (!ready_) {
      throw std::bad_alloc();
    }
    yaml_parser_set_input(&parser_, read, data);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  ~Parser() {
    WipeBuffer(parser_.raw_buffer.start, parser_.raw_buffer.end);
    WipeBuffer(parser_.buffer.start, parser_.buffer.end);
    for (yaml_token_t* token = parser_.tokens.head; token != parser_.tokens.tail; ++token) {
      if (token->type == YAML_SCALAR_TOKEN) {
        WipeText(token->data.scalar.value, token->data.scalar.length);
      } else if (token->type == YAML_ANCHOR_TOKEN || token->type == YAML_ALIAS_TOKEN) {
        WipeText(token->data.anchor.value);
      } else if (token->type == YAML_TAG_TOKEN) {
        WipeText(token->data.tag.suffix);
      }
    }
    yaml_parser_delete(&parser_);
  }

  // Next gives the next event, or false when the input is not YAML; running
  // out of memory throws.
  bool Next(Event& event) {
    event.Delete();
    if (yaml_parser_parse(&parser_, &event.Get()) != 0) {
      return true;
    }
    if (parser_.error == YAML_MEMORY_ERROR) {
      throw std::bad_alloc();
    }
    return false;
  }

  // What is wrong with the input, once Next has failed.
  std::string Problem() const {
    std::string what;
    if (parser_.context != nullptr) {
      what = std::string{parser_.context} + ", ";
    }
    return what + (parser_.problem != nullptr ? parser_.problem : "not YAML");
  }

  // Where the problem is: in bytes of the input for a reader's error (bytes
  // that are not UTF-8, a control character), otherwise in characters.
  bool ProblemInBytes() const { return parser_.error == YAML_READER_ERROR; }
  std::size_t ProblemAt() const {
    return ProblemInBytes() ? parser_.problem_offset : parser_.problem_mark.index;
  }

 private:
  static void WipeBuffer(unsigned char* start, unsigned char* end) noexcept {
    if (start != nullptr && end > start) {
      Wipe({reinterpret_cast<char*>(start), static_cast<std::size_t>(end - start)});
    }
  }

  yaml_parser_t parser_;  // yaml_parser_initialize clears it
  bool ready_;
};

constexpr bool IsUtf8Lead(char c) noexcept {
  return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
}

// The offset in |bytes| of the character |index| as libyaml counts them,
// from |from|, the offset of character |fromIndex|.
std::size_t OffsetOf(std::string_view bytes, std::size_t index, std::size_t from,
                     std::size_t fromIndex) {
  while (fromIndex < index && from < bytes.size()) {
    ++from;
    while (from < bytes.size() && !IsUtf8Lead(bytes[from])) {
      ++from;
    }
    ++fromIndex;
  }
  return from;
}

std::size_t OffsetOf(std::string_view bytes, std::size_t index) {
  const std::size_t start = bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  return OffsetOf(bytes, index, start, 0);
}

// The offset in |bytes| of a problem libyaml found at |at|, which counts
// bytes when |inBytes| (a reader's error) and characters otherwise.
std::size_t ProblemOffset(std::string_view bytes, bool inBytes, std::size_t at) {
  return inBytes ? std::min(at, bytes.size()) : OffsetOf(bytes, at);
}

// Whether |bytes| hold a line break as YAML counts them: LF, CR, and NEL,
// LS and PS in UTF-8.
bool HoldsLineBreak(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return i < bytes.size() ? bytes[i] : '\0'; };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\n' || c == '\r' || (c == '\xC2' && at(i + 1) == '\x85') ||
        (c == '\xE2' && at(i + 1) == '\x80' && (at(i + 2) == '\xA8' || at(i + 2) == '\xA9'))) {
      return true;
    }
  }
  return false;
}

std::string_view Text(const yaml_char_t* text) {
  return text == nullptr ? std::string_view{} : reinterpret_cast<const char*>(text);
}

std::string_view Value(const yaml_event_t& scalar) {
  return {reinterpret_cast<const char*>(scalar.data.scalar.value), scalar.data.scalar.length};
}

// The tag directives of a document's start, one after another, each handle
// and prefix followed by a zero byte.
std::string Directives(const yaml_event_t& start) {
  std::string directives;
  const auto& tags = start.data.document_start.tag_directives;
  for (const yaml_tag_directive_t* tag = tags.start; tag != nullptr && tag != tags.end; ++tag) {
    directives.append(Text(tag->handle)).append(1, '\0').append(Text(tag->prefix)).append(1, '\0');
  }
  return directives;
}

// Appends |text| to |into|, growing it by hand so that the storage it leaves
// is wiped.
void AppendWiped(std::string& into, std::string_view text) {
  if (text.size() > into.capacity() - into.size()) {
    std::string grown;
    grown.reserve(std::max(2 * into.capacity(), into.size() + text.size()));
    grown.append(into);
    Wipe({into.data(), into.capacity()});
    into.swap(grown);
  }
  into.append(text);
}

// An event of the original as a batch keeps it, read back.
struct Record {
  yaml_event_type_t type = YAML_NO_EVENT;
  int style = 0;          // of a scalar or a collection; a stream's encoding
  bool implicit = false;  // a scalar's plain_implicit
  bool quotedImplicit = false;
  bool hasAnchor = false;
  bool hasTag = false;
  bool hasVersion = false;
  int major = 0;
  int minor = 0;
  std::size_t start = 0;  // characters, where the event starts and ends
  std::size_t end = 0;
  std::string_view anchor;
  std::string_view tag;
  std::string_view value;  // a scalar's value, a document's tag directives
};

// A run of the original's events, one after another in a string, each in a
// few bytes more than its strings: the thread that reads the original writes
// them, and the other two read them, so the fewer bytes the better.
class Batch {
 public:
  Batch() = default;
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  Batch(Batch&& other) noexcept
      : bytes_(std::move(other.bytes_)), count_(other.count_), start_(other.start_) {
    other.Clear();
  }
  ~Batch() { Wipe({bytes_.data(), bytes_.capacity()}); }

  std::size_t Size() const noexcept { return count_; }
  std::string_view Bytes() const noexcept { return bytes_; }
  void Clear() noexcept {
    bytes_.clear();
    count_ = 0;
    start_ = 0;
  }
  void Swap(Batch& other) noexcept {
    bytes_.swap(other.bytes_);
    std::swap(count_, other.count_);
    std::swap(start_, other.start_);
  }
  void Reserve(std::size_t bytes) { bytes_.reserve(bytes); }

  void Add(const yaml_event_t& event) {
    Byte(static_cast<unsigned>(event.type));
    // Marks grow; a step back is kept all the same, as a large number.
    Number(event.start_mark.index - start_);
    Number(event.end_mark.index - event.start_mark.index);
    start_ = event.start_mark.index;
    switch (event.type) {
      case YAML_STREAM_START_EVENT:
        Byte(static_cast<unsigned>(event.data.stream_start.encoding));
        break;
      case YAML_DOCUMENT_START_EVENT: {
        const auto& start = event.data.document_start;
        Byte((start.implicit != 0 ? 1U : 0U) | (start.version_directive != nullptr ? 2U : 0U));
        if (start.version_directive != nullptr) {
          Number(static_cast<std::size_t>(start.version_directive->major));
          Number(static_cast<std::size_t>(start.version_directive->minor));
        }
        Text(Directives(event));
        break;
      }
      case YAML_DOCUMENT_END_EVENT:
        Byte(event.data.document_end.implicit != 0 ? 1U : 0U);
        break;
      case YAML_ALIAS_EVENT:
        Text(razodaruvi::tool::Text(event.data.alias.anchor));
        break;
      case YAML_SCALAR_EVENT: {
        const auto& scalar = event.data.scalar;
        Properties(static_cast<unsigned>(scalar.style) | (scalar.plain_implicit != 0 ? 8U : 0U) |
                       (scalar.quoted_implicit != 0 ? 16U : 0U),
                   scalar.anchor, scalar.tag);
        Text(Value(event));
        break;
      }
      case YAML_SEQUENCE_START_EVENT: {
        const auto& start = event.data.sequence_start;
        Properties(static_cast<unsigned>(start.style) | (start.implicit != 0 ? 8U : 0U),
                   start.anchor, start.tag);
        break;
      }
      case YAML_MAPPING_START_EVENT: {
        const auto& start = event.data.mapping_start;
        Properties(static_cast<unsigned>(start.style) | (start.implicit != 0 ? 8U : 0U),
                   start.anchor, start.tag);
        break;
      }
      default:
        break;
    }
    ++count_;
  }

 private:
  void Byte(unsigned value) {
    const char byte = static_cast<char>(value);
    AppendWiped(bytes_, {&byte, 1});
  }
  void Number(std::size_t value) {
    std::array<char, 10> digits{};
    std::size_t count = 0;
    for (; value >= 0x80; value >>= 7) {
      digits[count++] = static_cast<char>((value & 0x7FU) | 0x80U);
    }
    digits[count++] = static_cast<char>(value);
    AppendWiped(bytes_, {digits.data(), count});
  }
  void Text(std::string_view text) {
    Number(text.size());
    AppendWiped(bytes_, text);
  }
  void Properties(unsigned flags, const yaml_char_t* anchor, const yaml_char_t* tag) {
    Byte(flags | (anchor != nullptr ? 32U : 0U) | (tag != nullptr ? 64U : 0U));
    if (anchor != nullptr) {
      Text(razodaruvi::tool::Text(anchor));
    }
    if (tag != nullptr) {
      Text(razodaruvi::tool::Text(tag));
    }
  }

  std::string bytes_;
  std::size_t count_ = 0;
  std::size_t start_ = 0;  // of the last event
};

// Reads the events of a batch in order.
class BatchReader {
 public:
  explicit BatchReader(const Batch& batch) : bytes_(batch.Bytes()) {}

  // The next event into |record|, or false after the last.
  bool Next(Record& record) {
    if (at_ >= bytes_.size()) {
      return false;
    }
    record = Record{};
    record.type = static_cast<yaml_event_type_t>(Byte());
    start_ += Number();
    record.start = start_;
    record.end = start_ + Number();
    switch (record.type) {
      case YAML_STREAM_START_EVENT:
        record.style = static_cast<int>(Byte());
        break;
      case YAML_DOCUMENT_START_EVENT: {
        const unsigned flags = Byte();
        record.implicit = (flags & 1U) != 0;
        record.hasVersion = (flags & 2U) != 0;
        if (record.hasVersion) {
          record.major = static_cast<int>(Number());
          record.minor = static_cast<int>(Number());
        }
        record.value = Text();
        break;
      }
      case YAML_DOCUMENT_END_EVENT:
        record.implicit = (Byte() & 1U) != 0;
        break;
      case YAML_ALIAS_EVENT:
        record.hasAnchor = true;
        record.anchor = Text();
        break;
      case YAML_SCALAR_EVENT:
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        const unsigned flags = Byte();
        record.style = static_cast<int>(flags & 7U);
        record.implicit = (flags & 8U) != 0;
        record.quotedImplicit = (flags & 16U) != 0;
        record.hasAnchor = (flags & 32U) != 0;
        record.hasTag = (flags & 64U) != 0;
        if (record.hasAnchor) {
          record.anchor = Text();
        }
        if (record.hasTag) {
          record.tag = Text();
        }
        if (record.type == YAML_SCALAR_EVENT) {
          record.value = Text();
        }
        break;
      }
      default:
        break;
    }
    return true;
  }

 private:
  unsigned Byte() { return static_cast<unsigned char>(bytes_[at_++]); }
  std::size_t Number() {
    std::size_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
      const unsigned byte = Byte();
      value |= static_cast<std::size_t>(byte & 0x7FU) << shift;
      if ((byte & 0x80U) == 0) {
        return value;
      }
    }
  }
  std::string_view Text() {
    const std::size_t length = Number();
    const std::string_view text = bytes_.substr(at_, length);
    at_ += length;
    return text;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  std::size_t start_ = 0;
};

// What the rewriting thread changed of a batch: the scalars that must read
// otherwise, in order. Its own storage, handed on with the batch.
class Edits {
 public:
  struct Edit {
    std::size_t index;  // of the event in its batch
    bool requoted;      // a plain scalar put in single quotes
    std::size_t at;     // of its value in the text
    std::size_t length;
  };

  Edits() = default;
  Edits(const Edits&) = delete;
  Edits& operator=(const Edits&) = delete;
  Edits(Edits&& other) noexcept : list_(std::move(other.list_)), text_(std::move(other.text_)) {
    other.Clear();
  }
  ~Edits() { Wipe({text_.data(), text_.capacity()}); }

  void Clear() noexcept {
    list_.clear();
    text_.clear();
  }
  void Swap(Edits& other) noexcept {
    list_.swap(other.list_);
    text_.swap(other.text_);
  }
  void Add(std::size_t index, std::string_view value, bool requoted) {
    list_.push_back({index, requoted, text_.size(), value.size()});
    AppendWiped(text_, value);
  }
  std::size_t Size() const noexcept { return list_.size(); }
  const Edit& operator[](std::size_t i) const noexcept { return list_[i]; }
  std::string_view Value(const Edit& edit) const noexcept {
    return std::string_view{text_}.substr(edit.at, edit.length);
  }

 private:
  std::vector<Edit> list_;
  std::string text_;
};

// A batch and what the rewriting thread changed of it.
struct Work {
  Batch batch;
  Edits edits;
};

bool SameString(bool has, std::string_view want, const yaml_char_t* got) {
  return has == (got != nullptr) && (!has || want == Text(got));
}

// Whether |got| reads as |want|, with |value| in place of a scalar's value
// and |requoted| when it went in quotes.
bool SameEvent(const Record& want, std::string_view value, bool requoted, const yaml_event_t& got) {
  if (want.type != got.type) {
    return false;
  }
  const auto sameProperties = [&](const yaml_char_t* anchor, const yaml_char_t* tag) {
    return SameString(want.hasAnchor, want.anchor, anchor) &&
           SameString(want.hasTag, want.tag, tag);
  };
  switch (want.type) {
    case YAML_STREAM_START_EVENT:
      return want.style == static_cast<int>(got.data.stream_start.encoding);
    case YAML_DOCUMENT_START_EVENT: {
      const auto& start = got.data.document_start;
      const bool hasVersion = start.version_directive != nullptr;
      return want.implicit == (start.implicit != 0) && want.hasVersion == hasVersion &&
             (!hasVersion || (want.major == start.version_directive->major &&
                              want.minor == start.version_directive->minor)) &&
             want.value == Directives(got);
    }
    case YAML_DOCUMENT_END_EVENT:
      return want.implicit == (got.data.document_end.implicit != 0);
    case YAML_ALIAS_EVENT:
      return SameString(true, want.anchor, got.data.alias.anchor);
    case YAML_SCALAR_EVENT: {
      const auto& scalar = got.data.scalar;
      if (!sameProperties(scalar.anchor, scalar.tag) || value != Value(got)) {
        return false;
      }
      if (requoted) {
        // A plain scalar that needs no tag to be a string stays one in quotes.
        return want.style == YAML_PLAIN_SCALAR_STYLE &&
               scalar.style == YAML_SINGLE_QUOTED_SCALAR_STYLE &&
               want.implicit == (scalar.quoted_implicit != 0);
      }
      return want.style == static_cast<int>(scalar.style) &&
             want.implicit == (scalar.plain_implicit != 0) &&
             want.quotedImplicit == (scalar.quoted_implicit != 0);
    }
    case YAML_SEQUENCE_START_EVENT: {
      const auto& start = got.data.sequence_start;
      return sameProperties(start.anchor, start.tag) && want.implicit == (start.implicit != 0) &&
             want.style == static_cast<int>(start.style);
    }
    case YAML_MAPPING_START_EVENT: {
      const auto& start = got.data.mapping_start;
      return sameProperties(start.anchor, start.tag) && want.implicit == (start.implicit != 0) &&
             want.style == static_cast<int>(start.style);
    }
    default:
      return true;
  }
}

// What two threads share when one hands batches of events on to the other:
// the giving one waits when it is far ahead, but never while the taking one
// waits for it, since what that one needs next may come only after what the
// giving one holds back.
class Handoff {
 public:
  void Stop() {
    std::lock_guard lock{mutex_};
    stopped_ = true;
    changed_.notify_all();
  }

 protected:
  // The giving side, with |lock| held, once it has handed over what it has:
  // wakes the taking side and waits while |pending| events are far ahead.
  void WaitWhileAhead(std::unique_lock<std::mutex>& lock, const std::size_t& pending) {
    changed_.notify_all();
    changed_.wait(lock, [&] { return stopped_ || starving_ || pending < kAhead; });
  }

  // The taking side, with |lock| held: waits until |ready| or stopped, and
  // lets the giving side know that it waits.
  template <typename Ready>
  void Starve(std::unique_lock<std::mutex>& lock, Ready ready) {
    if (!stopped_ && !ready()) {
      starving_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return stopped_ || ready(); });
      starving_ = false;
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;

 private:
  static constexpr std::size_t kAhead = std::size_t{1} << 17;  // events

  bool starving_ = false;
};

// Carries the rewritten bytes, as they are produced, and the original's
// events from the thread that rewrites to the one that reads the result back,
// and the events back once compared: each thread frees only what it
// allocated, since freeing another's memory has both wait on the allocator's
// lock.
class Relay : public Handoff {
 public:
  // |bytes| has its storage reserved already: it stays where it is.
  explicit Relay(const ResultBuffer& bytes) : bytes_(bytes), data_(bytes.View().data()) {}

  // The writer's side: hands over |work| and the bytes written so far, and
  // takes back in |spent| what the reader is done with. Returns false once
  // the reader has stopped.
  bool Offer(Work& work, std::vector<Work>& spent, bool finished) {
    std::unique_lock lock{mutex_};
    pending_ += work.batch.Size();
    ready_.push_back(std::move(work));
    published_ = bytes_.Size();
    finished_ = finished;
    WaitWhileAhead(lock, pending_);
    spent.swap(spent_);
    return !stopped_;
  }

  // The reader's side: gives back what it is done with and takes the next
  // batches; false at their end or once stopped.
  bool Take(std::vector<Work>& into) {
    std::unique_lock lock{mutex_};
    for (Work& work : into) {
      pending_ -= work.batch.Size();
      spent_.push_back(std::move(work));
    }
    into.clear();
    Starve(lock, [&] { return !ready_.empty() || finished_; });
    if (stopped_ || ready_.empty()) {
      return false;
    }
    into.swap(ready_);
    changed_.notify_all();
    return true;
  }

  // Up to |size| more bytes of the result for libyaml: 0 at their end; -1
  // once stopped.
  std::ptrdiff_t Read(unsigned char* into, std::size_t size) {
    std::size_t from = 0;
    std::size_t available = 0;
    {
      std::unique_lock lock{mutex_};
      Starve(lock, [&] { return published_ > consumed_ || finished_; });
      if (stopped_) {
        return -1;
      }
      from = consumed_;
      available = std::min(size, published_ - consumed_);
      consumed_ += available;
    }
    // Published bytes stay as they are, so they are copied unlocked.
    std::memcpy(into, data_ + from, available);
    return static_cast<std::ptrdiff_t>(available);
  }

 private:
  const ResultBuffer& bytes_;  // its size read by the writer's thread alone
  const char* data_;
  std::vector<Work> ready_;
  std::vector<Work> spent_;
  std::size_t pending_ = 0;  // events handed over and not given back
  std::size_t published_ = 0;
  std::size_t consumed_ = 0;
  bool finished_ = false;
};

// Carries batches of the original's events from the thread that reads the
// original to the one that rewrites, and batches back once done with, to be
// freed where they were allocated.
class Queue : public Handoff {
 public:
  // The reading side: hands |batch| over, and takes back in |back| the
  // batches done with; false once stopped.
  bool Put(Batch& batch, std::vector<Batch>& back, bool last) {
    std::unique_lock lock{mutex_};
    pending_ += batch.Size();
    ready_.push_back(std::move(batch));
    batch.Clear();
    closed_ = last;
    WaitWhileAhead(lock, pending_);
    back.swap(back_);
    return !stopped_;
  }

  // The reading side, when it stops early: no more batches come.
  void Close() {
    std::lock_guard lock{mutex_};
    closed_ = true;
    changed_.notify_all();
  }

  // The rewriting side: the next batches, or false at their end or once
  // stopped.
  bool Get(std::vector<Batch>& into) {
    std::unique_lock lock{mutex_};
    Starve(lock, [&] { return !ready_.empty() || closed_; });
    if (stopped_ || ready_.empty()) {
      return false;
    }
    into.swap(ready_);
    pending_ = 0;
    changed_.notify_all();
    return true;
  }

  // The rewriting side: batches to give back to the reading one.
  void GiveBack(std::vector<Batch>& done) {
    if (done.empty()) {
      return;
    }
    std::lock_guard lock{mutex_};
    for (Batch& batch : done) {
      back_.push_back(std::move(batch));
    }
    done.clear();
  }

 private:
  std::vector<Batch> ready_;
  std::vector<Batch> back_;
  std::size_t pending_ = 0;  // events handed over and not taken yet
  bool closed_ = false;
};

bool HoldsParenthesis(const yaml_char_t* text) {
  return text != nullptr && Text(text).find('(') != std::string_view::npos;
}

// Whether |event| may hold a marker's password: a string of it holds a "(".
bool MayHoldPassword(const yaml_event_t& event) {
  switch (event.type) {
    case YAML_SCALAR_EVENT:
      return Value(event).find('(') != std::string_view::npos ||
             HoldsParenthesis(event.data.scalar.tag);
    case YAML_SEQUENCE_START_EVENT:
      return HoldsParenthesis(event.data.sequence_start.tag);
    case YAML_MAPPING_START_EVENT:
      return HoldsParenthesis(event.data.mapping_start.tag);
    default:
      return false;
  }
}

// Where the original does not parse, if it does not.
struct Problem {
  bool found = false;
  bool inBytes = false;
  std::size_t at = 0;
  std::string what;
  std::exception_ptr failure;
};

// Reads the original into batches of records for |queue|. It does not wait
// for the markers to be found: an event none of whose strings holds a "("
// holds no marker's password, and goes unwiped.
void ReadOriginal(std::string_view bytes, Queue& queue, Problem& problem) noexcept {
  constexpr std::size_t kBatch = 16384;
  try {
    Parser parser{bytes};
    Event event;
    Batch batch;
    std::vector<Batch> back;
    std::vector<Batch> pool;
    for (;;) {
      if (!parser.Next(event)) {
        problem = {true, parser.ProblemInBytes(), parser.ProblemAt(), parser.Problem(), {}};
        break;
      }
      const yaml_event_t& e = event.Get();
      if (!MayHoldPassword(e)) {
        event.HoldsNoPassword();
      }
      batch.Add(e);
      const bool last = e.type == YAML_STREAM_END_EVENT;
      if (last || batch.Size() == kBatch) {
        const bool going = queue.Put(batch, back, last);
        // Batches given back are kept here, where they were allocated, for
        // the next events: their storage is in use already.
        for (Batch& done : back) {
          pool.push_back(std::move(done));
        }
        back.clear();
        if (!pool.empty()) {
          batch.Swap(pool.back());
          pool.pop_back();
        }
        batch.Clear();
        if (!going || last) {
          return;
        }
      }
    }
  } catch (...) {
    problem.failure = std::current_exception();
  }
  queue.Close();
}

int ReadRelayed(void* data, unsigned char* buffer, std::size_t size, std::size_t* read) {
  const std::ptrdiff_t got = static_cast<Relay*>(data)->Read(buffer, size);
  if (got < 0) {
    return 0;
  }
  *read = static_cast<std::size_t>(got);
  return 1;
}

// What reading the result back found: nothing wrong, or where the first
// difference is.
struct Verdict {
  bool same = true;
  bool atInBytes = false;  // |at| counts bytes (libyaml's reader errors), not characters
  std::size_t at = 0;      // in the result, whose lines are the original's
  std::string problem;     // why the result does not parse; empty when it reads otherwise
  std::exception_ptr failure;
};

// Reads the result back, through |relay|, and compares each of its events
// with the original's.
void ReadBack(Relay& relay, Verdict& verdict) noexcept {
  try {
    Parser parser{&ReadRelayed, &relay};
    std::vector<Work> taken;  // from the relay
    std::size_t work = 0;     // the one being compared
    std::optional<BatchReader> events;
    std::size_t index = 0;  // of the next event in it
    std::size_t edit = 0;   // the next of its edits
    Record want;
    Event got;
    for (;;) {
      if (!parser.Next(got)) {
        verdict = {false, parser.ProblemInBytes(), parser.ProblemAt(), parser.Problem(), {}};
        break;
      }
      bool found = false;
      while (!found) {
        if (events && events->Next(want)) {
          found = true;
        } else if (events) {
          events.reset();
          ++work;
        } else if (work < taken.size()) {
          events.emplace(taken[work].batch);
          index = 0;
          edit = 0;
        } else if (work = 0; !relay.Take(taken)) {
          break;
        }
      }
      if (!found) {
        // Stopped, or more events than the original's.
        verdict = {false, false, got.Get().start_mark.index, "more than the original holds", {}};
        break;
      }
      const Edits& edits = taken[work].edits;
      std::string_view value = want.value;
      bool requoted = false;
      if (edit < edits.Size() && edits[edit].index == index) {
        value = edits.Value(edits[edit]);
        requoted = edits[edit].requoted;
        ++edit;
      }
      ++index;
      if (!SameEvent(want, value, requoted, got.Get())) {
        verdict = {false, false, got.Get().start_mark.index, {}, {}};
        break;
      }
      if (got.Get().type == YAML_STREAM_END_EVENT) {
        events.reset();
        relay.Take(taken);  // gives the last back
        return;
      }
    }
  } catch (...) {
    verdict.same = false;
    verdict.failure = std::current_exception();
  }
  relay.Stop();
}

// Thrown should the result outgrow the storage reserved for it.
struct Outgrown {};

// The rewrite of one file, event by event of its original.
class Rewrite {
 public:
  Rewrite(std::string_view bytes, std::vector<Site>& sites, Sealer& sealer, Outcome& outcome,
          Relay& relay)
      : bytes_(bytes),
        sites_(sites),
        sealer_(sealer),
        out_(outcome.result),
        outcome_(outcome),
        relay_(relay) {}

  // Takes the original's events from |queue|, rewrites, and hands them on
  // to the reader of the result. Returns false when the original ends early
  // (it does not parse) or the reader stopped.
  bool Run(Queue& queue) {
    std::vector<Batch> batches;
    std::vector<Work> spent;
    std::vector<Batch> back;
    std::vector<Edits> pool;  // edits given back, for reuse here
    std::string value;        // a scalar's, with its markers sealed
    bool going = true;
    bool finished = false;
    Record record;
    while (going && !finished && queue.Get(batches)) {
      for (Batch& batch : batches) {
        Work work;
        work.batch.Swap(batch);
        if (!pool.empty()) {
          work.edits.Swap(pool.back());
          pool.pop_back();
        }
        BatchReader events{work.batch};
        for (std::size_t i = 0; events.Next(record); ++i) {
          Place(record, i, value, work.edits);
          finished = record.type == YAML_STREAM_END_EVENT;
        }
        if (finished) {
          for (; next_ < sites_.size(); ++next_) {
            Outside(sites_[next_]);
          }
          EmitTo(bytes_.size());
        } else {
          EmitTo(next_ < sites_.size() ? sites_[next_].marker.begin : bytes_.size());
        }
        going = going && relay_.Offer(work, spent, finished);
        // What the reader is done with: the edits stay here, where they were
        // made, and the batches go back to the thread that made them.
        for (Work& done : spent) {
          done.edits.Clear();
          pool.push_back(std::move(done.edits));
          back.push_back(std::move(done.batch));
        }
        spent.clear();
        queue.GiveBack(back);
      }
      batches.clear();
    }
    Wipe({value.data(), value.capacity()});
    return going && finished;
  }

 private:
  // Places the sites of |record|, the |index|th event of its batch, and
  // notes in |edits| what it must then read as.
  void Place(const Record& record, std::size_t index, std::string& value, Edits& edits) {
    for (; next_ < sites_.size() && sites_[next_].characters < record.start; ++next_) {
      Outside(sites_[next_]);
    }
    std::size_t last = next_;
    while (last < sites_.size() && sites_[last].characters < record.end) {
      ++last;
    }
    if (last == next_) {
      return;
    }
    if (record.type == YAML_SCALAR_EVENT) {
      bool requoted = false;
      if (InScalar(record, record.value, next_, last, value, requoted)) {
        edits.Add(index, value, requoted);
      }
    } else {
      for (std::size_t k = next_; k < last; ++k) {
        Refuse(sites_[k], kMarkerInProperty);
      }
    }
    next_ = last;
  }

  // Copies the original up to |offset| into the result.
  void EmitTo(std::size_t offset) {
    if (offset > emitted_) {
      Append(bytes_.substr(emitted_, offset - emitted_));
      emitted_ = offset;
    }
  }

  // Appends within the storage reserved, which the reader may be reading.
  void Append(std::string_view more) {
    if (more.size() > out_.Capacity() - out_.Size()) {
      throw Outgrown{};
    }
    out_.Append(more);
  }

  void Seal(const Site& site, std::string_view text) {
    EmitTo(site.marker.begin);
    Append(text);
    emitted_ = site.marker.end;
    ++outcome_.sealedCount;
  }

  // A marker between events: in a comment, or in the blanks around nodes.
  void Outside(Site& site) {
    if (site.marker.runsOn) {
      Refuse(site, kAmbiguousMarker);
    }
    if (!site.Refused()) {
      Seal(site, sealer_.Text(bytes_, site));
    }
  }

  // The markers of sites [from, to), which start inside the scalar of
  // |record|, whose value is |value|: true when some are sealed, with what
  // the scalar must then read as in |sealedValue|, and |requoted| set when it
  // goes in quotes.
  bool InScalar(const Record& record, std::string_view value, std::size_t from, std::size_t to,
                std::string& sealedValue, bool& requoted) {
    const std::span<Site> sites{sites_.data() + from, to - from};
    const std::size_t endIndex = record.end;
    for (const Site& site : sites) {
      if (site.marker.end != 0 &&
          site.characters + Characters(site.marker.begin, site.marker.end) > endIndex) {
        for (Site& each : sites) {
          Refuse(each, kMarkerPastScalar);
        }
        return false;
      }
    }
    std::vector<Marker>& markers = markers_;
    MatchValue(bytes_, value, sites, kYamlReadsOtherwise, markers);
    Site& first = sites.front();
    const bool startsPlain = record.style == YAML_PLAIN_SCALAR_STYLE && !markers.empty() &&
                             markers.front().begin == 0 && !first.Refused();
    std::size_t scalarEnd = 0;
    if (startsPlain) {
      // Its sealed text would start with "!", a tag: the scalar goes in
      // single quotes, whole, if it stands on one line.
      scalarEnd = OffsetOf(bytes_, endIndex, first.marker.begin, first.characters);
      if (HoldsLineBreak(bytes_.substr(first.marker.begin, scalarEnd - first.marker.begin))) {
        for (Site& site : sites) {
          Refuse(site, kMarkerScalarRunsOn);
        }
      }
    }
    if (std::all_of(sites.begin(), sites.end(), [](const Site& s) { return s.Refused(); })) {
      return false;
    }
    sealed_.resize(sites.size());
    texts_.resize(sites.size());
    for (std::size_t i = 0; i < sites.size(); ++i) {
      texts_[i] = {};
      if (!sites[i].Refused()) {
        const std::string_view text = sealer_.Text(bytes_, sites[i]);
        std::copy(text.begin(), text.end(), sealed_[i].begin());
        texts_[i] = {sealed_[i].data(), text.size()};
      }
    }
    SealedValue(value, markers, sites, texts_, sealedValue);
    if (!startsPlain || first.Refused()) {
      for (std::size_t i = 0; i < sites.size(); ++i) {
        if (!sites[i].Refused()) {
          Seal(sites[i], texts_[i]);
        }
      }
      return true;
    }
    requoted = true;
    EmitTo(first.marker.begin);
    Append("'");
    std::size_t copied = first.marker.begin;
    for (std::size_t i = 0; i < sites.size(); ++i) {
      const Site& site = sites[i];
      AppendQuoted(bytes_.substr(copied, site.marker.begin - copied));
      if (site.Refused()) {
        copied = site.marker.begin;
        continue;
      }
      Append(texts_[i]);
      ++outcome_.sealedCount;
      copied = site.marker.end;
    }
    AppendQuoted(bytes_.substr(copied, scalarEnd - copied));
    Append("'");
    emitted_ = scalarEnd;
    return true;
  }

  // Appends |text| as a single-quoted scalar holds it: each "'" doubled.
  void AppendQuoted(std::string_view text) {
    for (std::size_t quote = text.find('\''); quote != std::string_view::npos;
         quote = text.find('\'')) {
      Append(text.substr(0, quote + 1));
      Append("'");
      text.remove_prefix(quote + 1);
    }
    Append(text);
  }

  std::size_t Characters(std::size_t from, std::size_t to) const {
    return static_cast<std::size_t>(
        std::count_if(bytes_.begin() + static_cast<std::ptrdiff_t>(from),
                      bytes_.begin() + static_cast<std::ptrdiff_t>(to), IsUtf8Lead));
  }

  std::string_view bytes_;
  std::vector<Site>& sites_;
  Sealer& sealer_;
  std::vector<Marker> markers_;  // of the value of one scalar
  std::vector<Sealed> sealed_;   // of the sites of one scalar
  std::vector<std::string_view> texts_;
  ResultBuffer& out_;
  Outcome& outcome_;
  Relay& relay_;
  std::size_t next_ = 0;     // the first site not placed yet
  std::size_t emitted_ = 0;  // bytes of the original accounted for in the result
};

// A thread that is stopped and joined however the rewrite ends.
class Worker {
 public:
  template <typename Function>
  Worker(Function function, std::function<void()> stop) : stop_(std::move(stop)) {
    try {
      thread_ = std::thread{std::move(function)};
    } catch (const std::system_error&) {
      throw std::bad_alloc();  // no room for a thread
    }
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() {
    if (thread_.joinable()) {
      stop_();
      thread_.join();
    }
  }
  void Join() { thread_.join(); }

 private:
  std::function<void()> stop_;
  std::thread thread_;
};

}  // namespace

void RewriteYaml(std::string_view bytes, std::vector<Site>& sites,
                 const std::function<bool()>& prepare, Sealer& sealer, Outcome& outcome) {
  // The result's storage, reserved so that the reader may read it while it
  // grows: each marker becomes at most a sealed text and two quotes, and
  // quoting doubles at most every quote of the file.
  outcome.result.Reserve(bytes.size() + CountMarkers(bytes) * (VUDOV_SEALED_BUFFER_SIZE + 2) +
                         static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\'')) +
                         1);
  // Three threads, each in turn on the same batches of events: one reads the
  // original, one places the markers and writes the result, one reads the
  // result back and compares. The markers are found while the original is
  // being read.
  Queue queue;
  Relay relay{outcome.result};
  Problem problem;
  Verdict verdict;
  bool rewritten = false;
  bool none = false;  // no marker may be sealed
  {
    Worker original{[&] { ReadOriginal(bytes, queue, problem); }, [&] { queue.Stop(); }};
    Worker reader{[&] { ReadBack(relay, verdict); }, [&] { relay.Stop(); }};
    // NEL, LS and PS are line breaks to YAML 1.1 (libyaml, PyYAML) and mostly
    // not to YAML 1.2 (ruamel.yaml): such a file reads as another in another
    // host.
    std::size_t unicodeBreak = std::string_view::npos;
    for (const std::string_view character : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
      unicodeBreak = std::min(unicodeBreak, bytes.find(character));
    }
    if (!prepare()) {
      none = true;
    } else if (unicodeBreak != std::string_view::npos) {
      outcome.fileRefused = true;
      outcome.refusedLine = LineOf(bytes, unicodeBreak);
      outcome.refusal = std::string{kUnicodeLineBreak};
    } else {
      Rewrite rewrite{bytes, sites, sealer, outcome, relay};
      try {
        rewritten = rewrite.Run(queue);
      } catch (const Outgrown&) {
        outcome.fileRefused = true;
        outcome.refusedLine = 1;
        outcome.refusal =
            "the rewritten file outgrew the room reserved for it; nothing is rewritten";
      }
    }
    if (!rewritten) {
      queue.Stop();
      relay.Stop();
    }
    original.Join();
    reader.Join();
  }
  for (const std::exception_ptr& failure : {problem.failure, verdict.failure}) {
    if (failure) {
      std::rethrow_exception(failure);
    }
  }
  if (none) {
    outcome.result.Append(bytes);
    return;
  }
  if (outcome.fileRefused) {
    return;
  }
  if (problem.found) {
    outcome.fileRefused = true;
    outcome.refusedLine = LineOf(bytes, ProblemOffset(bytes, problem.inBytes, problem.at));
    outcome.refusal =
        "not valid YAML (" + problem.what + "), so what it means is unclear; nothing is rewritten";
    return;
  }
  if (verdict.same) {
    return;
  }
  outcome.fileRefused = true;
  const std::string_view result = outcome.result.View();
  outcome.refusedLine = LineOf(result, ProblemOffset(result, verdict.atInBytes, verdict.at));
  outcome.refusal = verdict.problem.empty()
                        ? "with its markers sealed YAML would read the file otherwise from here "
                          "on; nothing is rewritten"
                        : "with its markers sealed the file would not be the same YAML (" +
                              verdict.problem + "); nothing is rewritten";
}

void JudgeYaml(std::string_view bytes, std::vector<TextSite>& texts) {
  Parser parser{bytes};
  Event event;
  std::size_t next = 0;
  for (;;) {
    if (!parser.Next(event)) {
      const std::size_t at = ProblemOffset(bytes, parser.ProblemInBytes(), parser.ProblemAt());
      const std::string unread = "not read: YAML cannot read the file (line " +
                                 std::to_string(LineOf(bytes, at)) + ": " + parser.Problem() + ")";
      for (TextSite& text : texts) {
        text.misread = text.begin <= at && at < text.end ? kUnquotedYaml : unread;
      }
      return;
    }
    const yaml_event_t& e = event.Get();
    if (e.type == YAML_STREAM_END_EVENT) {
      return;
    }
    while (next < texts.size() && texts[next].characters < e.start_mark.index) {
      ++next;  // between events: a comment
    }
    std::size_t last = next;
    while (last < texts.size() && texts[last].characters < e.end_mark.index) {
      ++last;
    }
    if (e.type != YAML_SCALAR_EVENT) {
      for (; next < last; ++next) {
        texts[next].misread = kInYamlProperty;
      }
      continue;
    }
    // Each text must be in the value as written, in the same order.
    const std::string_view value{reinterpret_cast<const char*>(e.data.scalar.value),
                                 e.data.scalar.length};
    std::size_t from = 0;
    for (; next < last; ++next) {
      const std::string_view text =
          bytes.substr(texts[next].begin, texts[next].end - texts[next].begin);
      const std::size_t found = value.find(text, from);
      if (found == std::string_view::npos || SealedTextEnd(value, found) != found + text.size()) {
        texts[next].misread = kYamlValueOtherwise;
      } else {
        from = found + text.size();
      }
    }
  }
}

}  // namespace razodaruvi::tool
