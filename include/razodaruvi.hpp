// razodaruvi.hpp: the library's two functions for C++ hosts, header-only.
//
//   std::optional<std::string> sealed = razodaruvi::seal(password);
//   std::optional<std::string> password = razodaruvi::open(*sealed);
//
// Both size the buffers for the caller and clear their scratch buffers before
// returning. Nothing here adds to the library's exports: these are inline
// functions compiled into the host.
#ifndef RAZODARUVI_HPP_
#define RAZODARUVI_HPP_

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "razodaruvi.h"
#include "razodaruvi_wipe.hpp"

namespace razodaruvi {

// Whether |bytes| is text: valid UTF-8 (no overlong form, surrogate or code
// point past U+10FFFF) with no control character (C0, DEL, C1) but tab.
//
// This is the check a host can make on what a text opens to. A text sealed
// under another seed opens to the random bytes its decryption gives, and
// those are almost never text, so a password that passes is almost surely
// the one that was sealed; the round trip (sealing the result again) cannot
// tell, since most such bytes seal back to the very same text.
constexpr bool is_text(std::string_view bytes) noexcept {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      if ((lead < 0x20 && lead != '\t') || lead == 0x7F) {
        return false;
      }
      ++i;
      continue;
    }
    // The sequence's length, the smallest code point it may carry, and the
    // lead byte's payload.
    std::size_t length = 4;
    unsigned min = 0x10000;
    unsigned code_point = lead & 0x07U;
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      min = 0x80;
      code_point = lead & 0x1FU;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      min = 0x800;
      code_point = lead & 0x0FU;
    } else if ((lead & 0xF8) != 0xF0) {
      return false;
    }
    if (length > bytes.size() - i) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      code_point = (code_point << 6) | (next & 0x3FU);
    }
    if (code_point < min || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF) ||
        (code_point >= 0x80 && code_point < 0xA0)) {
      return false;
    }
    i += length;
  }
  return true;
}

// The sealed text of |password|, or nothing when it cannot be sealed: it is
// empty, longer than VUDOV_PASSWORD_MAX bytes, or holds a zero byte (the C
// function would see a shorter password).
inline std::optional<std::string> seal(std::string_view password) {
  // Every return returns the one result, so it is built where the caller
  // receives it: no moved-from copy is left behind.
  std::optional<std::string> result;
  if (password.empty() || password.size() > VUDOV_PASSWORD_MAX ||
      password.find('\0') != std::string_view::npos) {
    return result;
  }
  std::array<char, VUDOV_PASSWORD_MAX + 1> input{};
  std::array<char, VUDOV_SEALED_BUFFER_SIZE> out{};
  std::memcpy(input.data(), password.data(), password.size());
  const bool ok = VUDOV_Encrypt(input.data(), out.data(), static_cast<int>(out.size()));
  detail::wipe(input.data(), input.size());
  if (ok) {
    result.emplace(out.data());
  }
  detail::wipe(out.data(), out.size());
  return result;
}

// What |sealed| opens to, or nothing when the library refuses it (no tag, a
// body too long for any sealed text) or it holds a zero byte.
//
// As with VUDOV_Decrypt, opening is tolerant and does not prove that the text
// was sealed under this library's seed; compare seal(*result) with |sealed|
// when that matters.
inline std::optional<std::string> open(std::string_view sealed) {
  // As in seal(): every return returns the one result.
  std::optional<std::string> result;
  // A plain loop: GCC 12 warns about the memchr that find() inlines here.
  for (const char c : sealed) {
    if (c == '\0') {
      return result;
    }
  }
  const std::string input{sealed};
  std::array<char, VUDOV_OPENED_BUFFER_SIZE> out{};
  if (VUDOV_Decrypt(input.c_str(), out.data(), static_cast<int>(out.size()))) {
    result.emplace(out.data());
  }
  detail::wipe(out.data(), out.size());
  detail::clear_registers();
  return result;
}

}  // namespace razodaruvi

#endif  // RAZODARUVI_HPP_
