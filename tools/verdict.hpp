// SPDX-License-Identifier: Apache-2.0
// Whether a text is sound for the loaded library: it is exactly when sealing
// what it opens to gives back the same text.
#ifndef RAZODARUVI_TOOLS_VERDICT_HPP_
#define RAZODARUVI_TOOLS_VERDICT_HPP_

#include <array>
#include <string>
#include <string_view>

#include "library.hpp"
#include "razodaruvi.hpp"

namespace razodaruvi::tool {

// What a text is to the loaded library, as razodaruvi::judge tells it.
using Soundness = razodaruvi::verdict;

struct Verdict {
  Soundness kind = Soundness::foreign;
  bool leadingPlus = false;  // for extras
  bool trailing = false;     // for extras
  // For sound and extras: the password holds a LF or ends in CR, so no
  // output line can carry it.
  bool unprintable = false;
  std::size_t openedLength = 0;
};

using Opened = std::array<char, VUDOV_OPENED_BUFFER_SIZE>;

// Examines the zero-terminated |text| with |library|, as razodaruvi::judge in
// razodaruvi.hpp judges it: besides the round trip, a text that opens to bytes
// that are not text is taken for foreign (not_text), unless |anyBytes|.
//
// What the text opens to is left in |opened|, which the caller wipes.
Verdict Examine(const Library& library, std::string_view text, Opened& opened,
                bool anyBytes) noexcept;

// What is wrong with a text of this verdict, for a message ("ok" when sound);
// one that may be foreign names |library|'s seed fingerprint, for comparing
// with --version of the build that sealed it.
std::string Describe(const Verdict& verdict, const Library& library);

// SeedFingerprint gives eight hex digits that tell two seeds apart, taken from
// the text |library| seals a fixed string into (the man page gives the
// computation), or "unknown" when it seals nothing.
std::string SeedFingerprint(const Library& library);

}  // namespace razodaruvi::tool

#endif  // RAZODARUVI_TOOLS_VERDICT_HPP_
