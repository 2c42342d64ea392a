// Standard input, output and error carry bytes on Windows as on POSIX: the C
// runtime opens them in text mode, which would turn LF into CRLF, CRLF into LF
// and stop reading at a Ctrl-Z. Switched before main runs, since the portable
// code reads and writes them from its first line on.
#include <fcntl.h>
#include <io.h>

#include <array>

namespace razodaruvi::tool {
namespace {

struct BinaryStandardStreams {
  BinaryStandardStreams() noexcept {
    for (const int fd : std::array{0, 1, 2}) {
      _setmode(fd, _O_BINARY);
    }
  }
};

const BinaryStandardStreams binaryStandardStreams;

}  // namespace
}  // namespace razodaruvi::tool
