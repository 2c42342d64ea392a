// The two exported functions; their contract is in include/razodaruvi.h.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "codec/codec.hpp"
#include "codec/wipe.hpp"
#include "razodaruvi.h"

namespace razodaruvi {
namespace {

// The part of the work buffer an opened text can reach, its terminator
// included.
constexpr std::size_t kOpenedUsed = PWD_MAX_OPENED + 1;
static_assert(kOpenedUsed <= PWD_WORK_SIZE && VUDOV_SEALED_LONG < PWD_WORK_SIZE);

bool Run(const char* input, char* out, int outSize, std::int32_t direction) noexcept {
  if (input == nullptr || out == nullptr || outSize <= 0) {
    return false;
  }
  if (direction == PWD_DIR_SEAL && input[0] == '\0') {
    return false;
  }
  const bool opening = direction == PWD_DIR_OPEN;
  // What the work buffer can hold, its terminator included: a sealed text, or
  // an opened one. Only an opened text is secret.
  const std::size_t used = opening ? kOpenedUsed : VUDOV_SEALED_LONG + 1;
  std::array<char, PWD_WORK_SIZE> work;
  // |out| is written only once every check has passed.
  bool ok = PWD_Transform(input, work, direction) == PWD_OK;
  if (ok) {
    // PWD_Transform always leaves a terminator in the used part.
    const auto* end = static_cast<const char*>(std::memchr(work.data(), '\0', used));
    const auto length = static_cast<std::size_t>(end - work.data());
    ok = length < static_cast<std::size_t>(outSize);
    if (ok) {
      std::memcpy(out, work.data(), length + 1);
      out[outSize - 1] = '\0';
    }
  }
  if (opening) {
    SecureWipe(std::span{work}.first<kOpenedUsed>());
  }
  ClearScratchRegisters();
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
