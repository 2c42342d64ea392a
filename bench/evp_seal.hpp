// The sealed-text format written on OpenSSL 3 EVP the way a host usually
// would, with a cipher context per call: the benchmarks' point of comparison.
#ifndef RAZODARUVI_BENCH_EVP_SEAL_HPP_
#define RAZODARUVI_BENCH_EVP_SEAL_HPP_

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace razodaruvi::bench {

// Zero-padded AES-128-CBC with |key| as key and initial vector, Base64 after
// the tag; |out| needs 51 bytes.
inline bool EvpSeal(std::span<const std::uint8_t, 16> key, const char* password, char* out) {
  const std::size_t length = strnlen(password, 19);
  std::array<unsigned char, 32> plain{};
  std::array<unsigned char, 48> cipher{};
  std::memcpy(plain.data(), password, length);
  const int padded = length > 16 ? 32 : 16;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  int tail = 0;
  const bool ok =
      ctx != nullptr &&
      EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), key.data()) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
      EVP_EncryptUpdate(ctx, cipher.data(), &n, plain.data(), padded) == 1 &&
      EVP_EncryptFinal_ex(ctx, cipher.data() + n, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (ok) {
    std::memcpy(out, "!@#$%^", 6);
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out + 6), cipher.data(), n + tail);
  }
  return ok;
}

// The inverse. |out| receives the decrypted blocks and a terminator: 33 bytes
// for any sealed text.
inline bool EvpOpen(std::span<const std::uint8_t, 16> key, const char* sealed, char* out) {
  if (std::strncmp(sealed, "!@#$%^", 6) != 0) {
    return false;
  }
  const char* body = sealed + 6;
  const auto bodyLength = static_cast<int>(strnlen(body, 200));
  std::array<unsigned char, 160> cipher{};
  std::array<unsigned char, 176> plain{};
  int decoded =
      EVP_DecodeBlock(cipher.data(), reinterpret_cast<const unsigned char*>(body), bodyLength);
  if (decoded < 0) {
    return false;
  }
  decoded -= decoded % 16;  // EVP_DecodeBlock counts the '=' pads as bytes
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  int tail = 0;
  const bool ok =
      ctx != nullptr &&
      EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), key.data()) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
      EVP_DecryptUpdate(ctx, plain.data(), &n, cipher.data(), decoded) == 1 &&
      EVP_DecryptFinal_ex(ctx, plain.data() + n, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (ok) {
    std::memcpy(out, plain.data(), static_cast<std::size_t>(n + tail));
    out[n + tail] = '\0';
  }
  return ok;
}

}  // namespace razodaruvi::bench

#endif  // RAZODARUVI_BENCH_EVP_SEAL_HPP_
