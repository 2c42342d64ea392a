// Descriptors on POSIX systems; see io.hpp.
#include <sys/resource.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "io.hpp"

namespace razodaruvi::tool {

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
