// SPDX-License-Identifier: Apache-2.0
// The codec's internal steps, where the exported results cannot show them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "codec/codec.hpp"

namespace razodaruvi {
namespace {

TEST(CodecMakeKey, MapsEachSeedCharacterAndKeepsTheTerminator) {
  // Up to 0x40 gains 0x40, above it loses 0x20: both ends of both ranges.
  constexpr std::string_view seed = "!\"09?@AZaz{}~[`_";
  constexpr std::array<std::uint8_t, 17> expected = {0x61, 0x62, 0x70, 0x79, 0x7F, 0x80,
                                                     0x21, 0x3A, 0x41, 0x5A, 0x5B, 0x5D,
                                                     0x5E, 0x3B, 0x40, 0x3F, 0x00};
  std::array<std::uint8_t, 17> copy{};
  std::copy(seed.begin(), seed.end(), copy.begin());
  std::array<std::uint8_t, 17> key;
  key.fill(0xEE);
  PWD_MakeKey(copy, key);
  EXPECT_EQ(key, expected);
  EXPECT_EQ(copy, expected) << "the seed copy is rewritten in place";
}

TEST(CodecMakeKey, AZeroEndsTheSeedWhereverItIs) {
  // Places before the first zero are mapped; it and every place after it keep
  // their bytes, a later zero included.
  for (std::size_t zero = 0; zero < 16; ++zero) {
    SCOPED_TRACE(zero);
    std::array<std::uint8_t, 17> copy{};
    copy.fill('A');
    copy[zero] = 0;
    copy[(zero + 5) % 16] = 0;
    std::array<std::uint8_t, 17> expected = copy;
    const std::size_t end = std::min(zero, (zero + 5) % 16);
    std::fill_n(expected.begin(), end, std::uint8_t{'A' - 0x20});
    expected[16] = 0;
    std::array<std::uint8_t, 17> key{};
    PWD_MakeKey(copy, key);
    EXPECT_EQ(key, expected);
  }
}

TEST(CodecCrypt, OpeningWritesWholeBlocksAndATerminator) {
  struct Case {
    const char* body;
    std::size_t written;
  };
  // 1 and 16 decoded bytes make one block, 17 make two; a malformed or
  // carriage-return body writes nothing but the terminator.
  for (const Case c :
       {Case{"Zg==", 16}, Case{"AAAAAAAAAAAAAAAAAAAAAA==", 16},
        Case{"AAAAAAAAAAAAAAAAAAAAAAAA", 32}, Case{"Zm9", 0}, Case{"", 0}, Case{"\r", 0}}) {
    SCOPED_TRACE(c.body);
    std::array<char, PWD_WORK_SIZE> out;
    out.fill('\x7E');
    EXPECT_EQ(PWD_Crypt(c.body, out, PWD_DIR_OPEN), PWD_OK);
    EXPECT_EQ(out[c.written], '\0');
    EXPECT_TRUE(std::all_of(out.begin() + std::ptrdiff_t(c.written) + 1, out.end(),
                            [](char ch) { return ch == '\x7E'; }));
  }
}

TEST(CodecCrypt, AnyDirectionOtherThanOpenSeals) {
  std::array<char, PWD_WORK_SIZE> sealed{};
  ASSERT_EQ(PWD_Transform("secret", sealed, PWD_DIR_SEAL), PWD_OK);
  for (const std::int32_t direction : {1, 2, -2, INT32_MIN, INT32_MAX}) {
    std::array<char, PWD_WORK_SIZE> out{};
    EXPECT_EQ(PWD_Transform("secret", out, direction), PWD_OK);
    EXPECT_EQ(out, sealed) << direction;
  }
  std::array<char, PWD_WORK_SIZE> opened{};
  EXPECT_EQ(PWD_Transform(sealed.data(), opened, PWD_DIR_OPEN), PWD_OK);
  EXPECT_STREQ(opened.data(), "secret");
}

}  // namespace
}  // namespace razodaruvi
