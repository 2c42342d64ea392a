// SPDX-License-Identifier: Apache-2.0
// Messages; see status.hpp.
#include "status.hpp"

#include <string>

#include "io.hpp"

namespace razodaruvi::tool {

// Builds the whole message before the single WriteAll call. A |line| given with an empty |where|
// is dropped, since the number hangs on the name.
void Complain(std::string_view where, std::size_t line, std::string_view what) {
  std::string message = "razodaruvi: ";
  if (!where.empty()) {
    message.append(where);
    if (line > 0) {
      message.append(":").append(std::to_string(line));
    }
    message += ": ";
  }
  message.append(what);
  message += "\n";
  WriteAll(kStandardError, message);
}

}  // namespace razodaruvi::tool
