// Soundness of sealed texts; see verdict.hpp.
#include "verdict.hpp"

#include <algorithm>

namespace razodaruvi::tool {
namespace {

constexpr std::string_view kTag = "!@#$%^";
constexpr std::string_view kPlus = "+ ";

}  // namespace

Verdict Examine(const Library& library, std::string_view text, Opened& opened) noexcept {
  Verdict verdict;
  if (!text.starts_with(kTag)) {
    verdict.kind = Soundness::kNoTag;
    return verdict;
  }
  std::string_view rest = text.substr(kTag.size());
  const bool plus = rest.starts_with(kPlus);
  if (plus) {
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
    verdict.kind = Soundness::kSound;
  } else if (rest.starts_with(body)) {
    verdict.kind = Soundness::kExtras;
    verdict.leadingPlus = plus;
    verdict.trailing = rest.size() > body.size();
  } else {
    verdict.kind = Soundness::kForeign;
    return verdict;
  }
  verdict.unprintable = password.find('\n') != std::string_view::npos || password.ends_with('\r');
  return verdict;
}

std::string_view Describe(const Verdict& verdict) noexcept {
  switch (verdict.kind) {
    case Soundness::kSound:
      return "ok";
    case Soundness::kExtras:
      if (verdict.leadingPlus && verdict.trailing) {
        return "opens only thanks to the tolerated extras: a leading \"+ \" and trailing "
               "characters after the body";
      }
      return verdict.leadingPlus
                 ? "opens only thanks to the tolerated extras: a leading \"+ \""
                 : "opens only thanks to the tolerated extras: trailing characters after the body";
    case Soundness::kForeign:
      return "not sealed with this library's seed, or damaged";
    case Soundness::kNoTag:
      return "not a sealed text: it does not begin with \"!@#$%^\"";
    case Soundness::kEmptyBody:
      return "nothing after the tag \"!@#$%^\" to open";
    case Soundness::kBodyTooLong:
      return "the body is longer than any sealed text (it would open to more than 128 bytes)";
  }
  return "cannot be examined";
}

}  // namespace razodaruvi::tool
