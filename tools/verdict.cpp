// Soundness of sealed texts; see verdict.hpp.
#include "verdict.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "razodaruvi.hpp"

namespace razodaruvi::tool {
namespace {

constexpr std::string_view kTag = VUDOV_TAG;
constexpr std::string_view kPlus = "+ ";

}  // namespace

// Works by round trip: open |text|, seal the result again and compare. The checks on the tag and
// the empty body return before |opened| is touched, so its earlier contents stay there in those
// cases.
Verdict Examine(const Library& library, std::string_view text, Opened& opened,
                bool anyBytes) noexcept {
  Verdict verdict;
  if (!text.starts_with(kTag)) {
    verdict.kind = Soundness::kNoTag;
    return verdict;
  }
  std::string_view rest = text.substr(kTag.size());
  const bool plus = rest.starts_with(kPlus);
  if (plus) {
    // Just one "+ " is skipped, so the tag followed by "+ " alone counts as an empty body.
    rest.remove_prefix(kPlus.size());
  }
  if (rest.empty()) {
    verdict.kind = Soundness::kEmptyBody;
    return verdict;
  }
  opened.fill('\0');
  if (!library.Open(text.data(), opened)) {
    verdict.kind = Soundness::kBodyTooLong;
    return verdict;
  }
  // The password ends at the first zero byte, so whatever follows that byte in |opened| takes no
  // part in resealing.
  const std::string_view password{opened.data()};
  verdict.openedLength = password.size();

  std::array<char, VUDOV_SEALED_BUFFER_SIZE> resealed{};
  if (password.empty() || !library.Seal(opened.data(), resealed)) {
    verdict.kind = Soundness::kForeign;
    return verdict;
  }
  const std::string_view canonical{resealed.data()};
  const std::string_view body = canonical.substr(kTag.size());
  if (canonical == text) {
    // With tag T and resealed body B, "TB" is sound, "T+ B" has a leading plus and "TBxx" has
    // trailing characters. If B does not come first after the tag and optional plus, the text is
    // foreign.
    verdict.kind = Soundness::kSound;
  } else if (rest.starts_with(body)) {
    verdict.kind = Soundness::kExtras;
    verdict.leadingPlus = plus;
    verdict.trailing = rest.size() > body.size();
  } else {
    verdict.kind = Soundness::kForeign;
    return verdict;
  }
  // This can override kSound as well as kExtras, so it has to follow the comparison.
  if (!anyBytes && !is_text(password)) {
    verdict.kind = Soundness::kNotText;
    return verdict;
  }
  // A LF anywhere would split the output line, but a CR matters only at the end, where it would
  // join the line's own LF as a CRLF.
  verdict.unprintable = password.find('\n') != std::string_view::npos || password.ends_with('\r');
  return verdict;
}

std::string Describe(const Verdict& verdict, const Library& library) {
  switch (verdict.kind) {
    case Soundness::kSound:
      return "ok";
    case Soundness::kExtras: {
      // Examine gives kExtras only with one of them or both.
      std::string extras = "opens only thanks to the tolerated extras: ";
      extras += verdict.leadingPlus ? "a leading \"+ \"" : "";
      extras += verdict.leadingPlus && verdict.trailing ? " and " : "";
      extras += verdict.trailing ? "trailing characters after the body" : "";
      return extras;
    }
    case Soundness::kForeign:
      return "not sealed with this library's seed (seed fingerprint " + SeedFingerprint(library) +
             "), or damaged";
    case Soundness::kNotText:
      return "opens to bytes that are not UTF-8 text, so not sealed with this library's seed "
             "(seed fingerprint " +
             SeedFingerprint(library) +
             "), or damaged, unless its password is not text (--any-bytes opens that)";
    case Soundness::kNoTag:
      return "not a sealed text: it does not begin with \"" VUDOV_TAG "\"";
    case Soundness::kEmptyBody:
      return "nothing after the tag \"" VUDOV_TAG "\" to open";
    case Soundness::kBodyTooLong:
      return "the body is longer than any sealed text (it would open to more than " +
             std::to_string(VUDOV_OPENED_MAX) + " bytes)";
  }
  // Reached only if the kind holds a value outside the enumerators; the switch has no default.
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
