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

UsageProblem RewriteOnlyOptions(const Options& options) {
  if (options.inPlace || options.checkOnly) {
    return "--in-place and --check belong to rewrite";
  }
  return std::nullopt;
}

UsageProblem NoOperands(const Options& options, std::string_view firstOperand) {
  if (!options.files.empty()) {
    return std::string{firstOperand} +
           ": seal and open take no arguments; they read standard input (or, for seal, the "
           "terminal), and passwords are never taken from the command line";
  }
  return RewriteOnlyOptions(options);
}

UsageProblem RewriteUsage(const Options& options, std::string_view) {
  if (options.files.empty()) {
    return "rewrite needs a FILE";
  }
  if (options.inPlace && options.checkOnly) {
    return "rewrite takes --in-place or --check, not both";
  }
  if (!options.inPlace && !options.checkOnly && options.files.size() > 1) {
    return "rewrite without --in-place takes one FILE";
  }
  if (options.inPlace) {
    for (const std::string& file : options.files) {
      if (file == "-") {
        return "rewrite --in-place needs files, not standard input";
      }
    }
  }
  return std::nullopt;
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
        [](const Options& options, std::string_view) { return RewriteOnlyOptions(options); },
        [](const Library* library, const Options& options) { return Check(*library, options); }},
    CommandEntry{"rewrite", [](const Options& options) { return !options.checkOnly; }, RewriteUsage,
                 [](const Library* library, const Options& options) {
                   return options.checkOnly ? RewriteCheck(options) : Rewrite(*library, options);
                 }},
};

// "seal, open, check and rewrite", from the table.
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
