// The tool's commands; see commands.hpp and the man page.
#include "commands.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "files.hpp"
#include "io.hpp"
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

// Why a password of |length| bytes cannot be sealed, or nothing.
std::optional<std::string> PasswordProblem(std::size_t length, bool hasZero) {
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

Status SealFromTerminal(const Library& library) {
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
  } else if ((problem = PasswordProblem(first.length, first.hasZero))) {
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
// and calls |each(name, file, bytes)|, which returns that file's status;
// |name| is the one messages show. An unreadable file is reported and counts
// as kUnavailable. After a file whose status is not kOk the rest are skipped,
// unless |keepGoing|. Returns the worst status.
template <typename Each>
Status ForEachFile(const std::vector<std::string>& files, bool keepGoing, bool toReplace,
                   Each each) {
  Status status = Status::kOk;
  for (const std::string& file : files) {
    const std::string name = DisplayName(file);
    SecretBuffer content;
    Status fileStatus = Status::kOk;
    if (const auto problem =
            toReplace ? ReadFileToReplace(file, content) : ReadFile(file, content)) {
      Complain(name, 0, *problem);
      fileStatus = Status::kUnavailable;
    } else {
      fileStatus = each(name, file, content.View());
    }
    status = Worse(status, fileStatus);
    if (fileStatus != Status::kOk && !keepGoing) {
      break;
    }
  }
  return status;
}

// Seals the marker's password into |out|; returns what is wrong, or nothing.
std::optional<std::string> SealMarker(const Library& library, std::string_view password,
                                      Sealed& out) {
  if (auto problem =
          PasswordProblem(password.size(), password.find('\0') != std::string_view::npos)) {
    return "the password in SEAL(...) is " + *problem;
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

constexpr std::string_view kUnquotedYaml =
    "unquoted in a YAML file, where it reads as a tag; put it in single quotes";

// Writes the result of rewriting one file: to standard output, or over the
// file when |inPlace| and something changed.
Status WriteResult(const std::string& name, const std::string& file, bool inPlace, bool changed,
                   std::string_view bytes) {
  if (!inPlace) {
    Output out{kStandardOutput};
    out.Write(bytes);
    return Finish(Status::kOk, false, out);
  }
  if (changed) {
    if (const auto problem = ReplaceFile(file, bytes)) {
      Complain(name, 0, *problem);
      return Status::kUnavailable;
    }
  }
  return Status::kOk;
}

}  // namespace

Status Seal(const Library& library, const Options& options) {
  if (IsTerminal(kStandardInput)) {
    return SealFromTerminal(library);
  }
  LineReader reader{kStandardInput};
  Output out{kStandardOutput};
  Line line;
  Status status = Status::kOk;
  ReadResult read;
  while ((read = reader.Next(line)) == ReadResult::kLine) {
    std::optional<std::string> problem = PasswordProblem(line.length, line.hasZero);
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
  LineReader reader{kStandardInput};
  Output out{kStandardOutput};
  Line line;
  Opened opened{};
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
      const Verdict verdict = Examine(library, line.Text(), opened);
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
          Complain(kStdinName, line.number, Describe(verdict));
          status = Worse(status, Status::kRefused);
        }
      } else {
        problem = Describe(verdict);
      }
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
                             std::string_view bytes) {
    const bool yaml = IsYaml(file);
    Status status = Status::kOk;
    std::size_t found = 0;
    ForEachLine(bytes, [&](std::size_t number, std::string_view line, bool) {
      ForEachSealedText(line, [&](std::size_t at, std::size_t end) {
        const Verdict verdict = Examine(library, std::string{line.substr(at, end - at)}, opened);
        const bool sound = verdict.kind == Soundness::kSound;
        const bool unquoted = sound && yaml && StartsYamlValue(line, at);
        if (!sound || unquoted) {
          status = Status::kRefused;
        }
        const std::string finding = unquoted ? std::string{kUnquotedYaml} : Describe(verdict);
        out.Write(name + ":" + std::to_string(number) + ": " + finding + "\n");
        ++found;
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
                               std::string_view bytes) {
    const bool yaml = IsYaml(file);
    SecretBuffer result;
    std::size_t sealedCount = 0;
    bool refused = false;
    ForEachLine(bytes, [&](std::size_t number, std::string_view line, bool hasLf) {
      std::size_t copied = 0;  // bytes of |line| in |result| so far
      for (const Marker& marker : FindMarkers(line)) {
        std::optional<std::string> problem;
        Sealed sealed{};
        if (marker.end == 0) {
          problem = std::string{marker.Unclosed()};
        } else {
          problem = SealMarker(library, marker.Password(line), sealed);
        }
        if (problem) {
          // A refused marker stays as it was.
          Complain(name, number, *problem);
          refused = true;
          if (!options.keepGoing) {
            return false;
          }
          continue;
        }
        const bool quote =
            yaml && StartsYamlValue(line, marker.begin) && EndsYamlValue(line, marker.end);
        result.Append(line.substr(copied, marker.begin - copied));
        result.Append(quote ? "'" : "");
        result.Append(sealed.data());
        result.Append(quote ? "'" : "");
        copied = marker.end;
        ++sealedCount;
      }
      result.Append(line.substr(copied));
      if (hasLf) {
        result.Append("\n");
      }
      return true;
    });
    if (refused && !options.keepGoing) {
      return Status::kRefused;  // nothing written for this file
    }
    const Status written = WriteResult(name, file, options.inPlace, sealedCount > 0, result.View());
    return Worse(refused ? Status::kRefused : Status::kOk, written);
  };
  return ForEachFile(options.files, options.keepGoing, options.inPlace, rewriteFile);
}

Status RewriteCheck(const Options& options) {
  const auto checkFile = [](const std::string& name, const std::string&, std::string_view bytes) {
    Status status = Status::kOk;
    ForEachLine(bytes, [&](std::size_t number, std::string_view line, bool) {
      const std::vector<Marker> markers = FindMarkers(line);
      if (markers.empty()) {
        return true;
      }
      std::string_view what = "a SEAL(...) marker is left; run razodaruvi rewrite --in-place";
      for (const Marker& marker : markers) {
        if (marker.end == 0) {
          what = marker.Unclosed();
          break;
        }
      }
      Complain(name, number, what);
      status = Status::kRefused;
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
                              std::string_view bytes) {
    SecretBuffer result;
    std::size_t changed = 0;
    bool refused = false;
    ForEachLine(bytes, [&](std::size_t number, std::string_view line, bool hasLf) {
      std::size_t copied = 0;
      ForEachSealedText(line, [&](std::size_t at, std::size_t end) {
        const std::string_view text = line.substr(at, end - at);
        const Verdict verdict = Examine(*old, std::string{text}, opened);
        Sealed sealed{};
        if (verdict.kind != Soundness::kSound) {
          Complain(name, number, "not resealed: for the --from library, " + Describe(verdict));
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
    return WriteResult(name, file, options.inPlace, changed > 0, result.View());
  };
  // Like rewrite --check, --check looks at every file.
  const Status status = ForEachFile(options.files, options.keepGoing || options.checkOnly,
                                    options.inPlace, resealFile);
  Wipe(opened);
  return Finish(status, false, report);
}

}  // namespace razodaruvi::tool
