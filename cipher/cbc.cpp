// SPDX-License-Identifier: Apache-2.0
// CBC chaining (NIST SP 800-38A) for the table path: the table:: CBC functions
// of aes_paths.hpp, over its block functions. The hardware paths keep their
// own CBC loops, which hold the round keys in registers for the whole call.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cipher/aes.hpp"
#include "cipher/aes_paths.hpp"

namespace razodaruvi::table {

namespace {

// Block |b| of |bytes|.
template <typename Byte>
std::span<Byte, kAesBlockSize> BlockAt(Byte* bytes, std::size_t b) noexcept {
  return std::span<Byte, kAesBlockSize>{bytes + kAesBlockSize * b, kAesBlockSize};
}

}  // namespace

void CbcEncrypt(const CipherContext& context, std::span<std::uint8_t, 16> iv,
                const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) noexcept {
  for (std::size_t b = 0; b < blocks; ++b) {
    const auto dst = BlockAt(out, b);
    const auto src = BlockAt(in, b);
    for (std::size_t i = 0; i < kAesBlockSize; ++i) {
      dst[i] = static_cast<std::uint8_t>(src[i] ^ iv[i]);
    }
    EncryptBlock(context, dst, dst);
    std::copy(dst.begin(), dst.end(), iv.begin());
  }
}

void CbcDecrypt(const CipherContext& context, std::span<std::uint8_t, 16> iv,
                const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) noexcept {
  for (std::size_t b = 0; b < blocks; ++b) {
    std::array<std::uint8_t, kAesBlockSize> saved{};  // the block of |in| may be that of |out|
    std::ranges::copy(BlockAt(in, b), saved.begin());
    const auto dst = BlockAt(out, b);
    DecryptBlock(context, saved, dst);
    for (std::size_t i = 0; i < kAesBlockSize; ++i) {
      dst[i] = static_cast<std::uint8_t>(dst[i] ^ iv[i]);
    }
    std::copy(saved.begin(), saved.end(), iv.begin());
  }
}

void SetKeyCbcEncrypt(CipherContext& context, const std::uint8_t* key, KeyBits bits,
                      std::span<std::uint8_t, 16> iv, const std::uint8_t* in, std::uint8_t* out,
                      std::size_t blocks) noexcept {
  SetKey(context, key, bits);
  CbcEncrypt(context, iv, in, out, blocks);
}

}  // namespace razodaruvi::table
