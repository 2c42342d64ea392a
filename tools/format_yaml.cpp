// YAML, read by libyaml: where each marker and sealed text stands, and the
// rewritten file read back and compared with the original, event by event;
// see formats.hpp.
#include <yaml.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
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

// Wipes what |event| holds, which may be passwords, and frees it.
void DeleteEvent(yaml_event_t& event) noexcept {
  switch (event.type) {
    case YAML_SCALAR_EVENT:
      WipeText(event.data.scalar.value, event.data.scalar.length);
      WipeText(event.data.scalar.anchor);
      WipeText(event.data.scalar.tag);
      break;
    case YAML_ALIAS_EVENT:
      WipeText(event.data.alias.anchor);
      break;
    case YAML_SEQUENCE_START_EVENT:
      WipeText(event.data.sequence_start.anchor);
      WipeText(event.data.sequence_start.tag);
      break;
    case YAML_MAPPING_START_EVENT:
      WipeText(event.data.mapping_start.anchor);
      WipeText(event.data.mapping_start.tag);
      break;
    default:
      break;
  }
  yaml_event_delete(&event);
}

// An event that is deleted with its owner.
class Event {
 public:
  Event() noexcept { std::memset(&event_, 0, sizeof event_); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  Event(Event&& other) noexcept : event_(other.event_) {
    std::memset(&other.event_, 0, sizeof other.event_);
  }
  ~Event() { DeleteEvent(event_); }
  yaml_event_t& Get() noexcept { return event_; }
  const yaml_event_t& Get() const noexcept { return event_; }

 private:
  yaml_event_t event_;
};

// A libyaml parser whose buffers, which may hold passwords, are wiped before
// it frees them.
class Parser {
 public:
  explicit Parser(std::string_view bytes) {
    Initialize();
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(bytes.data()),
                                 bytes.size());
  }
  Parser(yaml_read_handler_t* read, void* data) {
    Initialize();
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
    DeleteEvent(event.Get());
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
  void Initialize() {
    if (yaml_parser_initialize(&parser_) == 0) {
      throw std::bad_alloc();
    }
  }
  static void WipeBuffer(unsigned char* start, unsigned char* end) noexcept {
    if (start != nullptr && end > start) {
      Wipe({reinterpret_cast<char*>(start), static_cast<std::size_t>(end - start)});
    }
  }

  yaml_parser_t parser_{};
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

// Where a problem that |parser| found lies in |bytes|.
std::size_t ProblemOffset(const Parser& parser, std::string_view bytes) {
  return parser.ProblemInBytes() ? std::min(parser.ProblemAt(), bytes.size())
                                 : OffsetOf(bytes, parser.ProblemAt());
}

// Whether |bytes| hold a line break as YAML counts them: LF, CR, and NEL,
// LS and PS in UTF-8.
bool HoldsLineBreak(std::string_view bytes) {
  return bytes.find_first_of("\r\n") != std::string_view::npos ||
         bytes.find("\xC2\x85") != std::string_view::npos ||
         bytes.find("\xE2\x80\xA8") != std::string_view::npos ||
         bytes.find("\xE2\x80\xA9") != std::string_view::npos;
}

std::string_view Text(const yaml_char_t* text) {
  return text == nullptr ? std::string_view{} : reinterpret_cast<const char*>(text);
}

bool SameText(const yaml_char_t* a, const yaml_char_t* b) {
  return (a == nullptr) == (b == nullptr) && Text(a) == Text(b);
}

// An event of the original and what the rewritten file must read there.
struct Expected {
  Expected() = default;
  Expected(const Expected&) = delete;
  Expected& operator=(const Expected&) = delete;
  Expected(Expected&&) noexcept = default;
  ~Expected() { Wipe({value.data(), value.capacity()}); }

  Event event;
  bool changed = false;   // a scalar with a sealed marker: |value| is what it must read
  bool requoted = false;  // a plain scalar put in single quotes
  std::string value;
};

bool SameEvent(const Expected& want, const yaml_event_t& got) {
  const yaml_event_t& was = want.event.Get();
  if (was.type != got.type) {
    return false;
  }
  switch (was.type) {
    case YAML_STREAM_START_EVENT:
      return was.data.stream_start.encoding == got.data.stream_start.encoding;
    case YAML_DOCUMENT_START_EVENT: {
      const auto& a = was.data.document_start;
      const auto& b = got.data.document_start;
      if (a.implicit != b.implicit ||
          (a.version_directive == nullptr) != (b.version_directive == nullptr)) {
        return false;
      }
      if (a.version_directive != nullptr &&
          (a.version_directive->major != b.version_directive->major ||
           a.version_directive->minor != b.version_directive->minor)) {
        return false;
      }
      const auto count = [](const yaml_tag_directive_t* start, const yaml_tag_directive_t* end) {
        return start == nullptr ? 0 : end - start;
      };
      if (count(a.tag_directives.start, a.tag_directives.end) !=
          count(b.tag_directives.start, b.tag_directives.end)) {
        return false;
      }
      for (auto *x = a.tag_directives.start, *y = b.tag_directives.start;
           x != nullptr && x != a.tag_directives.end; ++x, ++y) {
        if (!SameText(x->handle, y->handle) || !SameText(x->prefix, y->prefix)) {
          return false;
        }
      }
      return true;
    }
    case YAML_DOCUMENT_END_EVENT:
      return was.data.document_end.implicit == got.data.document_end.implicit;
    case YAML_ALIAS_EVENT:
      return SameText(was.data.alias.anchor, got.data.alias.anchor);
    case YAML_SCALAR_EVENT: {
      const auto& a = was.data.scalar;
      const auto& b = got.data.scalar;
      const std::string_view expected =
          want.changed ? std::string_view{want.value}
                       : std::string_view{reinterpret_cast<const char*>(a.value), a.length};
      if (!SameText(a.anchor, b.anchor) || !SameText(a.tag, b.tag) ||
          expected != std::string_view{reinterpret_cast<const char*>(b.value), b.length}) {
        return false;
      }
      if (want.requoted) {
        // A plain scalar that needs no tag to be a string stays one in quotes.
        return a.style == YAML_PLAIN_SCALAR_STYLE && b.style == YAML_SINGLE_QUOTED_SCALAR_STYLE &&
               a.plain_implicit == b.quoted_implicit;
      }
      return a.style == b.style && a.plain_implicit == b.plain_implicit &&
             a.quoted_implicit == b.quoted_implicit;
    }
    case YAML_SEQUENCE_START_EVENT: {
      const auto& a = was.data.sequence_start;
      const auto& b = got.data.sequence_start;
      return SameText(a.anchor, b.anchor) && SameText(a.tag, b.tag) && a.implicit == b.implicit &&
             a.style == b.style;
    }
    case YAML_MAPPING_START_EVENT: {
      const auto& a = was.data.mapping_start;
      const auto& b = got.data.mapping_start;
      return SameText(a.anchor, b.anchor) && SameText(a.tag, b.tag) && a.implicit == b.implicit &&
             a.style == b.style;
    }
    default:
      return true;
  }
}

// Carries the rewritten bytes, as they are produced, and the original's
// events from the thread that rewrites to the one that reads the result back.
// The rewriting thread waits when it is far ahead, but never while the
// reader waits for more: what the reader needs next may be what the writer
// would produce after the events it holds back.
class Relay {
 public:
  explicit Relay(const ResultBuffer& bytes) : bytes_(bytes) {}

  // The writer's side: hands over |batch| and the bytes written so far.
  // Returns false once the reader has stopped.
  bool Offer(std::deque<Expected>& batch, bool finished) {
    std::unique_lock lock{mutex_};
    for (Expected& expected : batch) {
      queue_.push_back(std::move(expected));
    }
    batch.clear();
    published_ = bytes_.Size();
    finished_ = finished;
    changed_.notify_all();
    changed_.wait(lock, [&] { return stopped_ || starving_ || queue_.size() < kAhead; });
    return !stopped_;
  }

  // The reader's side: the original's next events, or false at their end or
  // once stopped.
  bool Take(std::deque<Expected>& into) {
    std::unique_lock lock{mutex_};
    Starve(lock, [&] { return !queue_.empty() || finished_; });
    if (stopped_ || queue_.empty()) {
      return false;
    }
    into.swap(queue_);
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
    std::memcpy(into, bytes_.View().data() + from, available);
    return static_cast<std::ptrdiff_t>(available);
  }

  void Stop() {
    std::lock_guard lock{mutex_};
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  static constexpr std::size_t kAhead = 1 << 14;  // events

  template <typename Ready>
  void Starve(std::unique_lock<std::mutex>& lock, Ready ready) {
    if (!stopped_ && !ready()) {
      starving_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return stopped_ || ready(); });
      starving_ = false;
    }
  }

  const ResultBuffer& bytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Expected> queue_;
  std::size_t published_ = 0;
  std::size_t consumed_ = 0;
  bool finished_ = false;
  bool stopped_ = false;
  bool starving_ = false;
};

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
  bool inResult = false;  // the result does not parse: |at| is libyaml's, in the result
  bool atInBytes = false;
  std::size_t at = 0;  // characters of the original, or of the result when |inResult|
  std::string problem;
  std::exception_ptr failure;
};

// Reads the result back, through |relay|, and compares each of its events
// with the original's.
void ReadBack(Relay& relay, Verdict& verdict) noexcept {
  try {
    Parser parser{&ReadRelayed, &relay};
    std::deque<Expected> expected;
    Event got;
    for (;;) {
      if (!parser.Next(got)) {
        verdict = {false, true, parser.ProblemInBytes(), parser.ProblemAt(), parser.Problem(), {}};
        break;
      }
      if (expected.empty() && !relay.Take(expected)) {
        // Stopped, or more events than the original's.
        verdict = {false, true, false, got.Get().start_mark.index, "more than the original holds",
                   {}};
        break;
      }
      if (!SameEvent(expected.front(), got.Get())) {
        verdict.same = false;
        verdict.at = expected.front().event.Get().start_mark.index;
        break;
      }
      if (got.Get().type == YAML_STREAM_END_EVENT) {
        return;
      }
      expected.pop_front();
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
  Rewrite(std::string_view bytes, std::vector<Site>& sites, Outcome& outcome, Relay& relay)
      : bytes_(bytes), sites_(sites), out_(outcome.result), outcome_(outcome), relay_(relay) {}

  // Returns false when the original does not parse or the reader stopped.
  bool Run(Parser& parser) {
    std::deque<Expected> batch;
    for (;;) {
      Expected expected;
      if (!parser.Next(expected.event)) {
        const std::size_t at = ProblemOffset(parser, bytes_);
        outcome_.fileRefused = true;
        outcome_.refusedLine = LineOf(bytes_, at);
        outcome_.refusal = "not valid YAML (" + parser.Problem() +
                           "), so what it means is unclear; nothing is rewritten";
        return false;
      }
      const yaml_event_t& event = expected.event.Get();
      const std::size_t start = event.start_mark.index;
      const std::size_t end = event.end_mark.index;
      for (; next_ < sites_.size() && sites_[next_].characters < start; ++next_) {
        Outside(sites_[next_]);
      }
      std::size_t last = next_;
      while (last < sites_.size() && sites_[last].characters < end) {
        ++last;
      }
      if (last > next_) {
        if (event.type == YAML_SCALAR_EVENT) {
          InScalar(expected, next_, last);
        } else {
          for (std::size_t i = next_; i < last; ++i) {
            Refuse(sites_[i], kMarkerInProperty);
          }
        }
        next_ = last;
      }
      const bool done = event.type == YAML_STREAM_END_EVENT;
      batch.push_back(std::move(expected));
      if (done) {
        for (; next_ < sites_.size(); ++next_) {
          Outside(sites_[next_]);
        }
        EmitTo(bytes_.size());
        return relay_.Offer(batch, true);
      }
      if (batch.size() == kBatch) {
        EmitTo(next_ < sites_.size() ? sites_[next_].marker.begin : bytes_.size());
        if (!relay_.Offer(batch, false)) {
          return false;
        }
      }
    }
  }

 private:
  static constexpr std::size_t kBatch = 256;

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

  void Seal(const Site& site) {
    EmitTo(site.marker.begin);
    Append(site.Text());
    emitted_ = site.marker.end;
    ++outcome_.sealedCount;
  }

  // A marker between events: in a comment, or in the blanks around nodes.
  void Outside(Site& site) {
    if (site.marker.runsOn) {
      Refuse(site, kAmbiguousMarker);
    }
    if (!site.Refused()) {
      Seal(site);
    }
  }

  // The markers of sites [from, to), which start inside the scalar of
  // |expected|.
  void InScalar(Expected& expected, std::size_t from, std::size_t to) {
    const yaml_event_t& event = expected.event.Get();
    const std::span<Site> sites{sites_.data() + from, to - from};
    const std::size_t endIndex = event.end_mark.index;
    for (const Site& site : sites) {
      if (site.marker.end != 0 &&
          site.characters + Characters(site.marker.begin, site.marker.end) > endIndex) {
        for (Site& each : sites) {
          Refuse(each, kMarkerPastScalar);
        }
        return;
      }
    }
    const std::string_view value{reinterpret_cast<const char*>(event.data.scalar.value),
                                 event.data.scalar.length};
    const std::vector<Marker> markers = MatchValue(bytes_, value, sites, kYamlReadsOtherwise);
    Site& first = sites.front();
    const bool startsPlain = event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE &&
                             !markers.empty() && markers.front().begin == 0 && !first.Refused();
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
    if (std::none_of(sites.begin(), sites.end(), [](const Site& s) { return !s.Refused(); })) {
      return;
    }
    expected.changed = true;
    expected.value = SealedValue(value, markers, sites);
    if (!startsPlain || first.Refused()) {
      for (const Site& site : sites) {
        if (!site.Refused()) {
          Seal(site);
        }
      }
      return;
    }
    expected.requoted = true;
    EmitTo(first.marker.begin);
    Append("'");
    std::size_t copied = first.marker.begin;
    for (const Site& site : sites) {
      AppendQuoted(bytes_.substr(copied, site.marker.begin - copied));
      if (site.Refused()) {
        copied = site.marker.begin;
        continue;
      }
      Append(site.Text());
      ++outcome_.sealedCount;
      copied = site.marker.end;
    }
    AppendQuoted(bytes_.substr(copied, scalarEnd - copied));
    Append("'");
    emitted_ = scalarEnd;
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
  ResultBuffer& out_;
  Outcome& outcome_;
  Relay& relay_;
  std::size_t next_ = 0;     // the first site not placed yet
  std::size_t emitted_ = 0;  // bytes of the original accounted for in the result
};

// Stops the reader and waits for it, however the rewrite ends.
class Reader {
 public:
  Reader(Relay& relay, Verdict& verdict) : relay_(relay) {
    try {
      thread_ = std::thread{ReadBack, std::ref(relay), std::ref(verdict)};
    } catch (const std::system_error&) {
      throw std::bad_alloc();  // no room for a thread
    }
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() { Join(); }
  void Join() {
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  void Stop() { relay_.Stop(); }

 private:
  Relay& relay_;
  std::thread thread_;
};

}  // namespace

void RewriteYaml(std::string_view bytes, std::vector<Site>& sites, Outcome& outcome) {
  // The result's storage, reserved so that the reader may read it while it
  // grows: each marker becomes at most a sealed text and two quotes, and
  // quoting doubles at most every quote of the file.
  outcome.result.Reserve(bytes.size() + sites.size() * (VUDOV_SEALED_BUFFER_SIZE + 2) +
                         static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\'')) +
                         1);
  Relay relay{outcome.result};
  Verdict verdict;
  bool rewritten = false;
  {
    Reader reader{relay, verdict};
    Parser original{bytes};
    Rewrite rewrite{bytes, sites, outcome, relay};
    struct StopOnExit {
      Reader& reader;
      bool& done;
      ~StopOnExit() {
        if (!done) {
          reader.Stop();
        }
      }
    } stop{reader, rewritten};
    try {
      rewritten = rewrite.Run(original);
    } catch (const Outgrown&) {
      outcome.fileRefused = true;
      outcome.refusedLine = 1;
      outcome.refusal = "the rewritten file outgrew the room reserved for it; nothing is rewritten";
    }
    if (!rewritten) {
      reader.Stop();
    }
    reader.Join();
  }
  if (verdict.failure) {
    std::rethrow_exception(verdict.failure);
  }
  if (outcome.fileRefused || verdict.same) {
    return;
  }
  outcome.fileRefused = true;
  if (verdict.inResult) {
    const std::string_view result = outcome.result.View();
    const std::size_t at = verdict.atInBytes ? verdict.at : OffsetOf(result, verdict.at);
    outcome.refusedLine = LineOf(result, at);
    outcome.refusal = "with its markers sealed the file would not be the same YAML (" +
                      verdict.problem + "); nothing is rewritten";
  } else {
    outcome.refusedLine = LineOf(bytes, OffsetOf(bytes, verdict.at));
    outcome.refusal =
        "with its markers sealed YAML would read the file otherwise from here on; nothing is "
        "rewritten";
  }
}

void JudgeYaml(std::string_view bytes, std::vector<TextSite>& texts) {
  Parser parser{bytes};
  Event event;
  std::size_t next = 0;
  for (;;) {
    if (!parser.Next(event)) {
      const std::size_t at = ProblemOffset(parser, bytes);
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
