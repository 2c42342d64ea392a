// SPDX-License-Identifier: Apache-2.0
// razodaruvi: seal passwords for configuration files, open them, check and
// rewrite files that hold them. See razodaruvi(1).
#include <array>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "io.hpp"
#include "library.hpp"
#include "status.hpp"
#include "verdict.hpp"

#if defined(_WIN32)
#include "text_win32.hpp"
#endif

namespace razodaruvi::tool {
namespace {

constexpr std::string_view kToolVersion = RAZODARUVI_TOOL_VERSION;

// What each command and option is for, one line each; the rules they follow
// are the man page's alone.
constexpr std::string_view kHelp =
    R"help(Usage: razodaruvi [OPTION...] COMMAND [FILE...]

Seal passwords into sealed texts for configuration files, and open, check and
rewrite them, with the RAZoDaRuvi library.

Commands:
  seal              Seal passwords, asked for on a terminal or read one a line.
  open              Open sealed texts, one a line, and print their passwords.
  check [FILE...]   Report on each sealed text in the files; print no password.
  rewrite FILE      Replace the SEAL(password) markers in FILE by sealed texts.
  reseal --from OLD_LIBRARY FILE
                    Re-seal with the library what OLD_LIBRARY sealed in FILE.
  help              Print this help.

Options:
  --library PATH    Load the library at PATH.
  --keep-going      Go on after a refused line, or a file that failed.
  --any-bytes       Take passwords that are not UTF-8 text too.
  --in-place        rewrite, reseal: replace the files themselves.
  --check           rewrite: list the markers left; reseal: what would change.
  --from OLD_LIBRARY
                    reseal: the library that sealed the texts.
  -h, --help        Print this help.
  --version         Print the versions and the library's seed fingerprint.

The rules (input lines, markers, configuration formats, exit statuses) are in
the manual: man razodaruvi (razodaruvi.txt in the Windows zip).
)help";

using UsageProblem = std::optional<std::string>;

// The options that some commands take and the others refuse, as bits.
enum CommandOption : unsigned {
  kNone = 0,
  kInPlace = 1U << 0,
  kCheckOnly = 1U << 1,
  kFrom = 1U << 2,
};

// One entry for each command the command line knows.
struct CommandEntry {
  std::string_view name;
  unsigned options;  // the CommandOption bits it takes
  bool takesFiles;
  // What else is wrong with the options for this command, or nothing; may be
  // null.
  UsageProblem (*usageProblem)(std::string_view name, const Options&);
  Status (*run)(const Options&);
};

// Runs |command| with the library the options name, once it is loaded.
template <Status (*command)(const Library&, const Options&)>
Status WithLibrary(const Options& options) {
  std::string error;
  const std::optional<Library> library = Library::Load(options.library, error);
  if (!library) {
    Complain("", 0, error);
    return Status::kUnavailable;
  }
  return command(*library, options);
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

UsageProblem ResealUsage(std::string_view name, const Options& options) {
  if (options.from.empty()) {
    return "reseal needs --from OLD_LIBRARY, the library that sealed the texts";
  }
  return FileCommandUsage(name, options);
}

constexpr std::array kCommands = {
    CommandEntry{"seal", kNone, false, nullptr, WithLibrary<Seal>},
    CommandEntry{"open", kNone, false, nullptr, WithLibrary<Open>},
    CommandEntry{"check", kNone, true, nullptr, WithLibrary<Check>},
    CommandEntry{"rewrite", kInPlace | kCheckOnly, true, FileCommandUsage,
                 [](const Options& options) {
                   // rewrite --check needs no library.
                   return options.checkOnly ? RewriteCheck(options) : WithLibrary<Rewrite>(options);
                 }},
    CommandEntry{"reseal", kInPlace | kCheckOnly | kFrom, true, ResealUsage, WithLibrary<Reseal>},
};

// The command line as read.
struct Parsed : Options {
  const CommandEntry* command = nullptr;
  bool help = false;
  bool version = false;
  unsigned given = kNone;        // the CommandOption bits of the options given
  std::size_t firstOperand = 0;  // the position of the first FILE, from 1
};

struct OptionEntry {
  std::string_view name;
  // What it sets: a flag, or a PATH given as "NAME PATH" or "NAME=PATH".
  bool Parsed::*flag;
  std::string Parsed::*path;
  // Its CommandOption bit, and what is said when a command that does not take
  // it is given it; kNone for an option every command takes.
  CommandOption only = kNone;
  std::string_view refusal = "";
};

constexpr std::string_view kFileCommandOptionsOnly =
    "--in-place and --check belong to rewrite and reseal";

// Every option. Those a command refuses are reported in this order.
constexpr std::array kOptions = {
    OptionEntry{"--in-place", &Parsed::inPlace, nullptr, kInPlace, kFileCommandOptionsOnly},
    OptionEntry{"--check", &Parsed::checkOnly, nullptr, kCheckOnly, kFileCommandOptionsOnly},
    OptionEntry{"--from", nullptr, &Parsed::from, kFrom, "--from belongs to reseal"},
    OptionEntry{"--library", nullptr, &Parsed::library},
    OptionEntry{"--keep-going", &Parsed::keepGoing, nullptr},
    OptionEntry{"--any-bytes", &Parsed::anyBytes, nullptr},
    OptionEntry{"--help", &Parsed::help, nullptr},
    OptionEntry{"-h", &Parsed::help, nullptr},
    OptionEntry{"--version", &Parsed::version, nullptr},
};

// "the commands are seal, open, check, rewrite and reseal", from the table.
std::string TheCommands() {
  std::string names = "the commands are ";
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

Status Usage(std::string_view what) {
  Complain("", 0, what);
  Complain("", 0, "try 'razodaruvi --help'");
  return Status::kUsage;
}

std::string Position(std::size_t index) {
  return "argument " + std::to_string(index);
}

// Arguments are never echoed: a mistyped one may be a password.
std::string NotShown(std::size_t index, std::string_view what) {
  return Position(index) + " is " + std::string{what} + " (not shown, in case it is a password)";
}

// Reads the option at args[i], and its PATH, moving |i| past a PATH given as
// the next argument.
Status ParseOption(const std::vector<std::string_view>& args, std::size_t& i, Parsed& parsed) {
  const std::string_view arg = args[i];
  for (const OptionEntry& option : kOptions) {
    const bool takesPath = option.path != nullptr;
    const bool joined = takesPath && arg.starts_with(option.name) &&
                        arg.substr(option.name.size()).starts_with('=');
    if (arg != option.name && !joined) {
      continue;
    }
    std::string_view path;
    if (joined) {
      path = arg.substr(option.name.size() + 1);
    } else if (takesPath && i + 1 < args.size()) {
      path = args[++i];
    }
    if (!takesPath) {
      parsed.*option.flag = true;
    } else if (path.empty()) {
      return Usage(std::string{option.name} + " needs a PATH");
    } else {
      parsed.*option.path = path;
    }
    parsed.given |= option.only;
    return Status::kOk;
  }
  return Usage(NotShown(i + 1, "not an option this tool knows"));
}

// What is wrong with the command line for its command, or nothing: operands
// it does not take, then options it does not take, then its own rules.
UsageProblem CommandProblem(const Parsed& parsed) {
  const CommandEntry& command = *parsed.command;
  if (!command.takesFiles && !parsed.files.empty()) {
    return Position(parsed.firstOperand) +
           ": seal and open take no arguments; they read standard input (or, for seal, the "
           "terminal), and passwords are never taken from the command line";
  }
  for (const OptionEntry& option : kOptions) {
    if ((parsed.given & option.only & ~command.options) != 0) {
      return std::string{option.refusal};
    }
  }
  if (command.usageProblem == nullptr) {
    return std::nullopt;
  }
  return command.usageProblem(command.name, parsed);
}

// Parses the command line. What its command does not take is refused once
// every argument is read, so that --help or --version anywhere still wins.
Status Parse(const std::vector<std::string_view>& args, Parsed& parsed) {
  bool optionsDone = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && arg.size() > 1 && arg.starts_with("-")) {
      if (const Status status = ParseOption(args, i, parsed); status != Status::kOk) {
        return status;
      }
    } else if (parsed.command == nullptr && !parsed.help && arg == "help") {
      parsed.help = true;
    } else if (parsed.command == nullptr) {
      parsed.command = FindCommand(arg);
      if (parsed.command == nullptr) {
        return Usage(NotShown(i + 1, "not a command") + "; " + TheCommands());
      }
    } else {
      parsed.files.emplace_back(arg);
      if (parsed.firstOperand == 0) {
        parsed.firstOperand = i + 1;
      }
    }
  }
  if (parsed.help || parsed.version) {
    return Status::kOk;
  }
  if (parsed.command == nullptr) {
    return Usage("no command given; " + TheCommands());
  }
  if (const UsageProblem problem = CommandProblem(parsed)) {
    return Usage(*problem);
  }
  return Status::kOk;
}

Status PrintVersion(const Options& options) {
  Output out{kStandardOutput};
  out.Write("razodaruvi " + std::string{kToolVersion} + "\n");
  std::string error;
  const std::optional<Library> library = Library::Load(options.library, error);
  Status status = Status::kOk;
  if (library) {
    out.Write("library " + library->Version() + " (" + library->File() + ")\n");
    out.Write("seed fingerprint " + SeedFingerprint(*library) + "\n");
  }
  if (!out.Flush()) {
    Complain("", 0, kCannotWriteOutput);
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
    return WriteAll(kStandardOutput, kHelp) ? Status::kOk : Status::kUnavailable;
  }
  if (parsed.version) {
    return PrintVersion(parsed);
  }
  return parsed.command->run(parsed);
}

// Run, with running out of memory (a file too large for the process)
// reported rather than ending the process: by then the stack has unwound,
// and any temporary file with it.
int RunReportingMemory(const std::vector<std::string_view>& args) {
  try {
    return static_cast<int>(Run(args));
  } catch (const std::bad_alloc&) {
    // The buffers are wiped and freed by now. A file being rewritten in place
    // is replaced only once its new contents are complete, so it is left as
    // it was. The message is written as it is: building one could fail too.
    WriteAll(kStandardError,
             "razodaruvi: out of memory: stopped; a file being rewritten in place is left as "
             "it was\n");
    return static_cast<int>(Status::kUnavailable);
  }
}

}  // namespace
}  // namespace razodaruvi::tool

#if defined(_WIN32)
// The command line as Windows keeps it, in UTF-16, converted to UTF-8 exactly
// (text_win32.hpp): an argument that cannot be is refused, not guessed at.
int wmain(int argc, wchar_t** argv) {
  using namespace razodaruvi::tool;
  DisableCoreDumps();
  UseBinaryStandardStreams();
  int bad = 0;
  const std::optional<std::vector<std::string>> arguments = Utf8Arguments(argc, argv, bad);
  if (!arguments) {
    Complain("", 0,
             "argument " + std::to_string(bad) +
                 " is not valid Unicode (it holds a lone surrogate), so it names no file exactly");
    return static_cast<int>(Status::kUsage);
  }
  const std::vector<std::string_view> args(arguments->begin(), arguments->end());
  return RunReportingMemory(args);
}
#else
int main(int argc, char** argv) {
  using namespace razodaruvi::tool;
  DisableCoreDumps();
  UseBinaryStandardStreams();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return RunReportingMemory(args);
}
#endif
