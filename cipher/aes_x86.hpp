// AES on the x86-64 AES-NI instructions. The dispatch in aes_dispatch.cpp
// calls these only after AesNi_Supported() said yes.
//
// Round keys go into the CipherContext in the table cipher's own layout
// (big-endian words, decryption keys in the equivalent inverse cipher's
// order), so both paths produce, and accept, the same contexts.
#ifndef RAZODARUVI_CIPHER_AES_X86_HPP_
#define RAZODARUVI_CIPHER_AES_X86_HPP_

#include <cstddef>
#include <cstdint>
#include <span>

#include "cipher/aes.hpp"

namespace razodaruvi {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
inline constexpr bool kAesNiBuilt = true;
#else
inline constexpr bool kAesNiBuilt = false;
#endif

// AesNi_Supported asks the processor (CPUID) for AES-NI and SSSE3. False when
// this build has no AES-NI code.
bool AesNi_Supported() noexcept;

// The same contracts as Cipher_SetKey, Cipher_EncryptBlock and
// Cipher_DecryptBlock.
void AesNi_SetKey(CipherContext& context, std::span<const std::uint8_t> key, KeyBits bits) noexcept;
void AesNi_EncryptBlock(const CipherContext& context, const std::uint8_t* in,
                        std::uint8_t* out) noexcept;
void AesNi_DecryptBlock(const CipherContext& context, const std::uint8_t* in,
                        std::uint8_t* out) noexcept;

// CBC over |blocks| whole blocks, with the aliasing and |iv| rules of
// Cipher_CbcEncrypt and Cipher_CbcDecrypt. The callers have checked the
// sizes.
void AesNi_CbcEncrypt(const CipherContext& context, std::uint8_t* iv, const std::uint8_t* in,
                      std::uint8_t* out, std::size_t blocks) noexcept;
void AesNi_CbcDecrypt(const CipherContext& context, std::uint8_t* iv, const std::uint8_t* in,
                      std::uint8_t* out, std::size_t blocks) noexcept;

// AesNi_SetKeyCbcEncrypt is AesNi_SetKey followed by AesNi_CbcEncrypt, with
// the same results in |context|, |iv| and |out|.
void AesNi_SetKeyCbcEncrypt(CipherContext& context, std::span<const std::uint8_t> key, KeyBits bits,
                            std::uint8_t* iv, const std::uint8_t* in, std::uint8_t* out,
                            std::size_t blocks) noexcept;

}  // namespace razodaruvi

#endif  // RAZODARUVI_CIPHER_AES_X86_HPP_
