// Descriptors on POSIX systems; see io.hpp.
#include <unistd.h>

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

}  // namespace razodaruvi::tool
