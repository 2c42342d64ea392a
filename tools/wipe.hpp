// Clearing buffers that held passwords, in a way the optimiser keeps.
#ifndef RAZODARUVI_TOOLS_WIPE_HPP_
#define RAZODARUVI_TOOLS_WIPE_HPP_

#include <cstring>
#include <span>

namespace razodaruvi::tool {

inline void Wipe(std::span<char> bytes) noexcept {
  if (bytes.empty()) {
    return;
  }
  std::memset(bytes.data(), 0, bytes.size());
  // The asm claims to read the memory, so the stores above are not dead.
  __asm__ __volatile__("" : : "r"(bytes.data()) : "memory");
}

}  // namespace razodaruvi::tool

#endif  // RAZODARUVI_TOOLS_WIPE_HPP_
