// SPDX-License-Identifier: Apache-2.0
// The two exported functions; their contract is in include/razodaruvi.h.
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "codec/codec.hpp"
#include "razodaruvi.h"
#include "razodaruvi_wipe.hpp"

namespace razodaruvi {
namespace {

// The part of the work buffer an opened text can reach, its terminator
// included.
constexpr std::size_t kOpenedUsed = PWD_MAX_OPENED + 1;
static_assert(kOpenedUsed <= PWD_WORK_SIZE && VUDOV_SEALED_LONG < PWD_WORK_SIZE);

// The length of the text PWD_Transform left in |work|. A sealed text has one
// of two lengths and no zero before its terminator; an opened one, which is
// secret, ends at its first zero, within kOpenedUsed bytes.
std::size_t TextLength(const std::array<char, PWD_WORK_SIZE>& work, bool opening) noexcept {
  if (!opening) {
    return work[VUDOV_SEALED_SHORT] == '\0' ? VUDOV_SEALED_SHORT : VUDOV_SEALED_LONG;
  }
  const auto* end = static_cast<const char*>(std::memchr(work.data(), '\0', kOpenedUsed));
  return static_cast<std::size_t>(end - work.data());
}

// SealOrOpen is the exports' common body: it checks the arguments, runs the
// codec in |direction| and writes |out| only when the whole result fits.
bool SealOrOpen(const char* input, char* out, int outSize, std::int32_t direction) noexcept {
  if (input == nullptr || out == nullptr || outSize <= 0) {
    return false;
  }
  if (direction == PWD_DIR_SEAL && input[0] == '\0') {
    return false;
  }
  const bool opening = direction == PWD_DIR_OPEN;
  const auto size = static_cast<std::size_t>(outSize);
  if (!opening && size > VUDOV_SEALED_LONG) {
    // Every sealed text fits, so it is written in place, without the work
    // buffer and its copy; a seal that fails writes nothing.
    const bool sealed = PWD_Transform(input, std::span{out, size}, direction) == PWD_OK;
    if (sealed) {
      out[size - 1] = '\0';
    }
    detail::clear_registers();
    return sealed;
  }
  std::array<char, PWD_WORK_SIZE> work;
  // |out| is written only once every check has passed.
  bool ok = PWD_Transform(input, work, direction) == PWD_OK;
  if (ok) {
    const std::size_t length = TextLength(work, opening);
    ok = length < size;
    if (ok) {
      std::memcpy(out, work.data(), length + 1);
      out[size - 1] = '\0';
    }
  }
  if (opening) {
    detail::wipe(work.data(), kOpenedUsed);
  }
  detail::clear_registers();
  return ok;
}

// WholeRegister returns |ok| with the whole return register (eax, w0) 0 or 1.
// A bool result need only set the low byte, but many hosts read it as a
// 32-bit integer, and would read a failure with stray upper bits as success.
// The value, widened by the conversion, is pinned in the return register
// where the compiler can no longer see that only its low byte matters.
inline bool WholeRegister(bool ok) noexcept {
  std::uint32_t result = ok;
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  __asm__("" : "+a"(result));
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
  register std::uint32_t w0 __asm__("w0") = result;
  __asm__("" : "+r"(w0));
  result = w0;
#endif
  return result != 0;
}

}  // namespace
}  // namespace razodaruvi

extern "C" {

RAZODARUVI_API bool RAZODARUVI_CALL VUDOV_Encrypt(const char* password, char* out, int outSize) {
  return razodaruvi::WholeRegister(
      razodaruvi::SealOrOpen(password, out, outSize, razodaruvi::PWD_DIR_SEAL));
}

RAZODARUVI_API bool RAZODARUVI_CALL VUDOV_Decrypt(const char* sealed, char* out, int outSize) {
  return razodaruvi::WholeRegister(
      razodaruvi::SealOrOpen(sealed, out, outSize, razodaruvi::PWD_DIR_OPEN));
}

}  // extern "C"
