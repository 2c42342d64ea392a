// CBC chaining (NIST SP 800-38A) over the block functions of a path that has
// no CBC loops of its own. Only the dispatch in aes_dispatch.cpp calls these,
// after it has checked the sizes.
#ifndef RAZODARUVI_CIPHER_CBC_HPP_
#define RAZODARUVI_CIPHER_CBC_HPP_

#include <cstddef>
#include <cstdint>
#include <span>

#include "cipher/aes.hpp"

namespace razodaruvi {

// One block, encrypted or decrypted, in place or not: the shape of
// Cipher_EncryptBlock and Cipher_DecryptBlock.
using BlockFunction = void (*)(const CipherContext&, std::span<const std::uint8_t, 16>,
                               std::span<std::uint8_t, 16>) noexcept;

// Cbc_Encrypt encrypts |blocks| whole blocks of |in| into |out| with
// |encrypt|, under the aliasing and |iv| rules of Cipher_CbcEncrypt. |in| and
// |out| span at least 16 * |blocks| bytes.
void Cbc_Encrypt(BlockFunction encrypt, const CipherContext& context,
                 std::span<std::uint8_t, 16> iv, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::size_t blocks) noexcept;

// Cbc_Decrypt is the inverse of Cbc_Encrypt, with |decrypt| as the block
// function and the rules of Cipher_CbcDecrypt.
void Cbc_Decrypt(BlockFunction decrypt, const CipherContext& context,
                 std::span<std::uint8_t, 16> iv, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::size_t blocks) noexcept;

}  // namespace razodaruvi

#endif  // RAZODARUVI_CIPHER_CBC_HPP_
