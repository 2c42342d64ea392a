// SPDX-License-Identifier: Apache-2.0
// Exit statuses and the one shape every message takes.
#ifndef RAZODARUVI_TOOLS_STATUS_HPP_
#define RAZODARUVI_TOOLS_STATUS_HPP_

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace razodaruvi::tool {

enum class Status : int {
  kOk = 0,
  kRefused = 1,      // some input refused, or a text not sound for this library
  kUsage = 2,        // wrong usage
  kUnavailable = 3,  // the library, a file or the terminal could not be used
};

// The worse of two statuses: a later, milder outcome must not hide an earlier one.
constexpr Status Worse(Status a, Status b) noexcept {
  return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

// Writes "razodaruvi: WHERE:LINE: what" (or "razodaruvi: WHERE: what" when
// |line| is 0, or "razodaruvi: what" when |where| is empty) to standard error.
// Callers never pass a password or a sealed text.
void Complain(std::string_view where, std::size_t line, std::string_view what);

}  // namespace razodaruvi::tool

#endif  // RAZODARUVI_TOOLS_STATUS_HPP_
