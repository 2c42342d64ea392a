// SPDX-License-Identifier: Apache-2.0
// The tool's file versions and secret buffers, below the command line: what a
// version tells apart, and contents kept whole as a buffer grows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <string>

#include "tools/files.hpp"
#include "tools/io.hpp"

namespace {

using razodaruvi::tool::FileVersion;
using razodaruvi::tool::SecretBuffer;
using razodaruvi::tool::VersionOf;

struct stat SomeStatus() {
  struct stat status {};
  status.st_dev = 2049;
  status.st_ino = 1234567;
  status.st_size = 640;
  status.st_nlink = 1;
  status.st_mode = S_IFREG | 0640;
  status.st_uid = 1000;
  status.st_gid = 1000;
  status.st_mtim = {1700000000, 123456789};
  status.st_ctim = {1700000001, 987654321};
  status.st_atim = {1700000002, 555};
  return status;
}

TEST(FileVersion, EveryChangeThatMattersMakesAnotherVersion) {
  using Change = void (*)(struct stat&);
  const std::array<std::pair<const char*, Change>, 12> changes = {{
      {"another file system", [](struct stat& s) { ++s.st_dev; }},
      {"another file", [](struct stat& s) { ++s.st_ino; }},
      {"another size", [](struct stat& s) { ++s.st_size; }},
      {"a new link", [](struct stat& s) { ++s.st_nlink; }},
      {"a chmod", [](struct stat& s) { s.st_mode = S_IFREG | 0600; }},
      {"another type", [](struct stat& s) { s.st_mode = S_IFIFO | 0640; }},
      {"a chown", [](struct stat& s) { ++s.st_uid; }},
      {"a chgrp", [](struct stat& s) { ++s.st_gid; }},
      {"a write in another second", [](struct stat& s) { ++s.st_mtim.tv_sec; }},
      {"a write in the same second", [](struct stat& s) { ++s.st_mtim.tv_nsec; }},
      {"a change of status in another second", [](struct stat& s) { ++s.st_ctim.tv_sec; }},
      {"a change of status in the same second", [](struct stat& s) { ++s.st_ctim.tv_nsec; }},
  }};
  const struct stat before = SomeStatus();
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    struct stat after = before;
    change(after);
    EXPECT_NE(VersionOf(after), VersionOf(before));
  }
}

TEST(FileVersion, ReadingTheFileChangesNothing) {
  // Reading it moves the access time, between the read and the check.
  const struct stat before = SomeStatus();
  struct stat after = before;
  after.st_atim = {1800000000, 1};
  EXPECT_EQ(VersionOf(after), VersionOf(before));
}

TEST(SecretBuffer, KeepsItsContentsAcrossGrowth) {
  SecretBuffer buffer;
  EXPECT_EQ(buffer.View(), "");
  std::string expected;
  // Pieces of every length up to a few pages, by Append and by Room.
  for (std::size_t n = 1; expected.size() < 300000; n = n * 3 + 1) {
    const std::string piece(n % 20000, static_cast<char>('a' + n % 26));
    if (n % 2 == 0) {
      buffer.Append(piece);
    } else {
      const auto room = buffer.Room(piece.size());
      ASSERT_GE(room.size(), piece.size());
      std::memcpy(room.data(), piece.data(), piece.size());
      buffer.Extend(piece.size());
    }
    expected += piece;
    ASSERT_EQ(buffer.View(), expected);
  }
}

}  // namespace
