// SPDX-License-Identifier: Apache-2.0
// The tool's commands, each run with the options of its command line; the man
// page describes what they do.
#ifndef RAZODARUVI_TOOLS_COMMANDS_HPP_
#define RAZODARUVI_TOOLS_COMMANDS_HPP_

#include <string>
#include <vector>

#include "library.hpp"
#include "status.hpp"

namespace razodaruvi::tool {

struct Options {
  std::string library;  // empty: the one beside the tool
  bool keepGoing = false;
  bool anyBytes = false;   // seal and open bytes that are not text
  bool inPlace = false;    // rewrite
  bool checkOnly = false;  // rewrite --check, reseal --check
  std::string from;        // reseal: the library that sealed the texts
  std::vector<std::string> files;
};

Status Seal(const Library& library, const Options& options);
Status Open(const Library& library, const Options& options);
Status Check(const Library& library, const Options& options);
Status Rewrite(const Library& library, const Options& options);
// RewriteCheck is rewrite --check, which needs no library.
Status RewriteCheck(const Options& options);
// Reseal opens each sealed text with the library |options.from| and seals the
// password with |library|.
Status Reseal(const Library& library, const Options& options);

}  // namespace razodaruvi::tool

#endif  // RAZODARUVI_TOOLS_COMMANDS_HPP_
