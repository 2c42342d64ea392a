// SPDX-License-Identifier: Apache-2.0
// The name of the file that opening a path reaches, on POSIX systems; see
// formats.hpp.
#include <cstdlib>
#include <memory>

#include "formats.hpp"

namespace razodaruvi::tool {

std::string OpenedName(const std::string& file) {
  if (file == "-") {
    return file;
  }
  const std::unique_ptr<char, decltype(&std::free)> resolved{realpath(file.c_str(), nullptr),
                                                             &std::free};
  return resolved ? std::string{resolved.get()} : file;
}

}  // namespace razodaruvi::tool
