// SPDX-License-Identifier: Apache-2.0
// Files on Windows, by wide names; see files.hpp.
#include <windows.h>
// After <windows.h>, which it needs.
#include <aclapi.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text_win32.hpp"

// <windows.h> maps ReplaceFile to ReplaceFileW; this file defines the tool's own.
#undef ReplaceFile
#include "files.hpp"

namespace razodaruvi::tool {
namespace {

std::string LastError() {
  return SystemErrorText(GetLastError());
}

// Holds back Ctrl-C and Ctrl-Break while a temporary file exists, so that none
// is left behind.
BOOL WINAPI IgnoreInterrupt(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

class HoldInterrupts {
 public:
  HoldInterrupts() noexcept { SetConsoleCtrlHandler(IgnoreInterrupt, TRUE); }
  HoldInterrupts(const HoldInterrupts&) = delete;
  HoldInterrupts& operator=(const HoldInterrupts&) = delete;
  ~HoldInterrupts() { SetConsoleCtrlHandler(IgnoreInterrupt, FALSE); }
};

// A handle closed when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) noexcept : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  bool Valid() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const noexcept { return handle_; }
  bool Close() noexcept {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != 0;
  }
  void Reset(HANDLE handle) noexcept {
    Close();
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

// The file a name leads to, links followed, or the full form of the name.
std::wstring FinalPath(HANDLE file, const std::wstring& name) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = GetFinalPathNameByHandleW(
        file, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (length > 0 && length < path.size()) {
      path.resize(length);
      return path;
    }
    // Too small: |length| is the size it needs.
    path.assign(length > path.size() ? length : 0, L'\0');
  }
  const DWORD needed = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  path.assign(needed, L'\0');
  const DWORD length =
      needed > 0 ? GetFullPathNameW(name.c_str(), needed, path.data(), nullptr) : 0;
  if (length == 0 || length >= needed) {
    return name;
  }
  path.resize(length);
  return path;
}

// A temporary file beside a target, deleted unless it replaced the target.
// It is created with the original's access control list and attributes, so
// that nobody the original kept out can open it in the meantime; the
// replacement then gives it the original's whole security descriptor.
class TemporaryFile {
 public:
  TemporaryFile(const std::wstring& target, PSECURITY_DESCRIPTOR security, DWORD attributes)
      : handle_(INVALID_HANDLE_VALUE) {
    const std::size_t slash = target.find_last_of(L"\\/");
    const std::wstring dir = slash == std::wstring::npos ? L"." : target.substr(0, slash);
    const std::wstring base = slash == std::wstring::npos ? target : target.substr(slash + 1);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, security, FALSE};
    for (unsigned attempt = 0; attempt < 100 && !handle_.Valid(); ++attempt) {
      path_ = dir + L"\\." + base + L".razodaruvi-" + std::to_wstring(GetCurrentProcessId()) +
              L"-" + std::to_wstring(attempt);
      handle_.Reset(CreateFileW(path_.c_str(), GENERIC_WRITE | DELETE, 0, &inherit, CREATE_NEW,
                                attributes, nullptr));
      if (!handle_.Valid() && GetLastError() != ERROR_FILE_EXISTS) {
        break;
      }
    }
    created_ = handle_.Valid();
    error_ = created_ ? ERROR_SUCCESS : GetLastError();
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    const DWORD saved = GetLastError();
    handle_.Close();
    if (created_ && !replaced_) {
      DeleteFileW(path_.c_str());
    }
    SetLastError(saved);
  }

  bool Created() const noexcept { return handle_.Valid(); }
  DWORD CreateError() const noexcept { return error_; }
  HANDLE Get() const noexcept { return handle_.Get(); }
  bool Close() noexcept { return handle_.Close(); }
  // Replace puts the file in |target|'s place. The original goes to a backup
  // name first: without one, a failure to rename the new file would leave
  // neither under the original's name. On success the backup is deleted. On
  // any failure, whichever step of ReplaceFileW it was, the original is put
  // back under its name if it had been moved to the backup name; should even
  // that fail, BackupLeft() names where it is.
  bool Replace(const std::wstring& target) noexcept {
    backup_ = path_ + L".old";
    replaced_ =
        ReplaceFileW(target.c_str(), path_.c_str(), backup_.c_str(), 0, nullptr, nullptr) != 0;
    if (replaced_) {
      DeleteFileW(backup_.c_str());
      backup_.clear();
      return true;
    }
    const DWORD error = GetLastError();
    if (GetFileAttributesW(backup_.c_str()) == INVALID_FILE_ATTRIBUTES ||
        MoveFileExW(backup_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      backup_.clear();
    }
    SetLastError(error);
    return false;
  }
  const std::wstring& BackupLeft() const noexcept { return backup_; }

 private:
  Handle handle_;
  std::wstring path_;
  std::wstring backup_;
  DWORD error_ = ERROR_SUCCESS;
  bool created_ = false;
  bool replaced_ = false;
};

// What a rewritten file keeps of the original's attributes.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool WriteAllTo(HANDLE file, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 1U << 20 ? 1U << 20 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

// Why the file open as |file| cannot be replaced, or nothing. A read-only
// file is refused before anything is written: the temporary file would take
// its attributes, and could then not be deleted.
std::optional<std::string> ReplaceProblemOf(HANDLE file,
                                            const BY_HANDLE_FILE_INFORMATION& information) {
  const bool regular = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                       GetFileType(file) == FILE_TYPE_DISK;
  if (auto problem = ReplaceProblem(regular, information.nNumberOfLinks)) {
    return problem;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return std::string{
        "read-only; it is left as it is (clear its read-only attribute to "
        "rewrite it in place)"};
  }
  return std::nullopt;
}

// Why the file |name| (|given| before the conversion to UTF-16) leads to is
// not to be used, or nothing: a name that holds U+FFFD stands for one that
// could not be converted, and may lead to another file than the one meant.
std::optional<std::string> NameProblem(const std::wstring& name, std::string_view given) {
  if (name.empty() && !given.empty()) {
    return std::string{"the name is not valid UTF-8"};
  }
  if (HasReplacementCharacter(name)) {
    return std::string{
        "the name holds U+FFFD, which stands for what could not be converted; it may name "
        "another file, so it is not used"};
  }
  return std::nullopt;
}

// Files only: a device (NUL, CON, AUX, COM1... under any extension, in any
// folder) or a pipe is refused before anything is read from it, as reading a
// serial port would wait for ever.
std::optional<std::string> DeviceProblem(HANDLE file) {
  if (GetFileType(file) != FILE_TYPE_DISK) {
    return std::string{
        "not a disk file (a device such as NUL, CON or AUX, or a pipe); only "
        "files are read"};
  }
  return std::nullopt;
}

std::optional<std::string> ReadAll(HANDLE file, SecretBuffer& into) {
  constexpr DWORD kChunk = 64 * 1024;
  for (;;) {
    const std::span<char> room = into.Room(kChunk);
    DWORD n = 0;
    if (!::ReadFile(file, room.data(),
                    room.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(room.size()), &n,
                    nullptr)) {
      return CannotRead(LastError());
    }
    if (n == 0) {
      return std::nullopt;
    }
    into.Extend(n);
  }
}

// Opens the file |name| names into |file| to read it, refusing a name that
// does not survive the conversion to UTF-16 and anything but a disk file.
// Opening follows links; what was opened is what is checked and read.
std::optional<std::string> OpenToRead(const std::string& name, Handle& file) {
  const std::wstring wide = Wide(name);
  if (auto problem = NameProblem(wide, name)) {
    return problem;
  }
  file.Reset(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.Valid()) {
    return CannotRead(LastError());
  }
  return DeviceProblem(file.Get());
}

}  // namespace

std::optional<std::string> ReadFile(const std::string& name, SecretBuffer& into) {
  if (name == "-") {
    return ReadAll(kStandardInput, into);
  }
  Handle file{INVALID_HANDLE_VALUE};
  if (auto problem = OpenToRead(name, file)) {
    return problem;
  }
  return ReadAll(file.Get(), into);
}

namespace {

// The file open as |file| and its state: its volume and index for which file;
// its size and last write for what it holds; its links, attributes and last
// change of status for the rest. Nothing when it cannot be read.
std::optional<FileVersion> VersionOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandle(file, &information) ||
      !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    return std::nullopt;
  }
  const auto join = [](DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
  };
  FileVersion version;
  version.device = information.dwVolumeSerialNumber;
  version.inode = join(information.nFileIndexHigh, information.nFileIndexLow);
  version.size = join(information.nFileSizeHigh, information.nFileSizeLow);
  version.links = information.nNumberOfLinks;
  version.mode = information.dwFileAttributes;
  version.modifiedSeconds = basic.LastWriteTime.QuadPart;
  version.changedSeconds = basic.ChangeTime.QuadPart;
  return version;
}

// Whether |name| still leads to the file of |read|, unchanged.
bool StillLeadsTo(const std::wstring& name, const FileVersion& read) {
  const Handle file{CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  return file.Valid() && VersionOf(file.Get()) == read;
}

}  // namespace

std::optional<std::string> ReadFileToReplace(const std::string& name, SecretBuffer& into,
                                             FileVersion& read) {
  Handle file{INVALID_HANDLE_VALUE};
  if (auto problem = OpenToRead(name, file)) {
    return problem;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(file.Get()) == FILE_TYPE_DISK &&
      !GetFileInformationByHandle(file.Get(), &information)) {
    return CannotRead(LastError());
  }
  if (auto problem = ReplaceProblemOf(file.Get(), information)) {
    return problem;
  }
  const std::optional<FileVersion> version = VersionOf(file.Get());
  if (!version) {
    return CannotRead(LastError());
  }
  read = *version;
  return ReadAll(file.Get(), into);
}

std::optional<std::string> ReplaceFile(const std::string& name, std::string_view bytes,
                                       const FileVersion& read) {
  const std::wstring given = Wide(name);
  if (auto problem = NameProblem(given, name)) {
    return problem;
  }
  std::wstring target;
  DWORD attributes = 0;
  PSECURITY_DESCRIPTOR security = nullptr;
  {
    const Handle original{CreateFileW(given.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!original.Valid()) {
      return std::string{kCannotResolve} + LastError();
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(original.Get()) == FILE_TYPE_DISK &&
        !GetFileInformationByHandle(original.Get(), &information)) {
      return "cannot read its attributes: " + LastError();
    }
    if (auto problem = ReplaceProblemOf(original.Get(), information)) {
      return problem;
    }
    target = FinalPath(original.Get(), given);
    if (auto problem = NameProblem(target, name)) {
      return problem;
    }
    attributes = information.dwFileAttributes & kKeptAttributes;
    // Without it, the temporary file gets what the folder passes on.
    GetSecurityInfo(original.Get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                    nullptr, nullptr, &security);
  }
  const HoldInterrupts held;
  TemporaryFile temporary{target, security, attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes};
  LocalFree(security);
  if (!temporary.Created()) {
    return std::string{kCannotCreateTemporary} + SystemErrorText(temporary.CreateError());
  }
  if (!WriteAllTo(temporary.Get(), bytes)) {
    return std::string{kCannotWriteTemporary} + LastError();
  }
  if (!FlushFileBuffers(temporary.Get())) {
    return std::string{kCannotFlushTemporary} + LastError();
  }
  if (!temporary.Close()) {
    return std::string{kCannotWriteTemporary} + LastError();
  }
  // A name pointed elsewhere, or a save by someone else, since the read.
  if (!StillLeadsTo(given, read) || !StillLeadsTo(target, read)) {
    return std::string{kChangedMeanwhile};
  }
  if (!temporary.Replace(target)) {
    std::string problem = "cannot replace it with the temporary file: " + LastError();
    if (!temporary.BackupLeft().empty()) {
      problem += "; the original is kept as " + Narrow(temporary.BackupLeft());
    }
    return problem;
  }
  return std::nullopt;
}

}  // namespace razodaruvi::tool
