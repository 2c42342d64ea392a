// On the hardware path the lookup tables are never built: no time goes into
// them and no secret-indexed table is ever read. A process of its own, so
// that no earlier test has built them.
#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "cipher/aes.hpp"
#include "cipher/aes_internal.hpp"
#include "codec/codec.hpp"

namespace razodaruvi {
namespace {

// Through the codec's pipeline, which a static link can reach on every
// platform (the exports are DLL imports on Windows).
std::string SealAndOpen(const char* password) {
  std::array<char, PWD_WORK_SIZE> sealed{};
  std::array<char, PWD_WORK_SIZE> opened{};
  EXPECT_EQ(PWD_Transform(password, sealed, PWD_DIR_SEAL), PWD_OK);
  EXPECT_EQ(PWD_Transform(sealed.data(), opened, PWD_DIR_OPEN), PWD_OK);
  EXPECT_STREQ(opened.data(), password);
  return sealed.data();
}

TEST(CipherTablesTest, HardwarePathNeverBuildsThem) {
  if (!Cipher_HardwareAvailable()) {
    GTEST_SKIP() << "this processor has no AES instructions the library can use";
  }
  ASSERT_FALSE(Cipher_TablesBuilt()) << "something built the tables before the first call";
  // The processor's choice, without forcing anything.
  ASSERT_EQ(Cipher_ActiveImplementation(), CipherImplementation::kHardware);
  const std::string byHardware = SealAndOpen("0123456789abcdefgh");
  SealAndOpen("x");
  CipherContext context;
  const std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 16> block{};
  for (const KeyBits bits : {KeyBits::k128, KeyBits::k192, KeyBits::k256}) {
    Cipher_SetKey(context, key, bits);
    Cipher_EncryptBlock(context, block, block);
    Cipher_DecryptBlock(context, block, block);
  }
  EXPECT_EQ(block, (std::array<std::uint8_t, 16>{})) << "decryption undoes encryption";
  EXPECT_FALSE(Cipher_TablesBuilt());

  ASSERT_TRUE(Cipher_ForceImplementation(CipherImplementation::kTable));
  EXPECT_EQ(SealAndOpen("0123456789abcdefgh"), byHardware);
  EXPECT_TRUE(Cipher_TablesBuilt());
  Cipher_ForceImplementation(CipherImplementation::kAutomatic);
}

}  // namespace
}  // namespace razodaruvi
