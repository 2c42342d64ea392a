// SPDX-License-Identifier: Apache-2.0
// Descriptors on Windows, through the C runtime; see io.hpp.
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>

#include "io.hpp"

namespace razodaruvi::tool {
namespace {

// The most one call is asked to move: the C runtime counts bytes in an
// unsigned int.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

unsigned TransferSize(std::size_t size) noexcept {
  return static_cast<unsigned>(std::min(size, kMaxTransfer));
}

std::size_t PageSize() noexcept {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  return system.dwPageSize > 0 ? system.dwPageSize : 4096;
}

}  // namespace

std::ptrdiff_t ReadSome(int fd, std::span<char> into) noexcept {
  return _read(fd, into.data(), TransferSize(into.size()));
}

std::ptrdiff_t WriteSome(int fd, std::string_view bytes) noexcept {
  return _write(fd, bytes.data(), TransferSize(bytes.size()));
}

// A console, not just any character device: _isatty says yes to NUL and to
// serial ports too.
bool IsTerminal(int fd) noexcept {
  DWORD mode = 0;
  return _isatty(fd) != 0 &&
         GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}

// The C runtime opens them in text mode, which would turn LF into CRLF, CRLF
// into LF and stop reading at a Ctrl-Z.
void UseBinaryStandardStreams() noexcept {
  for (const int fd : std::array{kStandardInput, kStandardOutput, kStandardError}) {
    _setmode(fd, _O_BINARY);
  }
}

// VirtualLock fails, and changes nothing, once the process has locked as much
// as its working set's minimum allows; the buffer is then used unlocked.
void LockInMemory(std::span<char> bytes) noexcept {
  if (!bytes.empty()) {
    VirtualLock(bytes.data(), bytes.size());
  }
}

std::span<char> AllocatePages(std::size_t size) {
  const std::size_t page = PageSize();
  if (size > SIZE_MAX - page) {
    throw std::bad_alloc{};
  }
  const std::size_t rounded = (size + page - 1) / page * page;
  void* pages = _aligned_malloc(rounded, page);
  if (pages == nullptr) {
    throw std::bad_alloc{};
  }
  VirtualLock(pages, rounded);
  return {static_cast<char*>(pages), rounded};
}

void FreePages(std::span<char> pages) noexcept {
  VirtualUnlock(pages.data(), pages.size());
  _aligned_free(pages.data());
}

// Windows writes no dump of a crashed process unless an administrator has
// asked Windows Error Reporting for one, and it has no per-process switch
// that also covers a debugger's dump, so there is nothing to turn off here.
void DisableCoreDumps() noexcept {}

}  // namespace razodaruvi::tool
