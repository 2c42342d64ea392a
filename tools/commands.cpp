// The tool's commands; see commands.hpp and the man page.
#include "commands.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "files.hpp"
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

using Sealed = std::array<char, VUDOV_SEALED_BUFFER_SIZE>;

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

constexpr std::string_view kEscapedPassword =
    "the password in SEAL(...) holds a backslash or a doubled quote, which the file's format may "
    "read as an escape; seal the password with razodaruvi seal and put the sealed text in place "
    "of the marker";

// Seals the marker's password into |out|; returns what is wrong, or nothing.
std::optional<std::string> SealMarker(const Library& library, std::string_view password,
                                      bool anyBytes, Sealed& out) {
  const bool hasZero = password.find('\0') != std::string_view::npos;
  if (auto problem = PasswordProblem(password, password.size(), hasZero, anyBytes)) {
    // "holds a zero byte" takes no "is"; "empty" and a length do.
    return std::string{"the password in SEAL(...) "} + (hasZero ? "" : "is ") + *problem;
  }
  if (HoldsEscape(password)) {
    return std::string{kEscapedPassword};
  }
  std::array<char, VUDOV_PASSWORD_MAX + 1> copy{};
  std::copy(password.begin(), password.end(), copy.begin());
  const bool ok = library.Seal(copy.data(), out);
  Wipe(copy);
  if (!ok) {
    return std::string{"the library refused to seal the password in SEAL(...)"};
  }
  return std::nullopt;
}

constexpr std::string_view kMarkerLeft =
    "a SEAL(...) marker is left; run razodaruvi rewrite --in-place";

constexpr std::string_view kUnquotedYaml =
    "unquoted in a YAML file, where it reads as a tag; put it in single quotes";

constexpr std::string_view kMarkerScalarRunsOn =
    "a YAML plain scalar that starts with a SEAL(...) marker goes on to this line, so quoting "
    "the marker alone would change it; put the scalar on one line, or in quotes";

// What rewriting one file has come to so far.
struct Rewriting {
  const Library& library;
  const std::string& name;  // for messages
  bool yaml;
  bool keepGoing;
  bool anyBytes;
  YamlState yamlState{};
  SecretBuffer result{};
  std::size_t sealedCount = 0;
  bool refused = false;
};

// Appends |text| as a YAML single-quoted scalar holds it: each "'" doubled.
void AppendSingleQuoted(SecretBuffer& into, std::string_view text) {
  for (std::size_t quote = text.find('\''); quote != std::string_view::npos;
       quote = text.find('\'')) {
    into.Append(text.substr(0, quote + 1));
    into.Append("'");
    text.remove_prefix(quote + 1);
  }
  into.Append(text);
}

// Rewrites |piece| of line |number| (see ForEachPartSplitAtCr) into the result: each
// marker by its sealed text, and in YAML a plain scalar that would start with
// one in single quotes, whole. A refused marker, or a whole line whose
// markers are ambiguous, stays as it was. Returns false when a refusal stops
// the run.
bool RewritePiece(Rewriting& r, std::size_t number, std::string_view piece) {
  const Markers found = FindMarkers(piece);
  std::vector<Span> spans;  // of the closed markers
  for (const Marker& marker : found.markers) {
    if (marker.end != 0) {
      spans.push_back({marker.begin, marker.end});
    }
  }
  // Every piece is read, so that YAML quotes and block scalars carry over.
  const std::vector<YamlPlace> places =
      r.yaml ? PlaceInYaml(r.yamlState, piece, spans) : std::vector<YamlPlace>(spans.size());
  const bool runsOn = r.yaml && r.yamlState.continuesSpan;
  if (found.ambiguous || runsOn) {
    Complain(r.name, number, runsOn ? kMarkerScalarRunsOn : kAmbiguousMarker);
    r.refused = true;
    r.result.Append(piece);
    return r.keepGoing;
  }
  std::vector<std::optional<Sealed>> sealed;  // of the closed markers; none where refused
  for (const Marker& marker : found.markers) {
    Sealed text{};
    const std::optional<std::string> problem =
        marker.end == 0 ? std::string{marker.Unclosed()}
                        : SealMarker(r.library, marker.Password(piece), r.anyBytes, text);
    if (problem) {
      Complain(r.name, number, *problem);
      r.refused = true;
      if (!r.keepGoing) {
        return false;
      }
    }
    if (marker.end != 0) {
      sealed.push_back(problem ? std::nullopt : std::optional<Sealed>{text});
    }
  }
  std::size_t copied = 0;  // bytes of |piece| in the result so far
  std::size_t k = 0;
  while (k < spans.size()) {
    if (!sealed[k]) {
      ++k;
      continue;
    }
    r.result.Append(piece.substr(copied, spans[k].begin - copied));
    if (!places[k].plainStart) {
      r.result.Append(sealed[k]->data());
      ++r.sealedCount;
      copied = spans[k].end;
      ++k;
      continue;
    }
    // A plain scalar must not start with "!": the whole of it goes in quotes,
    // with the markers it holds sealed.
    const std::size_t scalarEnd = places[k].scalarEnd;
    r.result.Append("'");
    std::size_t inner = spans[k].begin;
    for (; k < spans.size() && spans[k].begin < scalarEnd; ++k) {
      AppendSingleQuoted(r.result, piece.substr(inner, spans[k].begin - inner));
      if (sealed[k]) {
        r.result.Append(sealed[k]->data());
        ++r.sealedCount;
      } else {
        AppendSingleQuoted(r.result, piece.substr(spans[k].begin, spans[k].end - spans[k].begin));
      }
      inner = spans[k].end;
    }
    AppendSingleQuoted(r.result, piece.substr(inner, scalarEnd - inner));
    r.result.Append("'");
    copied = scalarEnd;
  }
  r.result.Append(piece.substr(copied));
  return true;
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
      const bool opens = verdict.kind == Soundness::kSound || verdict.kind == Soundness::kExtras;
      if (opens && verdict.unprintable) {
        problem =
            "opens to a password with a line break in it or a carriage return at its end, "
            "which cannot be printed as one line";
      } else if (opens) {
        out.Write({opened.data(), verdict.openedLength});
        out.Write("\n");
        if (verdict.kind == Soundness::kExtras) {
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
    const bool yaml = IsYaml(file);
    YamlState yamlState;
    Status status = Status::kOk;
    std::size_t found = 0;
    ForEachLine(bytes, [&](std::size_t number, std::string_view line, bool) {
      ForEachPartSplitAtCr(line, [&](std::string_view piece, bool) {
        std::vector<Span> texts;
        ForEachSealedText(piece, [&](std::size_t at, std::size_t end) {
          texts.push_back({at, end});
        });
        const std::vector<YamlPlace> places =
            yaml ? PlaceInYaml(yamlState, piece, texts) : std::vector<YamlPlace>(texts.size());
        for (std::size_t k = 0; k < texts.size(); ++k) {
          const Span text = texts[k];
          const Verdict verdict =
              Examine(library, std::string{piece.substr(text.begin, text.end - text.begin)}, opened,
                      options.anyBytes);
          const bool sound = verdict.kind == Soundness::kSound;
          const bool unquoted = sound && places[k].plainStart;
          if (!sound || unquoted) {
            status = Status::kRefused;
          }
          const std::string finding =
              unquoted ? std::string{kUnquotedYaml} : Describe(verdict, library);
          out.Write(name + ":" + std::to_string(number) + ": " + finding + "\n");
          ++found;
        }
      });
      return true;
    });
    if (found == 0) {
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
    Rewriting rewriting{library, name, IsYaml(file), options.keepGoing, options.anyBytes};
    ForEachLine(bytes, [&](std::size_t number, std::string_view line, bool hasLf) {
      bool going = true;
      ForEachPartSplitAtCr(line, [&](std::string_view piece, bool crAfter) {
        going = going && RewritePiece(rewriting, number, piece);
        rewriting.result.Append(crAfter ? "\r" : "");
      });
      rewriting.result.Append(hasLf ? "\n" : "");
      return going;
    });
    if (rewriting.refused && !options.keepGoing) {
      return Status::kRefused;  // nothing written for this file
    }
    const Status written = WriteResult(name, file, version, options.inPlace,
                                       rewriting.sealedCount > 0, rewriting.result.View());
    return Worse(rewriting.refused ? Status::kRefused : Status::kOk, written);
  };
  return ForEachFile(options.files, options.keepGoing, options.inPlace, rewriteFile);
}

Status RewriteCheck(const Options& options) {
  const auto checkFile = [](const std::string& name, const std::string&, std::string_view bytes,
                            const FileVersion&) {
    Status status = Status::kOk;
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
      ForEachPartSplitAtCr(line, [&](std::string_view piece, bool) {
        const Markers found = FindMarkers(piece);
        for (const Marker& marker : found.markers) {
          note(marker.end == 0 ? 2 : 1, marker.end == 0 ? marker.Unclosed() : kMarkerLeft);
        }
        if (found.ambiguous) {
          note(3, kAmbiguousMarker);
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
        if (verdict.kind != Soundness::kSound) {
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
