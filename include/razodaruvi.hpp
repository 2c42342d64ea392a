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

namespace razodaruvi {
namespace detail {

// A clear the optimiser cannot drop.
template <std::size_t N>
inline void wipe(std::array<char, N>& bytes) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  std::memset(bytes.data(), 0, N);
  __asm__ __volatile__("" : : "r"(bytes.data()) : "memory");
#else
  volatile char* p = bytes.data();
  for (std::size_t i = 0; i < N; ++i) {
    p[i] = 0;
  }
#endif
}

}  // namespace detail

// The sealed text of |password|, or nothing when it cannot be sealed: it is
// empty, longer than VUDOV_PASSWORD_MAX bytes, or holds a zero byte (the C
// function would see a shorter password).
inline std::optional<std::string> seal(std::string_view password) {
  if (password.empty() || password.size() > VUDOV_PASSWORD_MAX ||
      password.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::array<char, VUDOV_PASSWORD_MAX + 1> input{};
  std::array<char, VUDOV_SEALED_BUFFER_SIZE> out{};
  std::memcpy(input.data(), password.data(), password.size());
  const bool ok = VUDOV_Encrypt(input.data(), out.data(), static_cast<int>(out.size()));
  detail::wipe(input);
  if (!ok) {
    return std::nullopt;
  }
  std::optional<std::string> result{std::in_place, out.data()};
  detail::wipe(out);
  return result;
}

// What |sealed| opens to, or nothing when the library refuses it (no tag, a
// body too long for any sealed text) or it holds a zero byte.
//
// As with VUDOV_Decrypt, opening is tolerant and does not prove that the text
// was sealed under this library's seed; compare seal(*result) with |sealed|
// when that matters.
inline std::optional<std::string> open(std::string_view sealed) {
  if (sealed.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string input{sealed};
  std::array<char, VUDOV_OPENED_BUFFER_SIZE> out{};
  const bool ok = VUDOV_Decrypt(input.c_str(), out.data(), static_cast<int>(out.size()));
  std::optional<std::string> result;
  if (ok) {
    result.emplace(out.data());
  }
  detail::wipe(out);
  return result;
}

}  // namespace razodaruvi

#endif  // RAZODARUVI_HPP_
