// SPDX-License-Identifier: Apache-2.0
// The name of the file that opening a path reaches, on Windows; see
// formats.hpp.
#include "formats.hpp"

namespace razodaruvi::tool {

std::string OpenedName(const std::string& file) {
  if (file == "-") {
    return file;
  }
  // Windows opens "app.yml." and "app.yml " as "app.yml".
  std::string name = file;
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
    name.pop_back();
  }
  return name;
}

}  // namespace razodaruvi::tool
