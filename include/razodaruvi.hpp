// razodaruvi.hpp: the library's two functions for C++ hosts, header-only.
//
//   std::optional<std::string> sealed = razodaruvi::seal(password);
//   std::optional<std::string> password = razodaruvi::open(*sealed);
//   razodaruvi::open_result checked = razodaruvi::open_checked(*sealed);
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
// was sealed under this library's seed. Comparing seal(*result) with |sealed|
// catches a damaged or extended text but not one sealed under another seed;
// open_checked below catches both.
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

// What open_checked made of a text.
enum class open_status {
  ok,  // sealed under this library's seed: |password| is what was sealed
  // Not in the form sealing gives: no tag, a body that is not the Base64 of
  // one or two blocks, a "+ " or other characters around it, a zero byte.
  malformed,
  // In that form, but sealed under another seed, or damaged inside its body:
  // it opens to bytes that are not text (is_text), or that do not seal back to
  // the same text. Compare the seed fingerprints of the two builds
  // (razodaruvi --version).
  foreign,
};

struct open_result {
  open_status status = open_status::malformed;
  std::string password;  // empty unless |status| is ok
};

namespace detail {

// The value of a Base64 digit, or -1.
constexpr int base64_value(char c) noexcept {
  if (c >= 'A' && c <= 'Z') {
    return c - 'A';
  }
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 26;
  }
  if (c >= '0' && c <= '9') {
    return c - '0' + 52;
  }
  if (c == '+') {
    return 62;
  }
  return c == '/' ? 63 : -1;
}

// Whether |sealed| is the tag and the Base64 of one or two 16-byte blocks in
// the one spelling sealing gives, with nothing before or after.
constexpr bool has_sealed_form(std::string_view sealed) noexcept {
  constexpr std::string_view tag = VUDOV_TAG;
  if (!sealed.starts_with(tag)) {
    return false;
  }
  const std::string_view body = sealed.substr(tag.size());
  // One block is 22 digits and "==", the last digit's low 4 bits unused;
  // two are 43 digits and "=", the last digit's low 2 bits unused.
  std::size_t digits = 0;
  int unused_bits = 0;
  if (body.size() == std::size_t{VUDOV_SEALED_SHORT} - tag.size()) {
    digits = 22;
    unused_bits = 0x0F;
  } else if (body.size() == std::size_t{VUDOV_SEALED_LONG} - tag.size()) {
    digits = 43;
    unused_bits = 0x03;
  } else {
    return false;
  }
  for (std::size_t i = 0; i < digits; ++i) {
    if (base64_value(body[i]) < 0) {
      return false;
    }
  }
  if ((base64_value(body[digits - 1]) & unused_bits) != 0) {
    return false;
  }
  return body.substr(digits).find_first_not_of('=') == std::string_view::npos;
}

}  // namespace detail

// Opens |sealed| only when it is a text sealed under this library's seed as
// far as can be told: in the form sealing gives, opening to text (is_text) of
// 1 to VUDOV_PASSWORD_MAX bytes, that seals back to |sealed|. Use it where the
// passwords are UTF-8 text; a host whose passwords are other bytes has open().
inline open_result open_checked(std::string_view sealed) {
  // As in seal(): every return returns the one result.
  open_result result;
  if (!detail::has_sealed_form(sealed)) {
    return result;
  }
  result.status = open_status::foreign;
  // The form bounds the length, so both copies fit.
  std::array<char, VUDOV_SEALED_BUFFER_SIZE> input{};
  std::array<char, VUDOV_OPENED_BUFFER_SIZE> out{};
  std::array<char, VUDOV_SEALED_BUFFER_SIZE> resealed{};
  std::memcpy(input.data(), sealed.data(), sealed.size());
  if (VUDOV_Decrypt(input.data(), out.data(), static_cast<int>(out.size()))) {
    const std::string_view password{out.data()};
    // VUDOV_Encrypt refuses an empty password or one too long.
    if (is_text(password) &&
        VUDOV_Encrypt(out.data(), resealed.data(), static_cast<int>(resealed.size())) &&
        sealed == std::string_view{resealed.data()}) {
      result.status = open_status::ok;
      result.password.assign(password);
    }
  }
  detail::wipe(out.data(), out.size());
  detail::clear_registers();
  return result;
}

}  // namespace razodaruvi

#endif  // RAZODARUVI_HPP_
