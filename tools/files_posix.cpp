// Files on POSIX systems; see files.hpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <filesystem>

#include "files.hpp"
#include "wipe.hpp"

namespace razodaruvi::tool {
namespace {

// Holds back the signals that would end the process while a temporary file
// exists, so that none is left behind.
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

}  // namespace

std::optional<std::string> ReadFile(const std::string& name, SecretBuffer& into) {
  const bool useStdin = name == "-";
  const int fd = useStdin ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return "cannot read: " + ErrnoText();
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
    into.Append({chunk.data(), static_cast<std::size_t>(n)});
  }
  const std::string why = ok ? std::string{} : ErrnoText();
  Wipe(chunk);
  if (!useStdin) {
    close(fd);
  }
  if (!ok) {
    return "cannot read: " + why;
  }
  return std::nullopt;
}

std::optional<std::string> ReplaceFile(const std::string& name, std::string_view bytes) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(name, error);
  if (error) {
    return "cannot resolve the file: " + error.message();
  }
  struct stat original {};
  if (stat(target.c_str(), &original) != 0) {
    return "cannot read its mode: " + ErrnoText();
  }
  const BlockSignals blocked;
  std::string temporaryName = ".";
  temporaryName.append(target.filename().string()).append(".razodaruvi-XXXXXX");
  TemporaryFile temporary{(target.parent_path() / temporaryName).string()};
  if (!temporary.Created()) {
    return "cannot create a temporary file beside it: " + ErrnoText();
  }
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
  if (!WriteAll(temporary.Fd(), bytes)) {
    return "cannot write the temporary file: " + ErrnoText();
  }
  if (fsync(temporary.Fd()) != 0) {
    return "cannot flush the temporary file to disk: " + ErrnoText();
  }
  if (!temporary.Close()) {
    return "cannot write the temporary file: " + ErrnoText();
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
