// The table cipher against OpenSSL's libcrypto on random keys, blocks and
// lengths, in place and out of place.
#include <gtest/gtest.h>

#include <random>

#include "cipher/aes.hpp"
#include "tests/openssl_reference.hpp"
#include "tests/test_util.hpp"

namespace razodaruvi {
namespace {

using test::BitsFor;
using test::Bytes;
using test::EvpCrypt;

// Feeds the same pseudo-random keys and data to the cipher and to EvpCrypt and requires identical
// bytes, for 16, 24 and 32-byte keys. Both tests draw their inputs through one generator; gtest
// builds a new fixture for each test, so each starts from the same seed, and adding or reordering
// draws changes all later inputs.
class CipherVsOpenSsl : public ::testing::Test {
 protected:
  Bytes Random(std::size_t n) {
    Bytes b(n);
    for (auto& x : b) {
      x = static_cast<std::uint8_t>(rng_());
    }
    return b;
  }
  std::mt19937 rng_{20261222};  // fixed, so a failure is reproducible
};

TEST_F(CipherVsOpenSsl, SingleBlocks) {
  for (int round = 0; round < 300; ++round) {
    for (const std::size_t keyBytes : {16U, 24U, 32U}) {
      const Bytes key = Random(keyBytes);
      const Bytes block = Random(16);
      CipherContext context;
      Cipher_SetKey(context, key, BitsFor(keyBytes));

      Bytes out(16);
      Cipher_EncryptBlock(context, std::span(block).first<16>(), std::span(out).first<16>());
      ASSERT_EQ(out, EvpCrypt(true, key, {}, block)) << test::ToHex(key);
      // Decrypts the original random block, not the ciphertext just made, so each direction is
      // checked against the reference by itself instead of by a round trip.
      Cipher_DecryptBlock(context, std::span(block).first<16>(), std::span(out).first<16>());
      ASSERT_EQ(out, EvpCrypt(false, key, {}, block)) << test::ToHex(key);
    }
  }
}

TEST_F(CipherVsOpenSsl, CbcOverRandomLengths) {
  for (int round = 0; round < 200; ++round) {
    for (const std::size_t keyBytes : {16U, 24U, 32U}) {
      const Bytes key = Random(keyBytes);
      const Bytes iv = Random(16);
      // One to twelve blocks. With 3, the length below falls between 33 and 48, while the buffers
      // and the comparison cover all 48 bytes.
      const std::size_t blocks = 1 + rng_() % 12;
      const Bytes in = Random(16 * blocks);
      // Any length that ends in the last block processes all of it.
      const auto length = static_cast<std::int32_t>(16 * (blocks - 1) + 1 + rng_() % 16);
      const bool inPlace = round % 2 == 1;
      CipherContext context;
      Cipher_SetKey(context, key, BitsFor(keyBytes));

      for (const bool encrypt : {true, false}) {
        SCOPED_TRACE(testing::Message()
                     << (encrypt ? "encrypt" : "decrypt") << " key " << test::ToHex(key)
                     << " length " << length << (inPlace ? " in place" : ""));
        // A fresh copy for each direction, since the call overwrites the chain and EvpCrypt still
        // needs the original iv.
        std::array<std::uint8_t, 16> chain{};
        std::copy(iv.begin(), iv.end(), chain.begin());
        // In place, out starts as a copy, so in stays intact for the reference and the chain
        // check.
        Bytes out = inPlace ? in : Bytes(in.size());
        const auto run = encrypt ? Cipher_CbcEncrypt : Cipher_CbcDecrypt;
        run(context, chain, inPlace ? out : in, out, length);
        const Bytes expected = EvpCrypt(encrypt, key, iv, in);
        ASSERT_EQ(out, expected);
        // The chain must end as the last ciphertext block, which is output when encrypting and
        // input when decrypting.
        const Bytes& lastCipher = encrypt ? expected : in;
        ASSERT_TRUE(std::equal(chain.begin(), chain.end(), lastCipher.end() - 16));
      }
    }
  }
}

}  // namespace
}  // namespace razodaruvi
