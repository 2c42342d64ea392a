// The portable AES: 32-bit round tables, computed on the first Table_SetKey of
// the process (exactly once, even when several threads get there at the same
// moment) and only read afterwards. The dispatch in aes_dispatch.cpp calls
// these when the processor has no AES instructions the library can use.
#ifndef RAZODARUVI_CIPHER_AES_TABLE_HPP_
#define RAZODARUVI_CIPHER_AES_TABLE_HPP_

#include <cstdint>
#include <span>

#include "cipher/aes.hpp"

namespace razodaruvi {

// Table_SetKey has the contract of Cipher_SetKey; its first call in the
// process builds the tables.
void Table_SetKey(CipherContext& context, std::span<const std::uint8_t> key, KeyBits bits) noexcept;

// Table_EncryptBlock and Table_DecryptBlock have the contracts of
// Cipher_EncryptBlock and Cipher_DecryptBlock.
void Table_EncryptBlock(const CipherContext& context, std::span<const std::uint8_t, 16> in,
                        std::span<std::uint8_t, 16> out) noexcept;
void Table_DecryptBlock(const CipherContext& context, std::span<const std::uint8_t, 16> in,
                        std::span<std::uint8_t, 16> out) noexcept;

}  // namespace razodaruvi

#endif  // RAZODARUVI_CIPHER_AES_TABLE_HPP_
