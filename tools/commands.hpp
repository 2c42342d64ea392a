// The tool's commands.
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
  bool inPlace = false;    // rewrite
  bool checkOnly = false;  // rewrite --check
  std::vector<std::string> files;
};

Status Seal(const Library& library, const Options& options);
Status Open(const Library& library, const Options& options);
Status Check(const Library& library, const Options& options);
Status Rewrite(const Library& library, const Options& options);
// rewrite --check needs no library.
Status RewriteCheck(const Options& options);

// Eight hex digits that tell two seeds apart; see the man page.
std::string SeedFingerprint(const Library& library);

}  // namespace razodaruvi::tool

#endif  // RAZODARUVI_TOOLS_COMMANDS_HPP_
