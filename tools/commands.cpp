// The tool's commands; see commands.hpp and the man page.
#include "commands.hpp"

#include <unistd.h>

#include <array>
#include <optional>
#include <string_view>

#include "files.hpp"
#include "io.hpp"
#include "terminal.hpp"
#include "verdict.hpp"
#include "wipe.hpp"

namespace razodaruvi::tool {
namespace {

constexpr std::string_view kStdinName = "stdin";
constexpr std::string_view kTag = VUDOV_TAG;
constexpr std::string_view kMarkerOpen = "SEAL(";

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
    Complain(kStdinName, 0, "cannot read: " + ErrnoText());
    status = Worse(status, Status::kUnavailable);
  }
  if (!out.Flush()) {
    Complain("", 0, "cannot write to standard output: " + ErrnoText());
    status = Worse(status, Status::kUnavailable);
  }
  return status;
}

Status SealFromTerminal(const Library& library) {
  Terminal terminal;
  if (!terminal.Usable()) {
    Complain("/dev/tty", 0, "cannot open the terminal for the password prompt: " + ErrnoText());
    return Status::kUnavailable;
  }
  Line first;
  Line second;
  Status status = Status::kOk;
  const ReadResult read = terminal.Prompt("Password to seal: ", first);
  std::optional<std::string> problem;
  if (read == ReadResult::kError) {
    Complain("/dev/tty", 0, "cannot read the password: " + ErrnoText());
    status = Status::kUnavailable;
  } else if (read == ReadResult::kEnd) {
    Complain("terminal", 0, "no password given; nothing sealed");
    status = Status::kRefused;
  } else if ((problem = PasswordProblem(first.length, first.hasZero))) {
    Complain("terminal", 0, *problem);
    status = Status::kRefused;
  } else if (terminal.Prompt("Same password again: ", second) == ReadResult::kError) {
    Complain("/dev/tty", 0, "cannot read the password: " + ErrnoText());
    status = Status::kUnavailable;
  } else if (second.length != first.length || first.Text() != second.Text()) {
    // A second entry cut short by end of input differs too.
    Complain("terminal", 0, "the two entries differ; nothing sealed");
    status = Status::kRefused;
  } else {
    Output out{STDOUT_FILENO};
    if (!SealAndWrite(library, first.data.data(), out)) {
      Complain("terminal", 0, "the library refused to seal the password");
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

// Reads each of |files| in turn and calls |each(name, file, bytes)|, which
// returns that file's status; |name| is the one messages show. An unreadable
// file is reported and counts as kUnavailable. After a file whose status is
// not kOk the rest are skipped, unless |keepGoing|. Returns the worst status.
template <typename Each>
Status ForEachFile(const std::vector<std::string>& files, bool keepGoing, Each each) {
  Status status = Status::kOk;
  for (const std::string& file : files) {
    const std::string name = DisplayName(file);
    SecretBuffer content;
    Status fileStatus = Status::kOk;
    if (const auto problem = ReadFile(file, content)) {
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

// A SEAL(password) marker: from the first "SEAL(" on the line to its last ")".
struct Marker {
  std::size_t begin = 0;  // at the "S"
  std::size_t end = 0;    // one past the ")"; 0 when there is none
  std::string_view Password(std::string_view line) const {
    const std::size_t from = begin + kMarkerOpen.size();
    return line.substr(from, end - 1 - from);
  }
};

std::optional<Marker> FindMarker(std::string_view line) {
  const std::size_t begin = line.find(kMarkerOpen);
  if (begin == std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t close = line.rfind(')');
  Marker marker{begin, 0};
  if (close != std::string_view::npos && close >= begin + kMarkerOpen.size()) {
    marker.end = close + 1;
  }
  return marker;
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

// Whether |c| can be part of a Base64 body: the alphabet's letters, digits,
// "+" and "/", and the "=" padding.
constexpr bool IsBodyCharacter(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

// The end of the sealed text that starts at |at| in |line|: the tag, a "+ "
// the library would skip, and the Base64 body.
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

}  // namespace

Status Seal(const Library& library, const Options& options) {
  if (isatty(STDIN_FILENO)) {
    return SealFromTerminal(library);
  }
  LineReader reader{STDIN_FILENO};
  Output out{STDOUT_FILENO};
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
    }
  }
  WipeLine(line);
  return Finish(status, read == ReadResult::kError, out);
}

Status Open(const Library& library, const Options& options) {
  LineReader reader{STDIN_FILENO};
  Output out{STDOUT_FILENO};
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
  Output out{STDOUT_FILENO};
  Opened opened{};
  const Status status = ForEachFile(
      files, true, [&](const std::string& name, const std::string&, std::string_view bytes) {
        Status fileStatus = Status::kOk;
        ForEachLine(bytes, [&](std::size_t number, std::string_view line, bool) {
          for (std::size_t at = line.find(kTag); at != std::string_view::npos;
               at = line.find(kTag, at)) {
            const std::size_t end = SealedTextEnd(line, at);
            const std::string text{line.substr(at, end - at)};
            const Verdict verdict = Examine(library, text, opened);
            if (verdict.kind != Soundness::kSound) {
              fileStatus = Status::kRefused;
            }
            out.Write(name + ":" + std::to_string(number) + ": " + Describe(verdict) + "\n");
            at = end;
          }
          return true;
        });
        return fileStatus;
      });
  Wipe(opened);
  return Finish(status, false, out);
}

Status Rewrite(const Library& library, const Options& options) {
  return ForEachFile(options.files, options.keepGoing,
                     [&](const std::string& name, const std::string& file, std::string_view bytes) {
                       SecretBuffer result;
                       std::size_t sealedCount = 0;
                       bool refused = false;
                       ForEachLine(
                           bytes, [&](std::size_t number, std::string_view line, bool hasLf) {
                             const std::optional<Marker> marker = FindMarker(line);
                             std::optional<std::string> problem;
                             Sealed sealed{};
                             if (marker && marker->end == 0) {
                               problem = "a SEAL( marker has no closing \")\" on its line";
                             } else if (marker) {
                               problem = SealMarker(library, marker->Password(line), sealed);
                             }
                             if (marker && !problem) {
                               result.Append(line.substr(0, marker->begin));
                               result.Append(sealed.data());
                               result.Append(line.substr(marker->end));
                               ++sealedCount;
                             } else {
                               // No marker, or a refused one, which stays as it was.
                               result.Append(line);
                             }
                             if (hasLf) {
                               result.Append("\n");
                             }
                             if (problem) {
                               Complain(name, number, *problem);
                               refused = true;
                               return options.keepGoing;
                             }
                             return true;
                           });
                       const Status status = refused ? Status::kRefused : Status::kOk;
                       if (refused && !options.keepGoing) {
                         return status;  // nothing written for this file
                       }
                       if (!options.inPlace) {
                         Output out{STDOUT_FILENO};
                         out.Write(result.View());
                         return Finish(status, false, out);
                       }
                       if (sealedCount > 0) {
                         if (const auto problem = ReplaceFile(file, result.View())) {
                           Complain(name, 0, *problem);
                           return Worse(status, Status::kUnavailable);
                         }
                       }
                       return status;
                     });
}

Status RewriteCheck(const Options& options) {
  return ForEachFile(
      options.files, true, [](const std::string& name, const std::string&, std::string_view bytes) {
        Status status = Status::kOk;
        ForEachLine(bytes, [&](std::size_t number, std::string_view line, bool) {
          if (FindMarker(line)) {
            Complain(name, number, "a SEAL(...) marker is left; run razodaruvi rewrite --in-place");
            status = Status::kRefused;
          }
          return true;
        });
        return status;
      });
}

}  // namespace razodaruvi::tool
