// CBC chaining over a block function; the contract is in cbc.hpp.
#include "cipher/cbc.hpp"

#include <algorithm>
#include <array>

namespace razodaruvi {

void Cbc_Encrypt(BlockFunction encrypt, const CipherContext& context,
                 std::span<std::uint8_t, 16> iv, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::size_t blocks) noexcept {
  for (std::size_t at = 0; at < blocks * kAesBlockSize; at += kAesBlockSize) {
    const auto src = in.subspan(at).first<kAesBlockSize>();
    const auto dst = out.subspan(at).first<kAesBlockSize>();
    for (std::size_t i = 0; i < kAesBlockSize; ++i) {
      dst[i] = static_cast<std::uint8_t>(src[i] ^ iv[i]);
    }
    encrypt(context, dst, dst);
    std::copy(dst.begin(), dst.end(), iv.begin());
  }
}

void Cbc_Decrypt(BlockFunction decrypt, const CipherContext& context,
                 std::span<std::uint8_t, 16> iv, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::size_t blocks) noexcept {
  for (std::size_t at = 0; at < blocks * kAesBlockSize; at += kAesBlockSize) {
    const auto src = in.subspan(at).first<kAesBlockSize>();
    const auto dst = out.subspan(at).first<kAesBlockSize>();
    std::array<std::uint8_t, kAesBlockSize> saved{};  // |src| may be |dst|
    std::copy(src.begin(), src.end(), saved.begin());
    decrypt(context, saved, dst);
    for (std::size_t i = 0; i < kAesBlockSize; ++i) {
      dst[i] = static_cast<std::uint8_t>(dst[i] ^ iv[i]);
    }
    std::copy(saved.begin(), saved.end(), iv.begin());
  }
}

}  // namespace razodaruvi
