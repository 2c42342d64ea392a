// SPDX-License-Identifier: Apache-2.0
// OpenSSL's libcrypto as the independent reference for the cipher tests.
#ifndef RAZODARUVI_TESTS_OPENSSL_REFERENCE_HPP_
#define RAZODARUVI_TESTS_OPENSSL_REFERENCE_HPP_

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include "tests/test_util.hpp"

namespace razodaruvi::test {

// Any key length other than 24 or 32 bytes selects AES-128, which reads 16 key bytes.
inline const EVP_CIPHER* EvpCipher(std::size_t keyBytes, bool cbc) {
  switch (keyBytes) {
    case 24:
      return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32:
      return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default:
      return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
  }
}

// Raw CBC (or ECB when |iv| is empty) over whole blocks, no padding.
inline Bytes EvpCrypt(bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& data) {
  // The deleter frees the context on every way out.
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
  EXPECT_NE(ctx, nullptr);
  EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), EvpCipher(key.size(), !iv.empty()), nullptr, key.data(),
                              iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0),
            1);
  // With padding left on, 16 bytes would encrypt to 32; off, the final call fails unless the data
  // is whole blocks.
  EXPECT_EQ(EVP_CIPHER_CTX_set_padding(ctx.get(), 0), 1);
  // One spare block, since an update may in general write up to a block more than its input.
  Bytes out(data.size() + 16);
  int n = 0;
  int tail = 0;
  EXPECT_EQ(EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())),
            1);
  EXPECT_EQ(EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail), 1);
  // Trims the spare block: 32 bytes in give n = 32 and tail = 0, so 48 shrinks to 32.
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

}  // namespace razodaruvi::test

#endif  // RAZODARUVI_TESTS_OPENSSL_REFERENCE_HPP_
