// razodaruvi: seal passwords for configuration files, open them, check and
// rewrite files that hold them. See razodaruvi(1).
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "io.hpp"
#include "library.hpp"
#include "status.hpp"

namespace razodaruvi::tool {

void Complain(std::string_view where, std::size_t line, std::string_view what) {
  std::string message = "razodaruvi: ";
  if (!where.empty()) {
    message.append(where);
    if (line > 0) {
      message.append(":").append(std::to_string(line));
    }
    message += ": ";
  }
  message.append(what);
  message += "\n";
  WriteAll(STDERR_FILENO, message);
}

namespace {

constexpr std::string_view kToolVersion = RAZODARUVI_TOOL_VERSION;

constexpr std::string_view kHelp =
    R"help(Usage: razodaruvi [--library PATH] [--keep-going] COMMAND [FILE...]

Seal passwords of 1 to 18 bytes into printable sealed texts for configuration
files, and open them again, with the RAZoDaRuvi library.

Commands:
  seal             On a terminal, ask for the password twice (echo off) and
                   print its sealed text. Otherwise read one password per line
                   from standard input and print one sealed text per line.
  open             Read sealed texts, one per line, and print the passwords.
  check [FILE...]  Report, for every sealed text in the files (or standard
                   input), FILE:LINE: ok, or what is wrong. Prints no password.
  rewrite FILE     Replace each SEAL(password) marker (up to the last ")" on
                   its line) by the sealed text; print the result.
      --in-place   Replace FILE itself, keeping its mode (FILE... allowed).
      --check      Exit with status 1 if FILE... still holds a marker.

Options:
  --library PATH   Use the library at PATH instead of the one beside the tool.
  --keep-going     After a refused line, go on with the others.
  --help           Print this help.
  --version        Print the tool's and the library's version and a short
                   fingerprint of the library's seed.

Input lines lose exactly one trailing LF or CRLF. Empty lines, lines with a zero
byte and passwords over 18 bytes are refused, naming the line. Passwords are
never taken from the command line and never appear in a message.

Exit status: 0 success, 1 some input refused or not sound for this library,
2 wrong usage, 3 the library, a file or the terminal could not be used.

Re-sealing under a new seed:
  razodaruvi open --library OLD.so < sealed.txt | razodaruvi seal > resealed.txt
)help";

enum class Command { kNone, kSeal, kOpen, kCheck, kRewrite };

struct Parsed {
  Command command = Command::kNone;
  bool help = false;
  bool version = false;
  Options options;
};

Status Usage(std::string_view what) {
  Complain("", 0, what);
  Complain("", 0, "try 'razodaruvi --help'");
  return Status::kUsage;
}

std::string Position(std::size_t index) {
  return "argument " + std::to_string(index);
}

// Parses the command line. Arguments are never echoed: a mistyped one may be
// a password.
Status Parse(const std::vector<std::string_view>& args, Parsed& parsed) {
  bool optionsDone = false;
  std::vector<std::size_t> operandPositions;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && arg == "--library") {
      if (i + 1 == args.size()) {
        return Usage("--library needs a PATH");
      }
      parsed.options.library = std::string{args[++i]};
      if (parsed.options.library.empty()) {
        return Usage("--library needs a PATH");
      }
    } else if (!optionsDone && arg.starts_with("--library=")) {
      parsed.options.library = std::string{arg.substr(10)};
      if (parsed.options.library.empty()) {
        return Usage("--library needs a PATH");
      }
    } else if (!optionsDone && arg == "--keep-going") {
      parsed.options.keepGoing = true;
    } else if (!optionsDone && arg == "--in-place") {
      parsed.options.inPlace = true;
    } else if (!optionsDone && arg == "--check") {
      parsed.options.checkOnly = true;
    } else if (!optionsDone && (arg == "--help" || arg == "-h")) {
      parsed.help = true;
    } else if (!optionsDone && arg == "--version") {
      parsed.version = true;
    } else if (!optionsDone && arg.size() > 1 && arg.starts_with("-")) {
      return Usage(Position(i + 1) +
                   " is not an option this tool knows (not shown, in case "
                   "it is a password)");
    } else if (parsed.command == Command::kNone) {
      parsed.command = arg == "seal"      ? Command::kSeal
                       : arg == "open"    ? Command::kOpen
                       : arg == "check"   ? Command::kCheck
                       : arg == "rewrite" ? Command::kRewrite
                                          : Command::kNone;
      if (parsed.command == Command::kNone) {
        return Usage(Position(i + 1) +
                     " is not a command (not shown, in case it is a password); the commands "
                     "are seal, open, check and rewrite");
      }
    } else {
      parsed.options.files.emplace_back(arg);
      operandPositions.push_back(i + 1);
    }
  }
  if (parsed.help || parsed.version) {
    return Status::kOk;
  }
  const Options& options = parsed.options;
  switch (parsed.command) {
    case Command::kNone:
      return Usage("no command given; the commands are seal, open, check and rewrite");
    case Command::kSeal:
    case Command::kOpen:
      if (!options.files.empty()) {
        return Usage(Position(operandPositions.front()) +
                     ": seal and open take no arguments; they read standard input (or, for "
                     "seal, the terminal), and passwords are never taken from the command "
                     "line");
      }
      break;
    case Command::kCheck:
      break;
    case Command::kRewrite:
      if (options.files.empty()) {
        return Usage("rewrite needs a FILE");
      }
      if (options.inPlace && options.checkOnly) {
        return Usage("rewrite takes --in-place or --check, not both");
      }
      if (!options.inPlace && !options.checkOnly && options.files.size() > 1) {
        return Usage("rewrite without --in-place takes one FILE");
      }
      if (options.inPlace) {
        for (const std::string& file : options.files) {
          if (file == "-") {
            return Usage("rewrite --in-place needs files, not standard input");
          }
        }
      }
      break;
  }
  if ((options.inPlace || options.checkOnly) && parsed.command != Command::kRewrite) {
    return Usage("--in-place and --check belong to rewrite");
  }
  return Status::kOk;
}

Status PrintVersion(const Options& options) {
  Output out{STDOUT_FILENO};
  out.Write("razodaruvi " + std::string{kToolVersion} + "\n");
  std::string error;
  const std::optional<Library> library = Library::Load(options.library, error);
  Status status = Status::kOk;
  if (library) {
    out.Write("library " + library->Version() + " (" + library->File() + ")\n");
    out.Write("seed fingerprint " + SeedFingerprint(*library) + "\n");
  }
  if (!out.Flush()) {
    Complain("", 0, "cannot write to standard output");
    status = Status::kUnavailable;
  }
  if (!library) {
    Complain("", 0, error);
    status = Status::kUnavailable;
  }
  return status;
}

Status Run(const std::vector<std::string_view>& args) {
  Parsed parsed;
  if (const Status status = Parse(args, parsed); status != Status::kOk) {
    return status;
  }
  if (parsed.help) {
    return WriteAll(STDOUT_FILENO, kHelp) ? Status::kOk : Status::kUnavailable;
  }
  if (parsed.version) {
    return PrintVersion(parsed.options);
  }
  const Options& options = parsed.options;
  if (parsed.command == Command::kRewrite && options.checkOnly) {
    return RewriteCheck(options);
  }
  std::string error;
  const std::optional<Library> library = Library::Load(options.library, error);
  if (!library) {
    Complain("", 0, error);
    return Status::kUnavailable;
  }
  switch (parsed.command) {
    case Command::kSeal:
      return Seal(*library, options);
    case Command::kOpen:
      return Open(*library, options);
    case Command::kCheck:
      return Check(*library, options);
    case Command::kRewrite:
      return Rewrite(*library, options);
    case Command::kNone:
      break;
  }
  return Status::kUsage;
}

}  // namespace
}  // namespace razodaruvi::tool

int main(int argc, char** argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) {
    args.emplace_back(argv[i]);
  }
  return static_cast<int>(razodaruvi::tool::Run(args));
}
