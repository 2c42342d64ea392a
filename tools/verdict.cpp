// SPDX-License-Identifier: Apache-2.0
// Soundness of sealed texts; see verdict.hpp.
#include "verdict.hpp"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "razodaruvi.hpp"

namespace razodaruvi::tool {
Verdict Examine(const Library& library, std::string_view text, Opened& opened,
                bool anyBytes) noexcept {
  // The library is asked only what the judgement needs: nothing for a text
  // without a tag or a body, no seal for one it refuses or that opens empty.
  const judgement form = judge(text, std::nullopt, std::nullopt);
  Verdict result;
  if (form.kind == verdict::no_tag || form.kind == verdict::empty_body) {
    result.kind = form.kind;
    return result;
  }
  opened.fill('\0');
  std::optional<std::string_view> password;
  std::array<char, VUDOV_SEALED_BUFFER_SIZE> resealed{};
  std::optional<std::string_view> canonical;
  if (library.Open(text.data(), opened)) {
    password.emplace(opened.data());
    if (!password->empty() && library.Seal(opened.data(), resealed)) {
      canonical.emplace(resealed.data());
    }
  }
  const judgement judged = judge(text, password, canonical, anyBytes);
  result.kind = judged.kind;
  result.leadingPlus = judged.leading_plus;
  result.trailing = judged.trailing;
  if (password) {
    result.openedLength = password->size();
    result.unprintable =
        (judged.kind == verdict::sound || judged.kind == verdict::extras) &&
        (password->find('\n') != std::string_view::npos || password->ends_with('\r'));
  }
  return result;
}

std::string Describe(const Verdict& verdict, const Library& library) {
  switch (verdict.kind) {
    case Soundness::sound:
      return "ok";
    case Soundness::extras: {
      // Examine gives extras only with one of them or both.
      std::string extras = "opens only thanks to the tolerated extras: ";
      extras += verdict.leadingPlus ? "a leading \"+ \"" : "";
      extras += verdict.leadingPlus && verdict.trailing ? " and " : "";
      extras += verdict.trailing ? "trailing characters after the body" : "";
      return extras;
    }
    case Soundness::foreign:
      return "not sealed with this library's seed (seed fingerprint " + SeedFingerprint(library) +
             "), or damaged";
    case Soundness::not_text:
      return "opens to bytes that are not UTF-8 text, so not sealed with this library's seed "
             "(seed fingerprint " +
             SeedFingerprint(library) +
             "), or damaged, unless its password is not text (--any-bytes opens that)";
    case Soundness::no_tag:
      return "not a sealed text: it does not begin with \"" VUDOV_TAG "\"";
    case Soundness::empty_body:
      return "nothing after the tag \"" VUDOV_TAG "\" to open";
    case Soundness::body_too_long:
      return "the body is longer than any sealed text (it would open to more than " +
             std::to_string(VUDOV_OPENED_MAX) + " bytes)";
  }
  return "cannot be examined";
}

std::string SeedFingerprint(const Library& library) {
  // A fixed password of the longest length, so that both cipher blocks show.
  constexpr std::string_view kProbe = "razodaruvi seed id";
  static_assert(kProbe.size() == VUDOV_PASSWORD_MAX);
  std::array<char, VUDOV_SEALED_BUFFER_SIZE> sealed{};
  // The temporary string supplies the terminating zero and lives until Seal has returned.
  if (!library.Seal(std::string{kProbe}.c_str(), sealed)) {
    return "unknown";
  }
  // 64-bit FNV-1a: the sealed text already hides the seed; the hash only
  // shortens it.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : std::string_view{sealed.data()}) {
    // Without the cast, a negative char would be sign-extended and flip the upper bits of the
    // hash.
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  std::array<char, 9> hex{};
  // Keeps the high 32 bits, padded with zeros: a hash starting 0x00ab12cd gives "00ab12cd". The
  // ninth byte of |hex| holds the terminator.
  std::snprintf(hex.data(), hex.size(), "%08x", static_cast<unsigned>(hash >> 32));
  return hex.data();
}

}  // namespace razodaruvi::tool
