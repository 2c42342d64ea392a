// SPDX-License-Identifier: Apache-2.0
// AES (FIPS-197) with 128-, 192- and 256-bit keys, and CBC chaining (NIST
// SP 800-38A) over whole 16-byte blocks.
//
// Two implementations give the same bytes. On an x86-64 processor with
// AES-NI, or an ARM64 one with the Cryptography Extensions, the functions run
// on those instructions, whose timing does not depend on the data. Elsewhere
// they run on 32-bit lookup tables, computed on the first table-path
// Cipher_SetKey in the process, exactly once even when several threads get
// there at the same moment, and only read afterwards. The choice is made once
// per process. A CipherContext belongs to one caller; the functions keep no
// other state and allocate nothing.
#ifndef RAZODARUVI_CIPHER_AES_HPP_
#define RAZODARUVI_CIPHER_AES_HPP_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "razodaruvi_wipe.hpp"

namespace razodaruvi {

inline constexpr std::size_t kAesBlockSize = 16;

enum class KeyBits : std::int32_t { k128 = 128, k192 = 192, k256 = 256 };

// The expanded key. Cipher_ScheduleWords(bits) words of each schedule are
// used.
struct CipherContext {
  std::array<std::uint32_t, 64> encKeys;  // round key 0 first, 4 words each
  std::array<std::uint32_t, 64> decKeys;  // in the order the inverse cipher uses them
  std::int32_t rounds;                    // 10, 12 or 14
};

// Cipher_Rounds is the number of rounds AES runs with a key of |bits|.
constexpr std::int32_t Cipher_Rounds(KeyBits bits) noexcept {
  return bits == KeyBits::k256 ? 14 : bits == KeyBits::k192 ? 12 : 10;
}

// Cipher_ScheduleWords is the number of words of each schedule a key of
// |bits| fills: four for each of its rounds and four more.
constexpr std::size_t Cipher_ScheduleWords(KeyBits bits) noexcept {
  return 4 * (static_cast<std::size_t>(Cipher_Rounds(bits)) + 1);
}

// Cipher_SetKey expands |key|, which must hold at least bits / 8 bytes, into
// |context| for both directions. On the table path, the first call in the
// process builds the cipher tables.
void Cipher_SetKey(CipherContext& context, std::span<const std::uint8_t> key,
                   KeyBits bits) noexcept;

// Cipher_EncryptBlock encrypts one block. |in| and |out| may be the same
// buffer.
void Cipher_EncryptBlock(const CipherContext& context, std::span<const std::uint8_t, 16> in,
                         std::span<std::uint8_t, 16> out) noexcept;

// Cipher_DecryptBlock decrypts one block. |in| and |out| may be the same
// buffer.
void Cipher_DecryptBlock(const CipherContext& context, std::span<const std::uint8_t, 16> in,
                         std::span<std::uint8_t, 16> out) noexcept;

// Cipher_PaddedLength is the number of bytes the CBC functions read and write
// for |length|: 16 * ceil(length / 16), or 0 when |length| is 0 or negative.
constexpr std::size_t Cipher_PaddedLength(std::int32_t length) noexcept {
  return length <= 0 ? 0
                     : (static_cast<std::size_t>(length - 1) / kAesBlockSize + 1) * kAesBlockSize;
}

// Cipher_CbcEncrypt encrypts Cipher_PaddedLength(length) bytes of |in| into
// |out| in CBC mode, chaining through |iv|. Whole blocks are always read: the
// tail of the last block is whatever |in| holds there. |in| and |out| must each
// span at least that many bytes, and may be the same buffer. On return |iv|
// holds the last ciphertext block, so consecutive calls continue one chain.
// With |length| 0 or negative nothing is read or written.
void Cipher_CbcEncrypt(const CipherContext& context, std::span<std::uint8_t, 16> iv,
                       std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                       std::int32_t length) noexcept;

// Cipher_SetKeyCbcEncrypt is Cipher_SetKey(context, key, bits) followed by
// Cipher_CbcEncrypt(context, iv, in, out, length), with the same results in
// |context|, |iv| and |out|. |iv| may be the key's own bytes. With AES-NI and
// a 128-bit key it is one step, in which the encryption starts while the key
// is still being expanded.
void Cipher_SetKeyCbcEncrypt(CipherContext& context, std::span<const std::uint8_t> key,
                             KeyBits bits, std::span<std::uint8_t, 16> iv,
                             std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                             std::int32_t length) noexcept;

// Cipher_CbcDecrypt is the inverse of Cipher_CbcEncrypt, with the same sizes,
// aliasing rule and |iv| behaviour.
void Cipher_CbcDecrypt(const CipherContext& context, std::span<std::uint8_t, 16> iv,
                       std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                       std::int32_t length) noexcept;

// Cipher_Wipe zeroes the round keys that a key of |bits| wrote into
// |context|, both schedules. With |bits| a constant, each clear has a size
// known when compiling, which detail::wipe writes as a row of plain stores.
[[gnu::always_inline]] inline void Cipher_Wipe(CipherContext& context, KeyBits bits) noexcept {
  const std::size_t bytes = Cipher_ScheduleWords(bits) * sizeof(std::uint32_t);
  detail::wipe(context.encKeys.data(), bytes);
  detail::wipe(context.decKeys.data(), bytes);
}

}  // namespace razodaruvi

#endif  // RAZODARUVI_CIPHER_AES_HPP_
