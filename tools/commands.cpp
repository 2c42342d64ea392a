// The tool's commands; see commands.hpp and the man page.
#include "commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "io.hpp"
#include "terminal.hpp"
#include "verdict.hpp"
#include "wipe.hpp"

namespace razodaruvi::tool {
namespace {

constexpr std::string_view kStdinName = "stdin";
constexpr std::string_view kMarkerOpen = "SEAL(";

using Sealed = std::array<char, VUDOV_SEALED_BUFFER_SIZE>;

std::string Errno() {
  return std::strerror(errno);
}

// Why a password of |length| bytes cannot be sealed, or nothing.
std::optional<std::string> PasswordProblem(std::size_t length, bool hasZero) {
  if (length == 0) {
    return "empty; there is no password to seal";
  }
  if (hasZero) {
    return "holds a zero byte, which cannot be sealed";
  }
  if (length > VUDOV_PASSWORD_MAX) {
    return std::to_string(length) +
           " bytes; at most 18 can be sealed (a UTF-8 character takes up to 4 bytes)";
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
    Complain(kStdinName, 0, "cannot read: " + Errno());
    status = Worse(status, Status::kUnavailable);
  }
  if (!out.Flush()) {
    Complain("", 0, "cannot write to standard output: " + Errno());
    status = Worse(status, Status::kUnavailable);
  }
  return status;
}

Status SealFromTerminal(const Library& library) {
  Terminal terminal;
  if (!terminal.Usable()) {
    Complain("/dev/tty", 0, "cannot open the terminal for the password prompt: " + Errno());
    return Status::kUnavailable;
  }
  Line first;
  Line second;
  Status status = Status::kOk;
  const ReadResult read = terminal.Prompt("Password to seal: ", first);
  std::optional<std::string> problem;
  if (read == ReadResult::kError) {
    Complain("/dev/tty", 0, "cannot read the password: " + Errno());
    status = Status::kUnavailable;
  } else if (read == ReadResult::kEnd) {
    Complain("terminal", 0, "no password given; nothing sealed");
    status = Status::kRefused;
  } else if ((problem = PasswordProblem(first.length, first.hasZero))) {
    Complain("terminal", 0, *problem);
    status = Status::kRefused;
  } else if (terminal.Prompt("Same password again: ", second) == ReadResult::kError) {
    Complain("/dev/tty", 0, "cannot read the password: " + Errno());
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

// Reads a whole file (or standard input for "-") into memory whose old copies
// are wiped whenever it grows, since it may hold passwords.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() { Clear(bytes_); }

  bool Read(const std::string& name) {
    const bool useStdin = name == "-";
    const int fd = useStdin ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return false;
    }
    std::array<char, 4096> chunk{};
    bool ok = true;
    for (;;) {
      const ssize_t n = read(fd, chunk.data(), chunk.size());
      if (n == 0) {
        break;
      }
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        ok = false;
        break;
      }
      Append({chunk.data(), static_cast<std::size_t>(n)});
    }
    const int saved = errno;
    Wipe(chunk);
    if (!useStdin) {
      close(fd);
    }
    errno = saved;
    return ok;
  }

  void Append(std::string_view more) {
    if (bytes_.size() + more.size() > bytes_.capacity()) {
      std::string grown;
      grown.reserve(std::max(2 * bytes_.capacity(), bytes_.size() + more.size()));
      grown.append(bytes_);
      Clear(bytes_);
      bytes_.swap(grown);
    }
    bytes_.append(more);
  }

  std::string_view View() const noexcept { return bytes_; }

 private:
  static void Clear(std::string& s) noexcept { Wipe({s.data(), s.size()}); }
  std::string bytes_;
};

// Calls |each(number, line, hasLf)| for every line of |bytes|, |line| without
// its LF; stops when |each| returns false.
template <typename Function>
void ForEachLine(std::string_view bytes, Function each) {
  std::size_t number = 0;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view line = bytes.substr(0, end);
    if (!each(++number, line, end != std::string_view::npos)) {
      return;
    }
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
  }
}

std::string DisplayName(const std::string& file) {
  return file == "-" ? std::string{kStdinName} : file;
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

// Signals that would end the process while a temporary file exists.
class BlockSignals {
 public:
  BlockSignals() noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      sigaddset(&set, signal);
    }
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  BlockSignals(const BlockSignals&) = delete;
  BlockSignals& operator=(const BlockSignals&) = delete;
  ~BlockSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_{};
};

// Replaces |file| by |bytes| through a temporary file in the same directory,
// so that readers see the old file or the new one, never a part; the
// original's mode, owner and group carry over.
bool ReplaceFile(const std::string& file, std::string_view bytes) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(file, error);
  if (error) {
    Complain(file, 0, "cannot resolve the file: " + error.message());
    return false;
  }
  struct stat original {};
  if (stat(target.c_str(), &original) != 0) {
    Complain(file, 0, "cannot read its mode: " + Errno());
    return false;
  }
  const BlockSignals blocked;
  std::string name = ".";
  name.append(target.filename().string()).append(".razodaruvi-XXXXXX");
  std::string temporary = (target.parent_path() / name).string();
  // mkstemp creates the file readable and writable by its owner alone.
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    Complain(file, 0, "cannot create a temporary file beside it: " + Errno());
    return false;
  }
  const auto fail = [&](const std::string& what) {
    const std::string why = what + ": " + Errno();
    close(fd);
    unlink(temporary.c_str());
    Complain(file, 0, why);
    return false;
  };
  struct stat created {};
  if (fstat(fd, &created) != 0) {
    return fail("cannot inspect the temporary file");
  }
  if ((created.st_uid != original.st_uid || created.st_gid != original.st_gid) &&
      fchown(fd, original.st_uid, original.st_gid) != 0) {
    return fail("cannot give the new file the original's owner and group");
  }
  if (fchmod(fd, original.st_mode & 07777) != 0) {
    return fail("cannot give the new file the original's mode");
  }
  if (!WriteAll(fd, bytes)) {
    return fail("cannot write the temporary file");
  }
  if (fsync(fd) != 0) {
    return fail("cannot flush the temporary file to disk");
  }
  if (close(fd) != 0) {
    const std::string why = Errno();
    unlink(temporary.c_str());
    Complain(file, 0, "cannot write the temporary file: " + why);
    return false;
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    const std::string why = Errno();
    unlink(temporary.c_str());
    Complain(file, 0, "cannot rename the temporary file over it: " + why);
    return false;
  }
  // Make the rename itself durable.
  const int dir = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = dir >= 0 && fsync(dir) == 0;
  if (dir >= 0) {
    close(dir);
  }
  if (!synced) {
    Complain(file, 0, "rewritten, but its directory could not be flushed to disk: " + Errno());
    return false;
  }
  return true;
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
        problem = std::string{Describe(verdict)};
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
  Status status = Status::kOk;
  for (const std::string& file : files) {
    FileBytes content;
    if (!content.Read(file)) {
      Complain(DisplayName(file), 0, "cannot read: " + Errno());
      status = Worse(status, Status::kUnavailable);
      continue;
    }
    const std::string name = DisplayName(file);
    ForEachLine(content.View(), [&](std::size_t number, std::string_view line, bool) {
      std::size_t at = 0;
      while ((at = line.find("!@#$%^", at)) != std::string_view::npos) {
        // The text: the tag, a "+ " the library would skip, and the Base64 body.
        std::size_t end = at + 6;
        if (line.substr(end).starts_with("+ ")) {
          end += 2;
        }
        const std::size_t body = line.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", end);
        end = body == std::string_view::npos ? line.size() : body;
        const std::string text{line.substr(at, end - at)};
        const Verdict verdict = Examine(library, text, opened);
        if (verdict.kind != Soundness::kSound) {
          status = Worse(status, Status::kRefused);
        }
        out.Write(name + ":" + std::to_string(number) + ": " + std::string{Describe(verdict)} +
                  "\n");
        at = end;
      }
      return true;
    });
  }
  Wipe(opened);
  return Finish(status, false, out);
}

Status Rewrite(const Library& library, const Options& options) {
  Status status = Status::kOk;
  for (const std::string& file : options.files) {
    const std::string name = DisplayName(file);
    FileBytes content;
    if (!content.Read(file)) {
      Complain(name, 0, "cannot read: " + Errno());
      return Worse(status, Status::kUnavailable);
    }
    FileBytes result;
    std::size_t sealedCount = 0;
    bool refused = false;
    ForEachLine(content.View(), [&](std::size_t number, std::string_view line, bool hasLf) {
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
    if (refused) {
      status = Status::kRefused;
      if (!options.keepGoing) {
        return status;  // nothing written for this file
      }
    }
    if (!options.inPlace) {
      Output out{STDOUT_FILENO};
      out.Write(result.View());
      status = Finish(status, false, out);
    } else if (sealedCount > 0 && !ReplaceFile(file, result.View())) {
      return Worse(status, Status::kUnavailable);
    }
  }
  return status;
}

Status RewriteCheck(const Options& options) {
  Status status = Status::kOk;
  for (const std::string& file : options.files) {
    const std::string name = DisplayName(file);
    FileBytes content;
    if (!content.Read(file)) {
      Complain(name, 0, "cannot read: " + Errno());
      status = Worse(status, Status::kUnavailable);
      continue;
    }
    ForEachLine(content.View(), [&](std::size_t number, std::string_view line, bool) {
      if (FindMarker(line)) {
        Complain(name, number, "a SEAL(...) marker is left; run razodaruvi rewrite --in-place");
        status = Worse(status, Status::kRefused);
      }
      return true;
    });
  }
  return status;
}

std::string SeedFingerprint(const Library& library) {
  // A fixed password of 18 bytes, so that both blocks of the cipher show.
  constexpr std::string_view kProbe = "razodaruvi seed id";
  static_assert(kProbe.size() == VUDOV_PASSWORD_MAX);
  Sealed sealed{};
  if (!library.Seal(std::string{kProbe}.c_str(), sealed)) {
    return "unknown";
  }
  // 64-bit FNV-1a: the sealed text already hides the seed; the hash only
  // shortens it.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : std::string_view{sealed.data()}) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  std::array<char, 9> hex{};
  std::snprintf(hex.data(), hex.size(), "%08x", static_cast<unsigned>(hash >> 32));
  return hex.data();
}

}  // namespace razodaruvi::tool
