// SPDX-License-Identifier: Apache-2.0
// razodaruvi.hpp: the library's two functions for C++ hosts, header-only;
// it needs C++20.
//
//   std::optional<std::string> sealed = razodaruvi::seal(password);
//   std::optional<std::string> password = razodaruvi::open(*sealed);
//   razodaruvi::open_result checked = razodaruvi::open_checked(*sealed);
//
// A host that links the library calls them as above. A host that loads it at
// run time (dlopen and dlsym, LoadLibrary and GetProcAddress) passes the two
// functions it found first, and links nothing:
//
//   const razodaruvi::exports library{encrypt, decrypt};
//   razodaruvi::open_result checked = razodaruvi::open_checked(library, text);
//
// They size the buffers for the caller and clear their scratch buffers before
// returning. Nothing here adds to the library's exports: these are inline
// functions compiled into the host.
#ifndef RAZODARUVI_HPP_
#define RAZODARUVI_HPP_

#if __cplusplus < 202002L && !(defined(_MSVC_LANG) && _MSVC_LANG >= 202002L)
#error "razodaruvi.hpp needs C++20: compile with -std=c++20 (MSVC: /std:c++20)"
#endif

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

}  // namespace detail

// Whether |c| is a digit of the standard Base64 alphabet: A-Z, a-z, 0-9, "+"
// and "/" ("=" is padding, not a digit).
constexpr bool is_base64_digit(char c) noexcept {
  return detail::base64_value(c) >= 0;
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
    if (!is_base64_digit(body[i])) {
      return false;
    }
  }
  if ((detail::base64_value(body[digits - 1]) & unused_bits) != 0) {
    return false;
  }
  return body.substr(digits).find_first_not_of('=') == std::string_view::npos;
}

// What a text is to a library, judged from the text, what the library opens
// it to and what sealing that gives back: the judgement behind open_checked
// below and the razodaruvi tool's check.
enum class verdict {
  sound,  // the text sealing gives for what it opens to, and that is text
  // Opens to text that seals back to its body, but only because opening
  // skips a "+ " before the body or characters after it.
  extras,
  // Opens to something that does not seal back (or to nothing): sealed under
  // another seed, or damaged.
  foreign,
  // Seals back, but opens to bytes that are not text (is_text): almost surely
  // a one-block text sealed under another seed.
  not_text,
  no_tag,         // does not begin with VUDOV_TAG
  empty_body,     // nothing after the tag (and a "+ ") to open
  body_too_long,  // the library refuses it: it decodes to over VUDOV_OPENED_MAX bytes
};

struct judgement {
  verdict kind = verdict::foreign;
  bool leading_plus = false;  // for extras: a "+ " after the tag
  bool trailing = false;      // for extras: characters after the body
};

// Judges |text| from |opened|, what VUDOV_Decrypt gave for it (nothing when
// it refused), and |resealed|, what VUDOV_Encrypt gave for |*opened| (nothing
// when it refused or was not asked). With |any_bytes|, a password that is not
// text is taken as it is.
//
// The round trip alone passes almost every one-block text sealed under
// another seed: it decrypts to 16 random bytes, which seal back to the very
// same text whenever none of them is zero, and to fewer that seal back the
// same when only the last ones are. Random bytes are almost never text.
constexpr judgement judge(std::string_view text, std::optional<std::string_view> opened,
                          std::optional<std::string_view> resealed,
                          bool any_bytes = false) noexcept {
  constexpr std::string_view tag = VUDOV_TAG;
  constexpr std::string_view plus = "+ ";
  judgement result;
  if (!text.starts_with(tag)) {
    result.kind = verdict::no_tag;
    return result;
  }
  std::string_view rest = text.substr(tag.size());
  const bool leading_plus = rest.starts_with(plus);
  if (leading_plus) {
    rest.remove_prefix(plus.size());
  }
  if (rest.empty()) {
    result.kind = verdict::empty_body;
    return result;
  }
  if (!opened) {
    result.kind = verdict::body_too_long;
    return result;
  }
  if (opened->empty() || !resealed || !resealed->starts_with(tag)) {
    return result;
  }
  const std::string_view body = resealed->substr(tag.size());
  if (*resealed == text) {
    result.kind = verdict::sound;
  } else if (rest.starts_with(body)) {
    result.kind = verdict::extras;
    result.leading_plus = leading_plus;
    result.trailing = rest.size() > body.size();
  } else {
    return result;
  }
  if (!any_bytes && !is_text(*opened)) {
    result = judgement{verdict::not_text};
  }
  return result;
}

// The two exports, as a host that loads the library at run time finds them
// (dlsym, GetProcAddress); linked() gives them to a host that links it.
using export_function = bool(RAZODARUVI_CALL*)(const char* in, char* out, int outSize);
struct exports {
  export_function encrypt;  // VUDOV_Encrypt
  export_function decrypt;  // VUDOV_Decrypt
};

// Only a host that calls this, or the functions below without an exports
// argument, refers to the exports by name and so links the library.
inline exports linked() noexcept {
  return {&VUDOV_Encrypt, &VUDOV_Decrypt};
}

// The sealed text of |password|, or nothing when it cannot be sealed: it is
// empty, longer than VUDOV_PASSWORD_MAX bytes, or holds a zero byte (the C
// function would see a shorter password).
inline std::optional<std::string> seal(const exports& library, std::string_view password) {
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
  const bool ok = library.encrypt(input.data(), out.data(), static_cast<int>(out.size()));
  detail::wipe(input.data(), input.size());
  if (ok) {
    result.emplace(out.data());
  }
  detail::wipe(out.data(), out.size());
  return result;
}

inline std::optional<std::string> seal(std::string_view password) {
  return seal(linked(), password);
}

// What |sealed| opens to, or nothing when the library refuses it (no tag, a
// body that decodes to more than VUDOV_OPENED_MAX bytes) or it holds a zero
// byte.
//
// As with VUDOV_Decrypt, opening is tolerant and does not prove that the text
// was sealed under this library's seed. Comparing seal(*result) with |sealed|
// catches a damaged or extended text but not one sealed under another seed;
// open_checked below catches both.
inline std::optional<std::string> open(const exports& library, std::string_view sealed) {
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
  if (library.decrypt(input.c_str(), out.data(), static_cast<int>(out.size()))) {
    result.emplace(out.data());
  }
  detail::wipe(out.data(), out.size());
  detail::clear_registers();
  return result;
}

inline std::optional<std::string> open(std::string_view sealed) {
  return open(linked(), sealed);
}

// What open_checked made of a text.
enum class open_status {
  ok,  // sealed under this library's seed: |password| is what was sealed
  // Not in the form sealing gives (has_sealed_form): no tag, a body that is
  // not the Base64 of one or two blocks, a "+ " or other characters around it,
  // a zero byte.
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

// Opens |sealed| only when it is a text sealed under this library's seed as
// far as can be told: in the form sealing gives, opening to text (is_text) of
// 1 to VUDOV_PASSWORD_MAX bytes, that seals back to |sealed|. Use it where the
// passwords are UTF-8 text; a host whose passwords are other bytes has open().
inline open_result open_checked(const exports& library, std::string_view sealed) {
  // As in seal(): every return returns the one result.
  open_result result;
  if (!has_sealed_form(sealed)) {
    return result;
  }
  result.status = open_status::foreign;
  // The form bounds the length, so both copies fit.
  std::array<char, VUDOV_SEALED_BUFFER_SIZE> input{};
  std::array<char, VUDOV_OPENED_BUFFER_SIZE> out{};
  std::array<char, VUDOV_SEALED_BUFFER_SIZE> resealed{};
  std::memcpy(input.data(), sealed.data(), sealed.size());
  std::optional<std::string_view> opened;
  std::optional<std::string_view> again;
  if (library.decrypt(input.data(), out.data(), static_cast<int>(out.size()))) {
    opened.emplace(out.data());
    if (library.encrypt(out.data(), resealed.data(), static_cast<int>(resealed.size()))) {
      again.emplace(resealed.data());
    }
  }
  if (judge(sealed, opened, again).kind == verdict::sound) {
    result.status = open_status::ok;
    result.password.assign(*opened);
  }
  detail::wipe(out.data(), out.size());
  detail::clear_registers();
  return result;
}

inline open_result open_checked(std::string_view sealed) {
  return open_checked(linked(), sealed);
}

}  // namespace razodaruvi

#endif  // RAZODARUVI_HPP_
