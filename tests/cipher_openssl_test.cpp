// The table cipher against OpenSSL's libcrypto on random keys, blocks and
// lengths, in place and out of place.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <random>

#include "cipher/aes.hpp"
#include "tests/test_util.hpp"

namespace razodaruvi {
namespace {

using test::Bytes;

const EVP_CIPHER* OpenSslCipher(std::size_t keyBytes, bool cbc) {
  switch (keyBytes) {
    case 16:
      return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24:
      return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    default:
      return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
  }
}

// Whole blocks, no padding.
Bytes OpenSsl(bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in) {
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
  Bytes out(in.size() + 16);
  int n = 0;
  int tail = 0;
  const bool ok =
      ctx &&
      EVP_CipherInit_ex(ctx.get(), OpenSslCipher(key.size(), !iv.empty()), nullptr, key.data(),
                        iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
      EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
      EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) == 1;
  EXPECT_TRUE(ok);
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

KeyBits BitsOf(std::size_t keyBytes) {
  return keyBytes == 16 ? KeyBits::k128 : keyBytes == 24 ? KeyBits::k192 : KeyBits::k256;
}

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
      Cipher_SetKey(context, key, BitsOf(keyBytes));

      Bytes out(16);
      Cipher_EncryptBlock(context, std::span(block).first<16>(), std::span(out).first<16>());
      ASSERT_EQ(out, OpenSsl(true, key, {}, block)) << test::ToHex(key);
      Cipher_DecryptBlock(context, std::span(block).first<16>(), std::span(out).first<16>());
      ASSERT_EQ(out, OpenSsl(false, key, {}, block)) << test::ToHex(key);
    }
  }
}

TEST_F(CipherVsOpenSsl, CbcOverRandomLengths) {
  for (int round = 0; round < 200; ++round) {
    for (const std::size_t keyBytes : {16U, 24U, 32U}) {
      const Bytes key = Random(keyBytes);
      const Bytes iv = Random(16);
      const std::size_t blocks = 1 + rng_() % 12;
      const Bytes in = Random(16 * blocks);
      // Any length that ends in the last block processes all of it.
      const auto length = static_cast<std::int32_t>(16 * (blocks - 1) + 1 + rng_() % 16);
      const bool inPlace = round % 2 == 1;
      CipherContext context;
      Cipher_SetKey(context, key, BitsOf(keyBytes));

      for (const bool encrypt : {true, false}) {
        SCOPED_TRACE(testing::Message()
                     << (encrypt ? "encrypt" : "decrypt") << " key " << test::ToHex(key)
                     << " length " << length << (inPlace ? " in place" : ""));
        std::array<std::uint8_t, 16> chain{};
        std::copy(iv.begin(), iv.end(), chain.begin());
        Bytes out = inPlace ? in : Bytes(in.size());
        const auto run = encrypt ? Cipher_CbcEncrypt : Cipher_CbcDecrypt;
        run(context, chain, inPlace ? out : in, out, length);
        const Bytes expected = OpenSsl(encrypt, key, iv, in);
        ASSERT_EQ(out, expected);
        const Bytes& lastCipher = encrypt ? expected : in;
        ASSERT_TRUE(std::equal(chain.begin(), chain.end(), lastCipher.end() - 16));
      }
    }
  }
}

}  // namespace
}  // namespace razodaruvi
