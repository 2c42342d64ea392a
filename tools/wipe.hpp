// SPDX-License-Identifier: Apache-2.0
// Clearing buffers that held passwords, with the library's own clear.
#ifndef RAZODARUVI_TOOLS_WIPE_HPP_
#define RAZODARUVI_TOOLS_WIPE_HPP_

#include <span>

#include "razodaruvi_wipe.hpp"

namespace razodaruvi::tool {

inline void Wipe(std::span<char> bytes) noexcept {
  detail::wipe(bytes.data(), bytes.size());
}

}  // namespace razodaruvi::tool

#endif  // RAZODARUVI_TOOLS_WIPE_HPP_
