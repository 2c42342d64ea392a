// AES on the ARMv8 Cryptography Extensions (AESE, AESD, AESMC, AESIMC). The
// dispatch in aes_dispatch.cpp calls these only after AesArm64_Supported()
// said yes.
//
// Round keys go into the CipherContext in the table cipher's own layout
// (big-endian words, decryption keys in the equivalent inverse cipher's
// order), so every path produces, and accepts, the same contexts.
//
// Every function here clears the processor's vector registers v0 to v31
// before it returns, so that no round key or block is left in them for
// later code to spill or read.
#ifndef RAZODARUVI_CIPHER_AES_ARM64_HPP_
#define RAZODARUVI_CIPHER_AES_ARM64_HPP_

#include <cstddef>
#include <cstdint>
#include <span>

#include "cipher/aes.hpp"

namespace razodaruvi {

// GCC only: clang's <arm_neon.h> before version 16 declares the AES
// intrinsics only for files compiled with the extensions on, not for a
// function with the target attribute. Little-endian only, as Linux on ARM64
// nearly always is: the byte order of the round keys depends on it.
#if defined(__aarch64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr bool kAesArm64Built = true;
#else
inline constexpr bool kAesArm64Built = false;
#endif

// AesArm64_Supported asks the kernel (the AT_HWCAP auxiliary vector entry)
// whether the processor has the AES instructions. False when this build has
// no ARM64 AES code.
bool AesArm64_Supported() noexcept;

// The same contracts as Cipher_SetKey, Cipher_EncryptBlock and
// Cipher_DecryptBlock.
void AesArm64_SetKey(CipherContext& context, std::span<const std::uint8_t> key,
                     KeyBits bits) noexcept;
void AesArm64_EncryptBlock(const CipherContext& context, const std::uint8_t* in,
                           std::uint8_t* out) noexcept;
void AesArm64_DecryptBlock(const CipherContext& context, const std::uint8_t* in,
                           std::uint8_t* out) noexcept;

// CBC over |blocks| whole blocks, with the aliasing and |iv| rules of
// Cipher_CbcEncrypt and Cipher_CbcDecrypt. The callers have checked the
// sizes.
void AesArm64_CbcEncrypt(const CipherContext& context, std::uint8_t* iv, const std::uint8_t* in,
                         std::uint8_t* out, std::size_t blocks) noexcept;
void AesArm64_CbcDecrypt(const CipherContext& context, std::uint8_t* iv, const std::uint8_t* in,
                         std::uint8_t* out, std::size_t blocks) noexcept;

}  // namespace razodaruvi

#endif  // RAZODARUVI_CIPHER_AES_ARM64_HPP_
