// razodaruvi: seal passwords for configuration files, open them, check and
// rewrite files that hold them. See razodaruvi(1).
#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "io.hpp"
#include "library.hpp"
#include "status.hpp"
#include "verdict.hpp"

namespace razodaruvi::tool {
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
  rewrite FILE     Replace each SEAL(password) marker by the sealed text; print
                   the result. A marker runs to the last ")" before the next
                   "SEAL(" on its line, or to the line's last ")".
      --in-place   Replace FILE itself, keeping its mode (FILE... allowed).
      --check      Exit with status 1 if FILE... still holds a marker.
  reseal --from OLD_LIBRARY FILE
                   Open every sealed text in FILE with OLD_LIBRARY and seal it
                   again with the library; print the result. A file is written
                   only when every text in it opens soundly with OLD_LIBRARY.
      --in-place   Replace FILE itself, as rewrite does (FILE... allowed).
      --check      Report what would change; exit with status 1 if anything.
  help             Print this help (also -h and --help).

Options:
  --library PATH   Use the library at PATH instead of the one beside the tool.
  --keep-going     After a refused line, go on with the others; seal and open
                   print an empty line in its place. Across files, go on with
                   the next file after one that failed.
  --help           Print this help.
  --version        Print the tool's and the library's version and a short
                   fingerprint of the library's seed.

In YAML files (.yml, .yaml), rewrite puts a sealed text that stands alone as a
value in single quotes, and check reports one that is not quoted.

Input lines lose exactly one trailing LF or CRLF. Empty lines, lines with a zero
byte and passwords over 18 bytes are refused, naming the line. Passwords are
never taken from the command line and never appear in a message.

Exit status: 0 success, 1 some input refused or not sound for this library,
2 wrong usage, 3 the library, a file or the terminal could not be used.

Re-sealing under a new seed:
  razodaruvi reseal --from OLD.so --in-place app.conf
  set -o pipefail; razodaruvi open --library OLD.so < sealed.txt | razodaruvi seal > resealed.txt
)help";

using UsageProblem = std::optional<std::string>;

// One entry for each command the command line knows.
struct CommandEntry {
  std::string_view name;
  // Whether these options need the library loaded.
  bool (*needsLibrary)(const Options&);
  // What is wrong with the options for this command, or nothing; the second
  // argument names the first operand's position for a message.
  UsageProblem (*usageProblem)(const Options&, std::string_view firstOperand);
  // Runs it; |library| is null exactly when needsLibrary gave false.
  Status (*run)(const Library* library, const Options&);
};

bool Always(const Options&) {
  return true;
}

// The options only rewrite and reseal take are absent.
UsageProblem NoFileCommandOptions(const Options& options) {
  if (options.inPlace || options.checkOnly) {
    return "--in-place and --check belong to rewrite and reseal";
  }
  if (!options.from.empty()) {
    return "--from belongs to reseal";
  }
  return std::nullopt;
}

UsageProblem NoOperands(const Options& options, std::string_view firstOperand) {
  if (!options.files.empty()) {
    return std::string{firstOperand} +
           ": seal and open take no arguments; they read standard input (or, for seal, the "
           "terminal), and passwords are never taken from the command line";
  }
  return NoFileCommandOptions(options);
}

// The rules rewrite and reseal share, for the command |name|.
UsageProblem FileCommandUsage(std::string_view name, const Options& options) {
  const std::string command{name};
  if (options.files.empty()) {
    return command + " needs a FILE";
  }
  if (options.inPlace && options.checkOnly) {
    return command + " takes --in-place or --check, not both";
  }
  if (!options.inPlace && !options.checkOnly && options.files.size() > 1) {
    return command + " without --in-place takes one FILE";
  }
  if (options.inPlace) {
    for (const std::string& file : options.files) {
      if (file == "-") {
        return command + " --in-place needs files, not standard input";
      }
    }
  }
  return std::nullopt;
}

UsageProblem RewriteUsage(const Options& options, std::string_view) {
  if (!options.from.empty()) {
    return "--from belongs to reseal";
  }
  return FileCommandUsage("rewrite", options);
}

UsageProblem ResealUsage(const Options& options, std::string_view) {
  if (options.from.empty()) {
    return "reseal needs --from OLD_LIBRARY, the library that sealed the texts";
  }
  return FileCommandUsage("reseal", options);
}

constexpr std::array kCommands = {
    CommandEntry{
        "seal", Always, NoOperands,
        [](const Library* library, const Options& options) { return Seal(*library, options); }},
    CommandEntry{
        "open", Always, NoOperands,
        [](const Library* library, const Options& options) { return Open(*library, options); }},
    CommandEntry{
        "check", Always,
        [](const Options& options, std::string_view) { return NoFileCommandOptions(options); },
        [](const Library* library, const Options& options) { return Check(*library, options); }},
    CommandEntry{"rewrite", [](const Options& options) { return !options.checkOnly; }, RewriteUsage,
                 [](const Library* library, const Options& options) {
                   return options.checkOnly ? RewriteCheck(options) : Rewrite(*library, options);
                 }},
    CommandEntry{
        "reseal", Always, ResealUsage,
        [](const Library* library, const Options& options) { return Reseal(*library, options); }},
};

// "seal, open, check, rewrite and reseal", from the table.
std::string CommandNames() {
  std::string names;
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    if (i > 0) {
      names += i + 1 == kCommands.size() ? " and " : ", ";
    }
    names += kCommands[i].name;
  }
  return names;
}

const CommandEntry* FindCommand(std::string_view name) {
  for (const CommandEntry& entry : kCommands) {
    if (entry.name == name) {
      return &entry;
    }
  }
  return nullptr;
}

struct Parsed {
  const CommandEntry* command = nullptr;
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
  std::size_t firstOperand = 0;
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
    } else if (!optionsDone && arg == "--from") {
      if (i + 1 == args.size()) {
        return Usage("--from needs a PATH");
      }
      parsed.options.from = std::string{args[++i]};
      if (parsed.options.from.empty()) {
        return Usage("--from needs a PATH");
      }
    } else if (!optionsDone && arg.starts_with("--from=")) {
      parsed.options.from = std::string{arg.substr(7)};
      if (parsed.options.from.empty()) {
        return Usage("--from needs a PATH");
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
    } else if (parsed.command == nullptr && !parsed.help && arg == "help") {
      parsed.help = true;
    } else if (parsed.command == nullptr) {
      parsed.command = FindCommand(arg);
      if (parsed.command == nullptr) {
        return Usage(Position(i + 1) +
                     " is not a command (not shown, in case it is a password); the commands "
                     "are " +
                     CommandNames());
      }
    } else {
      parsed.options.files.emplace_back(arg);
      if (firstOperand == 0) {
        firstOperand = i + 1;
      }
    }
  }
  if (parsed.help || parsed.version) {
    return Status::kOk;
  }
  if (parsed.command == nullptr) {
    return Usage("no command given; the commands are " + CommandNames());
  }
  if (const UsageProblem problem =
          parsed.command->usageProblem(parsed.options, Position(firstOperand))) {
    return Usage(*problem);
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
  std::optional<Library> library;
  if (parsed.command->needsLibrary(options)) {
    std::string error;
    library = Library::Load(options.library, error);
    if (!library) {
      Complain("", 0, error);
      return Status::kUnavailable;
    }
  }
  return parsed.command->run(library ? &*library : nullptr, options);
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
