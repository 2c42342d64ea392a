// Soundness of sealed texts; see verdict.hpp.
#include "verdict.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace razodaruvi::tool {
namespace {

constexpr std::string_view kTag = VUDOV_TAG;
constexpr std::string_view kPlus = "+ ";
constexpr std::size_t kBlockSize = 16;

// Valid UTF-8 (no overlong forms, surrogates or code points past U+10FFFF)
// without control characters other than tab.
bool IsText(std::string_view bytes) noexcept {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      if ((lead < 0x20 && lead != '\t') || lead == 0x7F) {
        return false;
      }
      ++i;
      continue;
    }
    // The sequence length, the smallest code point it may carry, and the
    // lead byte's payload.
    std::size_t length = 4;
    unsigned min = 0x10000;
    unsigned codePoint = lead & 0x07U;
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      min = 0x80;
      codePoint = lead & 0x1FU;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      min = 0x800;
      codePoint = lead & 0x0FU;
    } else if ((lead & 0xF8) != 0xF0) {
      return false;
    }
    if (i + length > bytes.size()) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      codePoint = (codePoint << 6) | (next & 0x3FU);
    }
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF) ||
        (codePoint >= 0x80 && codePoint < 0xA0)) {
      return false;
    }
    i += length;
  }
  return true;
}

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
  if (password.size() == kBlockSize && !IsText(password)) {
    verdict.kind = Soundness::kNotText;
    return verdict;
  }
  verdict.unprintable = password.find('\n') != std::string_view::npos || password.ends_with('\r');
  return verdict;
}

std::string Describe(const Verdict& verdict) {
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
      return "not sealed with this library's seed, or damaged";
    case Soundness::kNotText:
      return "opens to 16 bytes that are not text, so most likely not sealed with this "
             "library's seed, or damaged";
    case Soundness::kNoTag:
      return "not a sealed text: it does not begin with \"" VUDOV_TAG "\"";
    case Soundness::kEmptyBody:
      return "nothing after the tag \"" VUDOV_TAG "\" to open";
    case Soundness::kBodyTooLong:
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
  if (!library.Seal(std::string{kProbe}.c_str(), sealed)) {
    return "unknown";
  }
  // 64-bit FNV-1a: the sealed text already hides the seed; the hash only
  // shortens it.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : std::string_view{sealed.data()}) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  std::array<char, 9> hex{};
  std::snprintf(hex.data(), hex.size(), "%08x", static_cast<unsigned>(hash >> 32));
  return hex.data();
}

}  // namespace razodaruvi::tool
