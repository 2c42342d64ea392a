// SPDX-License-Identifier: Apache-2.0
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

// One direction of EVP's cipher calls.
struct EvpDirection {
  decltype(&EVP_EncryptInit_ex) init;
  decltype(&EVP_EncryptUpdate) update;
  decltype(&EVP_EncryptFinal_ex) finish;
};
inline constexpr EvpDirection kEvpEncrypt{EVP_EncryptInit_ex, EVP_EncryptUpdate,
                                          EVP_EncryptFinal_ex};
inline constexpr EvpDirection kEvpDecrypt{EVP_DecryptInit_ex, EVP_DecryptUpdate,
                                          EVP_DecryptFinal_ex};

// AES-128-CBC without padding over |length| bytes of |in| into |out|, with
// |key| as key and initial vector, through a cipher context of its own: the
// count of bytes written, or -1.
template <const EvpDirection& direction>
inline int EvpCbc(std::span<const std::uint8_t, 16> key, const unsigned char* in, int length,
                  unsigned char* out) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  int tail = 0;
  const bool ok = ctx != nullptr &&
                  direction.init(ctx, EVP_aes_128_cbc(), nullptr, key.data(), key.data()) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                  direction.update(ctx, out, &n, in, length) == 1 &&
                  direction.finish(ctx, out + n, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok ? n + tail : -1;
}

// Zero-padded AES-128-CBC with |key| as key and initial vector, Base64 after
// the tag; |out| needs 51 bytes.
inline bool EvpSeal(std::span<const std::uint8_t, 16> key, const char* password, char* out) {
  const std::size_t length = strnlen(password, 19);
  std::array<unsigned char, 32> plain{};
  std::array<unsigned char, 48> cipher{};
  std::memcpy(plain.data(), password, length);
  const int padded = length > 16 ? 32 : 16;
  const int written = EvpCbc<kEvpEncrypt>(key, plain.data(), padded, cipher.data());
  if (written < 0) {
    return false;
  }
  std::memcpy(out, "!@#$%^", 6);
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out + 6), cipher.data(), written);
  return true;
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
  const int written = EvpCbc<kEvpDecrypt>(key, cipher.data(), decoded, plain.data());
  if (written < 0) {
    return false;
  }
  std::memcpy(out, plain.data(), static_cast<std::size_t>(written));
  out[written] = '\0';
  return true;
}

}  // namespace razodaruvi::bench

#endif  // RAZODARUVI_BENCH_EVP_SEAL_HPP_
