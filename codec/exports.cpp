// The two exported functions; their contract is in include/razodaruvi.h.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "codec/codec.hpp"
#include "codec/wipe.hpp"
#include "razodaruvi.h"

namespace razodaruvi {
namespace {

bool Run(const char* input, char* out, int outSize, std::int32_t direction) noexcept {
  if (input == nullptr || out == nullptr || outSize <= 0) {
    return false;
  }
  if (direction == PWD_DIR_SEAL && input[0] == '\0') {
    return false;
  }
  std::array<char, PWD_WORK_SIZE> work;
  SecureWipe(work);  // PWD_Transform writes into zeros
  // |out| is written only once every check has passed.
  bool ok = PWD_Transform(input, work, direction) == PWD_OK;
  if (ok) {
    // PWD_Transform always leaves a terminator in the work buffer.
    const auto* end = static_cast<const char*>(std::memchr(work.data(), '\0', work.size()));
    const auto length = static_cast<std::size_t>(end - work.data());
    ok = length < static_cast<std::size_t>(outSize);
    if (ok) {
      std::memcpy(out, work.data(), length + 1);
      out[outSize - 1] = '\0';
    }
  }
  SecureWipe(work);
  return ok;
}

}  // namespace
}  // namespace razodaruvi

extern "C" {

RAZODARUVI_API bool RAZODARUVI_CALL VUDOV_Encrypt(const char* password, char* out, int outSize) {
  return razodaruvi::Run(password, out, outSize, razodaruvi::PWD_DIR_SEAL);
}

RAZODARUVI_API bool RAZODARUVI_CALL VUDOV_Decrypt(const char* sealed, char* out, int outSize) {
  return razodaruvi::Run(sealed, out, outSize, razodaruvi::PWD_DIR_OPEN);
}

}  // extern "C"
