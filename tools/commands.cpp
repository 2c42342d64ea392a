// SPDX-License-Identifier: Apache-2.0
// The tool's commands; see commands.hpp and the man page.
#include "commands.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "files.hpp"
#include "formats.hpp"
#include "io.hpp"
#include "razodaruvi.hpp"
#include "scan.hpp"
#include "terminal.hpp"
#include "verdict.hpp"
#include "wipe.hpp"

namespace razodaruvi::tool {
namespace {

// Where messages about standard input and the password prompt say they come from.
constexpr std::string_view kStdinName = "stdin";
constexpr std::string_view kTtyName = kPromptDevice;
constexpr std::string_view kTerminalName = kPromptDeviceKind;

// Why a password of |length| bytes cannot be sealed, or nothing. Unless
// |anyBytes|, only text is sealed, since open and check take what does not
// open to text for foreign.
std::optional<std::string> PasswordProblem(std::string_view password, std::size_t length,
                                           bool hasZero, bool anyBytes) {
  if (length == 0) {
    return "empty; there is no password to seal";
  }
  if (hasZero) {
    return "holds a zero byte, which cannot be sealed";
  }
  if (length > VUDOV_PASSWORD_MAX) {
    return std::to_string(length) + " bytes; at most " + std::to_string(VUDOV_PASSWORD_MAX) +
           " can be sealed (a UTF-8 character takes up to 4 bytes)";
  }
  if (!anyBytes && !is_text(password)) {
    return "not UTF-8 text (a control character, or bytes that are not UTF-8); --any-bytes "
           "seals it";
  }
  return std::nullopt;
}

// Seals |password| (checked already) and writes the sealed text and a LF.
bool SealAndWrite(const Library& library, const char* password, Output& out) {
  Sealed sealed{};
  if (!library.Seal(password, sealed)) {
    return false;
  }
  out.Write(sealed.data());
  out.Write("\n");
  return true;
}

Status Finish(Status status, bool readFailed, Output& out) {
  if (readFailed) {
    Complain(kStdinName, 0, CannotRead(ErrnoText()));
    status = Worse(status, Status::kUnavailable);
  }
  if (!out.Flush()) {
    Complain("", 0, std::string{kCannotWriteOutput} + ": " + ErrnoText());
    status = Worse(status, Status::kUnavailable);
  }
  return status;
}

Status CannotReadPassword() {
  Complain(kTtyName, 0, "cannot read the password: " + ErrnoText());
  return Status::kUnavailable;
}

Status SealFromTerminal(const Library& library, bool anyBytes) {
  Terminal terminal;
  if (!terminal.Usable()) {
    Complain(kTtyName, 0,
             "cannot open the " + std::string{kPromptDeviceKind} +
                 " for the password prompt: " + ErrnoText());
    return Status::kUnavailable;
  }
  Line first;
  Line second;
  Status status = Status::kOk;
  const ReadResult read = terminal.Prompt("Password to seal: ", first);
  std::optional<std::string> problem;
  if (read == ReadResult::kError) {
    status = CannotReadPassword();
  } else if (read == ReadResult::kEnd) {
    Complain(kTerminalName, 0, "no password given; nothing sealed");
    status = Status::kRefused;
  } else if ((problem = PasswordProblem(first.Text(), first.length, first.hasZero, anyBytes))) {
    Complain(kTerminalName, 0, *problem);
    status = Status::kRefused;
  } else if (terminal.Prompt("Same password again: ", second) == ReadResult::kError) {
    status = CannotReadPassword();
  } else if (second.length != first.length || first.Text() != second.Text()) {
    // A second entry cut short by end of input differs too.
    Complain(kTerminalName, 0, "the two entries differ; nothing sealed");
    status = Status::kRefused;
  } else {
    Output out{kStandardOutput};
    if (!SealAndWrite(library, first.data.data(), out)) {
      Complain(kTerminalName, 0, "the library refused to seal the password");
      status = Status::kRefused;
    }
    status = Finish(status, false, out);
  }
  WipeLine(first);
  WipeLine(second);
  return status;
}

std::string DisplayName(const std::string& file) {
  return file == "-" ? std::string{kStdinName} : file;
}

// Reads each of |files| in turn (as ReadFileToReplace does when |toReplace|)
// and calls |each(name, file, bytes, version)|, which returns that file's
// status; |name| is the one messages show, |version| what ReplaceFile checks.
// An unreadable file is reported and counts as kUnavailable. After a file
// whose status is not kOk the rest are skipped, unless |keepGoing|. Returns
// the worst status.
template <typename Each>
Status ForEachFile(const std::vector<std::string>& files, bool keepGoing, bool toReplace,
                   Each each) {
  Status status = Status::kOk;
  for (const std::string& file : files) {
    const std::string name = DisplayName(file);
    SecretBuffer content;
    FileVersion version;
    Status fileStatus = Status::kOk;
    if (const auto problem =
            toReplace ? ReadFileToReplace(file, content, version) : ReadFile(file, content)) {
      Complain(name, 0, *problem);
      fileStatus = Status::kUnavailable;
    } else {
      fileStatus = each(name, file, content.View(), version);
    }
    status = Worse(status, fileStatus);
    if (fileStatus != Status::kOk && !keepGoing) {
      break;
    }
  }
  return status;
}

// What is wrong with the password of a marker, or nothing.
std::optional<std::string> MarkerPasswordProblem(std::string_view password, bool anyBytes) {
  const bool hasZero = password.find('\0') != std::string_view::npos;
  if (auto problem = PasswordProblem(password, password.size(), hasZero, anyBytes)) {
    // "holds a zero byte" takes no "is"; "empty" and a length do.
    return std::string{"the password in SEAL(...) "} + (hasZero ? "" : "is ") + *problem;
  }
  return std::nullopt;
}

constexpr std::string_view kLibraryRefused =
    "the library refused to seal the password in SEAL(...)";

// Thrown when the library refuses a password that MarkerPasswordProblem
// passed.
struct SealRefused {};

// The sealer of a rewrite: the library, on passwords checked already.
class LibrarySealer : public Sealer {
 public:
  explicit LibrarySealer(const Library& library) : library_(library) {}
  LibrarySealer(const LibrarySealer&) = delete;
  LibrarySealer& operator=(const LibrarySealer&) = delete;
  ~LibrarySealer() override { Wipe(copy_); }

  using Sealer::Text;
  std::string_view Text(std::string_view password) override {
    std::copy(password.begin(), password.end(), copy_.begin());
    copy_[password.size()] = '\0';
    const bool ok = library_.Seal(copy_.data(), sealed_);
    Wipe(copy_);
    if (!ok) {
      throw SealRefused{};
    }
    return sealed_.data();
  }

 private:
  const Library& library_;
  std::array<char, VUDOV_PASSWORD_MAX + 1> copy_{};
  Sealed sealed_{};
};

constexpr std::string_view kMarkerLeft =
    "a SEAL(...) marker is left; run razodaruvi rewrite --in-place";

bool IsParsed(Format format) {
  return format == Format::kYaml || format == Format::kJson || format == Format::kToml;
}

// Rewrites |bytes| of a file of |format| into |outcome|: each marker by its
// sealed text where the format reads it as written, and in YAML a plain
// scalar that would start with one in single quotes, whole. It finds the
// markers into |sites|; |problems| keeps the messages of their refusals that
// are not constants.
void RewriteFile(const Library& library, Format format, std::string_view bytes, bool anyBytes,
                 std::vector<Site>& sites, std::deque<std::string>& problems, Outcome& outcome) {
  // Finds the markers and refuses what their lines show; true when some may
  // be sealed.
  const auto prepare = [&] {
    sites = FindSites(bytes);
    if (!IsParsed(format)) {
      RefuseAmbiguousPieces(bytes, sites);
    }
    for (Site& site : sites) {
      const Marker& marker = site.marker;
      if (marker.end == 0) {
        Refuse(site, marker.Unclosed());
      } else if (marker.end < bytes.size() && IsBase64Character(bytes[marker.end])) {
        Refuse(site, kBase64AfterMarker);
      } else if (auto problem = MarkerPasswordProblem(marker.Password(bytes), anyBytes)) {
        Refuse(site, problems.emplace_back(std::move(*problem)));
      }
    }
    return std::any_of(sites.begin(), sites.end(),
                       [](const Site& site) { return !site.Refused(); });
  };
  LibrarySealer sealer{library};
  try {
    if (format == Format::kYaml && bytes.find(kMarkerOpen) != std::string_view::npos) {
      // It starts reading the original before it finds the markers.
      RewriteYaml(bytes, sites, prepare, sealer, outcome);
      return;
    }
    if (!prepare()) {
      outcome.result.Append(bytes);
      return;
    }
    switch (format) {
      case Format::kJson:
        RewriteJson(bytes, sites, sealer, outcome);
        break;
      case Format::kToml:
        RewriteToml(bytes, sites, sealer, outcome);
        break;
      default:
        RewriteLines(format, bytes, sites, sealer, outcome);
        break;
    }
  } catch (const SealRefused&) {
    outcome.fileRefused = true;
    outcome.refusedLine = 0;
    outcome.refusal = std::string{kLibraryRefused} + "; nothing is rewritten";
  }
}

// The refusals of one file, by line: one message for each line and reason.
std::vector<std::pair<std::size_t, std::string_view>> Refusals(const std::vector<Site>& sites,
                                                               const Outcome& outcome) {
  std::vector<std::pair<std::size_t, std::string_view>> refusals;
  for (const Site& site : sites) {
    if (site.Refused()) {
      refusals.emplace_back(site.line, site.refusal);
    }
  }
  if (outcome.fileRefused) {
    refusals.emplace_back(outcome.refusedLine, outcome.refusal);
  }
  std::stable_sort(refusals.begin(), refusals.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  refusals.erase(std::unique(refusals.begin(), refusals.end()), refusals.end());
  return refusals;
}

// Writes the result of rewriting one file: to standard output, or over the
// file when |inPlace| and something changed.
Status WriteResult(const std::string& name, const std::string& file, const FileVersion& version,
                   bool inPlace, bool changed, std::string_view bytes) {
  if (!inPlace) {
    Output out{kStandardOutput};
    out.Write(bytes);
    return Finish(Status::kOk, false, out);
  }
  if (changed) {
    if (const auto problem = ReplaceFile(file, bytes, version)) {
      Complain(name, 0, *problem);
      return Status::kUnavailable;
    }
  }
  return Status::kOk;
}

}  // namespace

Status Seal(const Library& library, const Options& options) {
  if (IsTerminal(kStandardInput)) {
    return SealFromTerminal(library, options.anyBytes);
  }
  Output out{kStandardOutput};
  LineReader reader{kStandardInput, &out};
  Line line;
  Status status = Status::kOk;
  ReadResult read;
  while ((read = reader.Next(line)) == ReadResult::kLine) {
    std::optional<std::string> problem =
        PasswordProblem(line.Text(), line.length, line.hasZero, options.anyBytes);
    if (!problem && !SealAndWrite(library, line.data.data(), out)) {
      problem = "the library refused to seal it";
    }
    if (problem) {
      Complain(kStdinName, line.number, *problem);
      status = Status::kRefused;
      if (!options.keepGoing) {
        break;
      }
      out.Write("\n");  // keeps output line N beside input line N
    }
  }
  WipeLine(line);
  return Finish(status, read == ReadResult::kError, out);
}

Status Open(const Library& library, const Options& options) {
  Output out{kStandardOutput};
  LineReader reader{kStandardInput, &out};
  Line line;
  Opened opened{};
  LockInMemory(opened);
  Status status = Status::kOk;
  ReadResult read;
  while ((read = reader.Next(line)) == ReadResult::kLine) {
    std::optional<std::string> problem;
    if (line.length == 0) {
      problem = "empty; there is no sealed text to open";
    } else if (line.hasZero) {
      problem = "holds a zero byte, which no sealed text has";
    } else if (line.length > kLineCapacity) {
      problem = std::to_string(line.length) + " bytes; longer than any sealed text (at most " +
                std::to_string(kLineCapacity) + " bytes a line are read)";
    } else {
      const Verdict verdict = Examine(library, line.Text(), opened, options.anyBytes);
      const bool opens = verdict.kind == Soundness::sound || verdict.kind == Soundness::extras;
      if (opens && verdict.unprintable) {
        problem =
            "opens to a password with a line break in it or a carriage return at its end, "
            "which cannot be printed as one line";
      } else if (opens) {
        out.Write({opened.data(), verdict.openedLength});
        out.Write("\n");
        if (verdict.kind == Soundness::extras) {
          // The password is right; the text is not the one sealing gives.
          Complain(kStdinName, line.number, Describe(verdict, library));
          status = Worse(status, Status::kRefused);
        }
      } else {
        problem = Describe(verdict, library);
      }
      Wipe(opened);
    }
    if (problem) {
      Complain(kStdinName, line.number, *problem);
      status = Worse(status, Status::kRefused);
      if (!options.keepGoing) {
        break;
      }
      out.Write("\n");  // keeps output line N beside input line N
    }
  }
  Wipe(opened);
  WipeLine(line);
  return Finish(status, read == ReadResult::kError, out);
}

Status Check(const Library& library, const Options& options) {
  std::vector<std::string> files = options.files;
  if (files.empty()) {
    files.emplace_back("-");
  }
  Output out{kStandardOutput};
  Opened opened{};
  const auto checkFile = [&](const std::string& name, const std::string& file,
                             std::string_view bytes, const FileVersion&) {
    std::vector<TextSite> texts = FindTexts(bytes);
    if (!texts.empty()) {
      switch (FormatOfName(OpenedName(file))) {
        case Format::kYaml:
          JudgeYaml(bytes, texts);
          break;
        case Format::kJson:
          JudgeJson(bytes, texts);
          break;
        case Format::kToml:
          JudgeToml(bytes, texts);
          break;
        default:
          break;
      }
    }
    Status status = Status::kOk;
    for (const TextSite& text : texts) {
      const Verdict verdict =
          Examine(library, std::string{bytes.substr(text.begin, text.end - text.begin)}, opened,
                  options.anyBytes);
      const bool sound = verdict.kind == Soundness::sound;
      if (!sound || !text.misread.empty()) {
        status = Status::kRefused;
      }
      const std::string finding =
          sound && !text.misread.empty() ? text.misread : Describe(verdict, library);
      out.Write(name + ":" + std::to_string(text.line) + ": " + finding + "\n");
    }
    if (texts.empty()) {
      out.Write(name + ": no sealed texts\n");
    }
    return status;
  };
  const Status status = ForEachFile(files, true, false, checkFile);
  Wipe(opened);
  return Finish(status, false, out);
}

Status Rewrite(const Library& library, const Options& options) {
  const auto rewriteFile = [&](const std::string& name, const std::string& file,
                               std::string_view bytes, const FileVersion& version) {
    std::vector<Site> sites;
    std::deque<std::string> problems;
    Outcome outcome;
    RewriteFile(library, FormatOfName(OpenedName(file)), bytes, options.anyBytes, sites, problems,
                outcome);
    const auto refusals = Refusals(sites, outcome);
    for (const auto& [line, what] : refusals) {
      Complain(name, line, what);
      if (!options.keepGoing) {
        return Status::kRefused;  // nothing written for this file
      }
    }
    if (outcome.fileRefused) {
      return Status::kRefused;
    }
    const Status written = WriteResult(name, file, version, options.inPlace,
                                       outcome.sealedCount > 0, outcome.result.View());
    return Worse(refusals.empty() ? Status::kOk : Status::kRefused, written);
  };
  return ForEachFile(options.files, options.keepGoing, options.inPlace, rewriteFile);
}

Status RewriteCheck(const Options& options) {
  const auto checkFile = [](const std::string& name, const std::string& file,
                            std::string_view bytes, const FileVersion&) {
    // Where a marker's password ends is judged by the file's parser, in the
    // formats that have one, and only rewrite runs it.
    const bool lineByLine = !IsParsed(FormatOfName(OpenedName(file)));
    Status status = Status::kOk;
    std::vector<Marker> markers;
    ForEachLine(bytes, [&](std::size_t number, std::string_view line, bool) {
      // The line's worst finding: an ambiguous marker, an unclosed one, or
      // one left.
      int rank = 0;
      std::string_view what;
      const auto note = [&](int findingRank, std::string_view finding) {
        if (findingRank > rank) {
          rank = findingRank;
          what = finding;
        }
      };
      ForEachLineOf(line, [&](std::string_view piece, std::size_t) {
        FindMarkers(piece, markers);
        for (const Marker& marker : markers) {
          note(marker.end == 0 ? 2 : 1, marker.end == 0 ? marker.Unclosed() : kMarkerLeft);
          if (marker.runsOn && lineByLine) {
            note(3, kAmbiguousMarker);
          }
        }
      });
      if (rank > 0) {
        Complain(name, number, what);
        status = Status::kRefused;
      }
      return true;
    });
    return status;
  };
  return ForEachFile(options.files, true, false, checkFile);
}

Status Reseal(const Library& library, const Options& options) {
  std::string error;
  const std::optional<Library> old = Library::Load(options.from, error);
  if (!old) {
    Complain("", 0, error);
    return Status::kUnavailable;
  }
  Output report{kStandardOutput};
  Opened opened{};
  const auto resealFile = [&](const std::string& name, const std::string& file,
                              std::string_view bytes, const FileVersion& version) {
    SecretBuffer result;
    std::size_t changed = 0;
    bool refused = false;
    ForEachLine(bytes, [&](std::size_t number, std::string_view line, bool hasLf) {
      std::size_t copied = 0;
      ForEachSealedText(line, [&](std::size_t at, std::size_t end) {
        const std::string_view text = line.substr(at, end - at);
        const Verdict verdict = Examine(*old, std::string{text}, opened, options.anyBytes);
        Sealed sealed{};
        if (verdict.kind != Soundness::sound) {
          Complain(name, number,
                   "not resealed: for the --from library, " + Describe(verdict, *old));
          refused = true;
        } else if (!library.Seal(opened.data(), sealed)) {
          Complain(name, number, "not resealed: the library refused to seal its password");
          refused = true;
        } else if (text != sealed.data()) {
          result.Append(line.substr(copied, at - copied));
          result.Append(sealed.data());
          copied = end;
          ++changed;
          if (options.checkOnly) {
            report.Write(name + ":" + std::to_string(number) + ": would be resealed\n");
          }
        }
        Wipe(opened);
      });
      result.Append(line.substr(copied));
      if (hasLf) {
        result.Append("\n");
      }
      return true;
    });
    if (refused) {
      return Status::kRefused;  // nothing written for this file
    }
    if (options.checkOnly) {
      return changed > 0 ? Status::kRefused : Status::kOk;
    }
    return WriteResult(name, file, version, options.inPlace, changed > 0, result.View());
  };
  // Like rewrite --check, --check looks at every file.
  const Status status = ForEachFile(options.files, options.keepGoing || options.checkOnly,
                                    options.inPlace, resealFile);
  Wipe(opened);
  return Finish(status, false, report);
}

}  // namespace razodaruvi::tool
