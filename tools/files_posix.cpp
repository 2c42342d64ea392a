// Files on POSIX systems; see files.hpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include "files.hpp"

namespace razodaruvi::tool {
namespace {

// While a temporary file exists: holds back every signal whose default action
// ends the process and would leave the file behind, and ignores SIGXFSZ, so
// that a file-size limit fails the write with EFBIG instead of killing the
// process. A held signal takes effect once the file is renamed or removed.
class SignalGuard {
 public:
  SignalGuard() noexcept {
    sigset_t set;
    sigfillset(&set);
    // Those that stop, continue or are ignored by default end nothing; SIGKILL
    // and SIGSTOP cannot be held; SIGXFSZ, ignored here, would be kept pending
    // if held, and then end the process once let through.
    for (const int signal : {SIGCHLD, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH, SIGKILL,
                             SIGSTOP, SIGXFSZ}) {
      sigdelset(&set, signal);
    }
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

// A temporary file beside a target, removed unless it is renamed over it.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {
    // mkstemp creates the file readable and writable by its owner alone.
    fd_ = mkstemp(path_.data());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    const int saved = errno;
    if (fd_ >= 0) {
      close(fd_);
    }
    if (!renamed_) {
      unlink(path_.c_str());
    }
    errno = saved;
  }

  bool Created() const noexcept { return fd_ >= 0; }
  int Fd() const noexcept { return fd_; }
  // Closes the file, reporting a write error that only the close reveals.
  bool Close() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }
  bool RenameOver(const std::filesystem::path& target) noexcept {
    renamed_ = rename(path_.c_str(), target.c_str()) == 0;
    return renamed_;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool renamed_ = false;
};

FileVersion VersionOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::uint64_t>(status.st_size),
          static_cast<std::int64_t>(status.st_mtim.tv_sec),
          static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

// Whether |name| leads to the file of |read|, unchanged.
bool StillLeadsTo(const char* name, const FileVersion& read) {
  struct stat now {};
  return stat(name, &now) == 0 && VersionOf(now) == read;
}

// Why the file of |status| cannot be replaced, or nothing.
std::optional<std::string> ReplaceProblemOf(const struct stat& status) {
  return ReplaceProblem(S_ISREG(status.st_mode), status.st_nlink);
}

}  // namespace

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
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(name, error);
  if (error) {
    return std::string{kCannotResolve} + error.message();
  }
  struct stat original {};
  if (stat(target.c_str(), &original) != 0) {
    return "cannot read its mode: " + ErrnoText();
  }
  if (auto problem = ReplaceProblemOf(original)) {
    return problem;
  }
  const SignalGuard guard;
  std::string temporaryName = ".";
  temporaryName.append(target.filename().string()).append(".razodaruvi-XXXXXX");
  TemporaryFile temporary{(target.parent_path() / temporaryName).string()};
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
  // them would clear the set-ID bits.
  struct stat created {};
  if (fstat(temporary.Fd(), &created) != 0) {
    return "cannot inspect the temporary file: " + ErrnoText();
  }
  if ((created.st_uid != original.st_uid || created.st_gid != original.st_gid) &&
      fchown(temporary.Fd(), original.st_uid, original.st_gid) != 0) {
    return "cannot give the new file the original's owner and group: " + ErrnoText();
  }
  if (fchmod(temporary.Fd(), original.st_mode & 07777) != 0) {
    return "cannot give the new file the original's mode: " + ErrnoText();
  }
  if (!temporary.Close()) {
    return std::string{kCannotWriteTemporary} + ErrnoText();
  }
  // The given name and the file it resolved to must both still be the file
  // that was read, as it was read: a link pointed elsewhere meanwhile, or a
  // save by someone else, would otherwise be overwritten with contents made
  // from the old file.
  if (!StillLeadsTo(name.c_str(), read) || !StillLeadsTo(target.c_str(), read)) {
    return std::string{kChangedMeanwhile};
  }
  if (!temporary.RenameOver(target)) {
    return "cannot rename the temporary file over it: " + ErrnoText();
  }
  // Make the rename itself durable.
  const int dir = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = dir >= 0 && fsync(dir) == 0;
  const std::string why = synced ? std::string{} : ErrnoText();
  if (dir >= 0) {
    close(dir);
  }
  if (!synced) {
    return "rewritten, but its directory could not be flushed to disk: " + why;
  }
  return std::nullopt;
}

}  // namespace razodaruvi::tool
