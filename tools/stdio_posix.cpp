// SPDX-License-Identifier: Apache-2.0
// Descriptors on POSIX systems; see io.hpp.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <new>

#include "io.hpp"

namespace razodaruvi::tool {
namespace {

std::size_t PageSize() noexcept {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// mlock fails, and changes nothing, beyond RLIMIT_MEMLOCK or without the
// right to lock memory; the buffer is then used unlocked.
void Lock(void* address, std::size_t size) noexcept {
#if defined(__linux__)
  // Pages are locked as they are first touched, so that a large buffer costs
  // no memory before it is used.
  mlock2(address, size, MLOCK_ONFAULT);
#else
  mlock(address, size);
#endif
}

}  // namespace

std::ptrdiff_t ReadSome(int fd, std::span<char> into) noexcept {
  return read(fd, into.data(), into.size());
}

std::ptrdiff_t WriteSome(int fd, std::string_view bytes) noexcept {
  return write(fd, bytes.data(), bytes.size());
}

bool IsTerminal(int fd) noexcept {
  return isatty(fd) != 0;
}

// The standard streams carry bytes as they are.
void UseBinaryStandardStreams() noexcept {}

void LockInMemory(std::span<char> bytes) noexcept {
  if (!bytes.empty()) {
    Lock(bytes.data(), bytes.size());
  }
}

std::span<char> AllocatePages(std::size_t size) {
  const std::size_t page = PageSize();
  if (size > SIZE_MAX - page) {
    throw std::bad_alloc{};
  }
  const std::size_t rounded = (size + page - 1) / page * page;
  void* pages = std::aligned_alloc(page, rounded);
  if (pages == nullptr) {
    throw std::bad_alloc{};
  }
  Lock(pages, rounded);
  return {static_cast<char*>(pages), rounded};
}

void FreePages(std::span<char> pages) noexcept {
  munlock(pages.data(), pages.size());
  std::free(pages.data());
}

void DisableCoreDumps() noexcept {
  // The hard limit too, so that nothing later in the process raises it again.
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
#if defined(__linux__)
  // A core_pattern that pipes to a program ignores RLIMIT_CORE; a process that
  // is not dumpable gets no core at all, and other processes of the same user
  // cannot attach to it or read its memory either.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace razodaruvi::tool
