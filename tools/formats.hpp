// SPDX-License-Identifier: Apache-2.0
// The configuration formats the tool tells apart, by the name of the file it
// opened, and what each does with a marker: the formats that a well-kept
// parser reads (YAML, JSON, TOML) are judged by that parser, the others line
// by line.
#ifndef RAZODARUVI_TOOLS_FORMATS_HPP_
#define RAZODARUVI_TOOLS_FORMATS_HPP_

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io.hpp"
#include "razodaruvi.h"
#include "scan.hpp"

namespace razodaruvi::tool {

enum class Format {
  kText,        // any other name: markers replaced as they stand
  kConf,        // .conf: key = value or key: value lines, or a keyword and its words
  kIni,         // .ini, .cfg
  kEnv,         // .env, NAME.env, .env.NAME
  kProperties,  // .properties
  kYaml,        // .yml, .yaml
  kJson,        // .json
  kToml,        // .toml
};

// FormatOfName gives the format of a file by its name (the last part of a
// path, in any case).
Format FormatOfName(std::string_view name);

// OpenedName gives the name of the file that opening |file| reaches: on
// POSIX systems the target of its symbolic links, on Windows the name without
// the trailing dots and spaces that Windows strips. "-" (standard input)
// stays as it is.
std::string OpenedName(const std::string& file);

using Sealed = std::array<char, VUDOV_SEALED_BUFFER_SIZE>;

// A marker of a file that is being rewritten, and whether it stays as it is.
struct Site {
  Marker marker;               // begin and end are offsets in the file
  std::size_t line = 0;        // numbered by LF, from 1
  std::size_t characters = 0;  // UTF-8 characters before it, after a leading byte-order mark
  // Why it stays as it is: one of the messages below, or one that the caller
  // keeps; empty while it may be sealed.
  std::string_view refusal;
  bool Refused() const { return !refusal.empty(); }
};

// Seals the passwords of sites that are not refused, which have been checked
// already.
class Sealer {
 public:
  virtual ~Sealer() = default;
  // The sealed text of |password|; it stays until the next call.
  virtual std::string_view Text(std::string_view password) = 0;
  std::string_view Text(std::string_view bytes, const Site& site) {
    return Text(site.marker.Password(bytes));
  }
};

// FindSites gives every marker of |bytes| in order, each with its line.
std::vector<Site> FindSites(std::string_view bytes);

// CountMarkers gives how many markers |bytes| holds: "SEAL(", closed or not.
std::size_t CountMarkers(std::string_view bytes);

// Refuse sets why |site| stays as it is, unless it is refused already;
// |why| must outlive the site.
inline void Refuse(Site& site, std::string_view why) {
  if (!site.Refused()) {
    site.refusal = why;
  }
}

// A growable buffer for contents that may hold passwords, wiped when it
// grows and when done. Its storage can be reserved: while it is not
// outgrown, appending moves nothing, so another thread may read what is
// already there.
class ResultBuffer {
 public:
  ResultBuffer() = default;
  ResultBuffer(const ResultBuffer&) = delete;
  ResultBuffer& operator=(const ResultBuffer&) = delete;
  ~ResultBuffer();

  void Reserve(std::size_t capacity);
  void Append(std::string_view more);
  std::size_t Size() const noexcept { return size_; }
  std::size_t Capacity() const noexcept { return capacity_; }
  std::string_view View() const noexcept { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// What rewriting one file came to: the new contents, or why the whole file
// is left as it is.
struct Outcome {
  ResultBuffer result;
  std::size_t sealedCount = 0;
  bool fileRefused = false;
  std::size_t refusedLine = 0;  // where the file is refused, for the message
  std::string refusal;
};

// AppendSealed appends |bytes| to |outcome|'s result with the marker of each
// site that is not refused in |sites| (in order) replaced by its sealed text,
// and counts them.
void AppendSealed(std::string_view bytes, const std::vector<Site>& sites, Sealer& sealer,
                  Outcome& outcome);

// RefuseAmbiguousPieces refuses every marker of a piece (see ForEachLineOf)
// that holds an ambiguous one: for the formats read line by line, where what
// a marker means is unclear, so is the line.
void RefuseAmbiguousPieces(std::string_view bytes, std::vector<Site>& sites);

// RewriteLines, RewriteYaml, RewriteJson and RewriteToml fill |outcome| from
// |bytes| and the sealed texts of |sites| that |sealer| gives; they refuse a site where the
// format would not read its sealed text as the text itself, and leave it as
// it is. The parsers' rewrites read back what they are about to write and
// refuse the file when it reads otherwise than the original with each
// marker's sealed text in its place.
void RewriteLines(Format format, std::string_view bytes, std::vector<Site>& sites, Sealer& sealer,
                  Outcome& outcome);
// RewriteYaml starts reading the original, then calls |prepare|, which finds
// |sites| and refuses what their lines show, and returns false when none may
// be sealed; then the file is left as it is.
void RewriteYaml(std::string_view bytes, std::vector<Site>& sites,
                 const std::function<bool()>& prepare, Sealer& sealer, Outcome& outcome);
void RewriteJson(std::string_view bytes, std::vector<Site>& sites, Sealer& sealer,
                 Outcome& outcome);
void RewriteToml(std::string_view bytes, std::vector<Site>& sites, Sealer& sealer,
                 Outcome& outcome);

// A sealed text found in a file, and how the file's format reads it: |misread|
// is empty when the format reads it as the text itself, or reads nothing
// there (a comment), and otherwise says what it reads.
struct TextSite {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t line = 0;
  std::size_t characters = 0;  // as for Site
  std::string misread;
};

// FindTexts gives every sealed text of |bytes| in order, each with its line.
std::vector<TextSite> FindTexts(std::string_view bytes);

// JudgeYaml, JudgeJson and JudgeToml set |misread| for each of |texts| from
// what the format's parser reads.
void JudgeYaml(std::string_view bytes, std::vector<TextSite>& texts);
void JudgeJson(std::string_view bytes, std::vector<TextSite>& texts);
void JudgeToml(std::string_view bytes, std::vector<TextSite>& texts);

// MatchValue judges the |sites| of one scalar (a string, a YAML scalar)
// against |value|, what the format reads from it: each marker must read as
// written, closed where it is closed, with the same password. Sites that do
// not are refused, with |readsOtherwise| unless an escape explains it; so is
// a marker that a ")" closing nothing follows within the value, and one that
// a Base64 character follows there. It sets |markers| to those of |value|,
// one for each site when they match.
void MatchValue(std::string_view bytes, std::string_view value, std::span<Site> sites,
                std::string_view readsOtherwise, std::vector<Marker>& markers);

// SealedValue sets |sealed| to |value| with the marker of each site that is
// not refused replaced by its sealed text, |texts| in the sites' order;
// |markers| are MatchValue's.
void SealedValue(std::string_view value, const std::vector<Marker>& markers,
                 std::span<const Site> sites, std::span<const std::string_view> texts,
                 std::string& sealed);

// SealedTexts gives the sealed text of each of |sites| that is not refused,
// and an empty string for the others.
std::vector<std::string> SealedTexts(std::string_view bytes, std::span<const Site> sites,
                                     Sealer& sealer);

// LineOf gives the number of the line (by LF, from 1) that holds |offset|.
std::size_t LineOf(std::string_view bytes, std::size_t offset);

// Messages the formats share.
inline constexpr std::string_view kEscapedPassword =
    "the password in SEAL(...) holds a backslash or a doubled quote, which the file's format may "
    "read as an escape; seal the password with razodaruvi seal and put the sealed text in place "
    "of the marker";

}  // namespace razodaruvi::tool

#endif  // RAZODARUVI_TOOLS_FORMATS_HPP_
