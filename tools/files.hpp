// SPDX-License-Identifier: Apache-2.0
// Whole files by name: reading one, and replacing one in a single step. The
// platform's side of it lives in files_posix.cpp and files_win32.cpp.
#ifndef RAZODARUVI_TOOLS_FILES_HPP_
#define RAZODARUVI_TOOLS_FILES_HPP_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "io.hpp"

namespace razodaruvi::tool {

// ReadFile appends the contents of the file |name| ("-" for standard input) to
// |into|. It returns what went wrong, for a message, or nothing.
std::optional<std::string> ReadFile(const std::string& name, SecretBuffer& into);

// Which file a name led to, and in what state it was read: a replacement
// made from its contents is for that file in that state alone. Besides what
// it holds (size, last write), its status counts: a change of mode, owner or
// links would be lost with the old file, or leave another name behind.
struct FileVersion {
  std::uint64_t device = 0;  // Windows: the volume's serial number
  std::uint64_t inode = 0;   // Windows: the file index
  std::uint64_t size = 0;
  std::uint64_t links = 0;
  // POSIX: the mode, owner and group. Windows: the attributes.
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  // The last write and the last change of status, as seconds and
  // nanoseconds since the epoch on POSIX, as the whole 100 ns count in
  // |...Seconds| on Windows.
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;
  bool operator==(const FileVersion&) const = default;
};

#if !defined(_WIN32)
// The version of the file whose status is |status|.
FileVersion VersionOf(const struct stat& status) noexcept;
#endif

// ReadFileToReplace is ReadFile for a file that ReplaceFile will replace: it
// refuses, before opening it, anything but a regular file (after following
// symbolic links) and a file with more than one link, whose other names would
// keep the old contents. It opens the file once and sets |read| from what it
// opened.
std::optional<std::string> ReadFileToReplace(const std::string& name, SecretBuffer& into,
                                             FileVersion& read);

// ReplaceFile replaces the file |name| by |bytes| through a temporary file in
// the same directory, so that readers see the old file or the new one, never a
// part. The temporary file stays readable by its owner alone until it holds
// everything and is flushed; then the original's owner, group and full mode
// (set-ID and sticky bits included) carry over. A symbolic link is followed,
// not replaced. Just before the rename, both |name| and the file about to be
// replaced must still be the file of |read|, unchanged: a link pointed
// elsewhere, a save by someone else, a change of mode or owner or a new link
// meanwhile fails with kChangedMeanwhile. On failure, a file-size limit
// included, the temporary file is removed, the original is left as it was,
// and the result says what went wrong.
std::optional<std::string> ReplaceFile(const std::string& name, std::string_view bytes,
                                       const FileVersion& read);

// What the platforms' sides share. ReplaceProblem says why a file that is not
// |regular|, or has |links| names, is not replaced; or nothing.
inline std::optional<std::string> ReplaceProblem(bool regular, std::uintmax_t links) {
  if (!regular) {
    return std::string{"not a regular file; only regular files are rewritten in place"};
  }
  if (links > 1) {
    return "has " + std::to_string(links) +
           " links; rewriting it in place would split them, so it is left as it is";
  }
  return std::nullopt;
}

// The steps of ReplaceFile that can fail on every platform, for a message;
// each is followed by why.
inline constexpr std::string_view kCannotResolve = "cannot resolve the file: ";
inline constexpr std::string_view kCannotCreateTemporary =
    "cannot create a temporary file beside it: ";
inline constexpr std::string_view kCannotWriteTemporary = "cannot write the temporary file: ";
inline constexpr std::string_view kCannotFlushTemporary =
    "cannot flush the temporary file to disk: ";
inline constexpr std::string_view kChangedMeanwhile =
    "changed while it was being rewritten, so it is left as it is; run the command again";

}  // namespace razodaruvi::tool

#endif  // RAZODARUVI_TOOLS_FILES_HPP_
