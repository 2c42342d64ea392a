// SPDX-License-Identifier: Apache-2.0
// Files on POSIX systems; see files.hpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "files.hpp"
#include "signals_posix.hpp"

namespace razodaruvi::tool {
namespace {

// While a temporary file exists: holds back every signal whose default action
// ends the process and would leave the file behind, and ignores SIGXFSZ, so
// that a file-size limit fails the write with EFBIG instead of killing the
// process. A held signal takes effect once the file is renamed or removed.
class SignalGuard {
 public:
  SignalGuard() noexcept {
    sigset_t set = EndingSignals();
    // SIGXFSZ, ignored here, would be kept pending if held, and then end the
    // process once let through.
    sigdelset(&set, SIGXFSZ);
    sigprocmask(SIG_BLOCK, &set, &previousMask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previousXfsz_);
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
  ~SignalGuard() {
    sigaction(SIGXFSZ, &previousXfsz_, nullptr);
    sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
  }

 private:
  sigset_t previousMask_{};
  struct sigaction previousXfsz_ {};
};

// A directory, open, so that a file in it is created, compared and replaced
// there, wherever its path leads meanwhile.
class Directory {
 public:
  explicit Directory(const std::filesystem::path& path) noexcept
      : fd_(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }

  bool Opened() const noexcept { return fd_ >= 0; }
  int Fd() const noexcept { return fd_; }

 private:
  int fd_;
};

// Six letters or digits that differ from call to call, for a file name.
std::string UniqueSuffix() {
  static std::uint64_t calls = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // splitmix64 of the time, the process and a count, as names need only
  // differ: the file is created only where none has the name.
  std::uint64_t x = static_cast<std::uint64_t>(now.tv_nsec) ^
                    (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                    (static_cast<std::uint64_t>(getpid()) << 40) ^ ++calls * 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  x ^= x >> 31;
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i, x /= kLetters.size()) {
    suffix += kLetters[static_cast<std::size_t>(x % kLetters.size())];
  }
  return suffix;
}

// A temporary file beside |target| in |dir|, removed unless it is renamed
// over it. As with mkstemp, its name is new (tried until no file has it) and
// it is readable and writable by its owner alone.
class TemporaryFile {
 public:
  TemporaryFile(const Directory& dir, const std::string& target) : dir_(dir) {
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      name_ = "." + target + ".razodaruvi-" + UniqueSuffix();
      fd_ = openat(dir_.Fd(), name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0600);
      if (fd_ < 0 && errno != EEXIST) {
        break;
      }
    }
    created_ = fd_ >= 0;
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    const int saved = errno;
    if (fd_ >= 0) {
      close(fd_);
    }
    if (created_ && !renamed_) {
      unlinkat(dir_.Fd(), name_.c_str(), 0);
    }
    errno = saved;
  }

  bool Created() const noexcept { return created_; }
  int Fd() const noexcept { return fd_; }
  // Closes the file, reporting a write error that only the close reveals.
  bool Close() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }
  bool RenameOver(const std::string& target) noexcept {
    renamed_ = renameat(dir_.Fd(), name_.c_str(), dir_.Fd(), target.c_str()) == 0;
    return renamed_;
  }

 private:
  const Directory& dir_;
  std::string name_;
  int fd_ = -1;
  bool created_ = false;
  bool renamed_ = false;
};

// Whether |name| leads to the file of |read|, unchanged.
bool StillLeadsTo(const char* name, const FileVersion& read) {
  struct stat now {};
  return stat(name, &now) == 0 && VersionOf(now) == read;
}

// Whether |name| in |dir| is the file of |read|, unchanged; a symbolic link
// put there is not followed.
bool StillHolds(const Directory& dir, const std::string& name, const FileVersion& read) {
  struct stat now {};
  return fstatat(dir.Fd(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && VersionOf(now) == read;
}

// Why the file of |status| cannot be replaced, or nothing.
std::optional<std::string> ReplaceProblemOf(const struct stat& status) {
  return ReplaceProblem(S_ISREG(status.st_mode), status.st_nlink);
}

}  // namespace

// The status change time moves in clock ticks of some milliseconds on many
// systems, so that a chmod just after a write may leave it as it was: the
// mode, owner and links are compared themselves too.
FileVersion VersionOf(const struct stat& status) noexcept {
  FileVersion version;
  version.device = static_cast<std::uint64_t>(status.st_dev);
  version.inode = static_cast<std::uint64_t>(status.st_ino);
  version.size = static_cast<std::uint64_t>(status.st_size);
  version.links = static_cast<std::uint64_t>(status.st_nlink);
  version.mode = static_cast<std::uint32_t>(status.st_mode);
  version.owner = static_cast<std::uint32_t>(status.st_uid);
  version.group = static_cast<std::uint32_t>(status.st_gid);
  version.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  version.modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  version.changedSeconds = static_cast<std::int64_t>(status.st_ctim.tv_sec);
  version.changedNanoseconds = static_cast<std::int64_t>(status.st_ctim.tv_nsec);
  return version;
}

std::optional<std::string> ReadFile(const std::string& name, SecretBuffer& into) {
  if (name == "-") {
    return ReadAll(kStandardInput, into);
  }
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return CannotRead(ErrnoText());
  }
  std::optional<std::string> problem = ReadAll(fd, into);
  close(fd);
  return problem;
}

std::optional<std::string> ReadFileToReplace(const std::string& name, SecretBuffer& into,
                                             FileVersion& read) {
  struct stat before {};
  if (stat(name.c_str(), &before) != 0) {
    return CannotRead(ErrnoText());
  }
  if (auto problem = ReplaceProblemOf(before)) {
    return problem;
  }
  // Non-blocking, so that a FIFO put in its place meanwhile cannot hang the
  // open; the type is checked again on what was opened.
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return CannotRead(ErrnoText());
  }
  struct stat opened {};
  std::optional<std::string> problem;
  if (fstat(fd, &opened) != 0) {
    problem = CannotRead(ErrnoText());
  } else if (!(problem = ReplaceProblemOf(opened))) {
    read = VersionOf(opened);
    problem = ReadAll(fd, into);
  }
  close(fd);
  return problem;
}

std::optional<std::string> ReplaceFile(const std::string& name, std::string_view bytes,
                                       const FileVersion& read) {
  const std::unique_ptr<char, decltype(&std::free)> resolved{realpath(name.c_str(), nullptr),
                                                             &std::free};
  if (!resolved) {
    return std::string{kCannotResolve} + ErrnoText();
  }
  const std::filesystem::path target{resolved.get()};
  const std::string base = target.filename().string();
  const Directory dir{target.parent_path()};
  if (!dir.Opened()) {
    return "cannot open its directory: " + ErrnoText();
  }
  const SignalGuard guard;
  TemporaryFile temporary{dir, base};
  if (!temporary.Created()) {
    return std::string{kCannotCreateTemporary} + ErrnoText();
  }
  if (!WriteAll(temporary.Fd(), bytes)) {
    return std::string{kCannotWriteTemporary} + ErrnoText();
  }
  if (fsync(temporary.Fd()) != 0) {
    return std::string{kCannotFlushTemporary} + ErrnoText();
  }
  // Owner, group and mode go on only now that the contents are complete and
  // flushed: until then only the owner can read the file, and a write after
  // them would clear the set-ID bits. They are those of the file as it was
  // read, which it must still be when it is replaced.
  struct stat created {};
  if (fstat(temporary.Fd(), &created) != 0) {
    return "cannot inspect the temporary file: " + ErrnoText();
  }
  if ((created.st_uid != read.owner || created.st_gid != read.group) &&
      fchown(temporary.Fd(), read.owner, read.group) != 0) {
    return "cannot give the new file the original's owner and group: " + ErrnoText();
  }
  if (fchmod(temporary.Fd(), static_cast<mode_t>(read.mode & 07777)) != 0) {
    return "cannot give the new file the original's mode: " + ErrnoText();
  }
  if (!temporary.Close()) {
    return std::string{kCannotWriteTemporary} + ErrnoText();
  }
  // The given name and the file about to be replaced must both still be the
  // file that was read, as it was read: a link pointed elsewhere, a save by
  // someone else, a chmod, chown or new link would otherwise be overwritten
  // or lost, or leave the old contents under another name.
  if (!StillLeadsTo(name.c_str(), read) || !StillHolds(dir, base, read)) {
    return std::string{kChangedMeanwhile};
  }
  if (!temporary.RenameOver(base)) {
    return "cannot rename the temporary file over it: " + ErrnoText();
  }
  // Make the rename itself durable.
  if (fsync(dir.Fd()) != 0) {
    return "rewritten, but its directory could not be flushed to disk: " + ErrnoText();
  }
  return std::nullopt;
}

}  // namespace razodaruvi::tool
