// SPDX-License-Identifier: Apache-2.0
// The ways of calling the cipher, for its tests, fuzzer and benchmark: the
// table path's and the hardware path's functions (aes_paths.hpp) directly,
// each behind the signatures of aes.hpp, and the module's entry points, which
// take the path this process takes.
#ifndef RAZODARUVI_TESTS_CIPHER_WAYS_HPP_
#define RAZODARUVI_TESTS_CIPHER_WAYS_HPP_

#include <cstdint>
#include <span>

#include "cipher/aes.hpp"
#include "cipher/aes_paths.hpp"

namespace razodaruvi::test {

// A path's functions behind the signatures of aes.hpp, with the whole blocks
// the entry points compute from a length.
template <PathSetKey* F>
void SetKeyOf(CipherContext& context, std::span<const std::uint8_t> key, KeyBits bits) noexcept {
  F(context, key.data(), bits);
}

template <PathCbc* F>
void CbcOf(const CipherContext& context, std::span<std::uint8_t, 16> iv,
           std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
           std::int32_t length) noexcept {
  F(context, iv, in.data(), out.data(), Cipher_PaddedLength(length) / kAesBlockSize);
}

template <PathSetKeyCbcEncrypt* F>
void SetKeyCbcEncryptOf(CipherContext& context, std::span<const std::uint8_t> key, KeyBits bits,
                        std::span<std::uint8_t, 16> iv, std::span<const std::uint8_t> in,
                        std::span<std::uint8_t> out, std::int32_t length) noexcept {
  F(context, key.data(), bits, iv, in.data(), out.data(),
    Cipher_PaddedLength(length) / kAesBlockSize);
}

// One way of calling the cipher.
struct Cipher {
  const char* name;
  bool runs;  // false where the build or the processor lacks the path
  decltype(&Cipher_SetKey) setKey;
  decltype(&Cipher_EncryptBlock) encryptBlock;
  decltype(&Cipher_DecryptBlock) decryptBlock;
  decltype(&Cipher_CbcEncrypt) cbcEncrypt;
  decltype(&Cipher_CbcDecrypt) cbcDecrypt;
  decltype(&Cipher_SetKeyCbcEncrypt) setKeyCbcEncrypt;
};

inline const Cipher kTablePath{"table",
                               true,
                               SetKeyOf<table::SetKey>,
                               table::EncryptBlock,
                               table::DecryptBlock,
                               CbcOf<table::CbcEncrypt>,
                               CbcOf<table::CbcDecrypt>,
                               SetKeyCbcEncryptOf<table::SetKeyCbcEncrypt>};

inline const Cipher kHardwarePath{"hardware",
                                  HardwareRunsHere(),
                                  SetKeyOf<hardware::SetKey>,
                                  hardware::EncryptBlock,
                                  hardware::DecryptBlock,
                                  CbcOf<hardware::CbcEncrypt>,
                                  CbcOf<hardware::CbcDecrypt>,
                                  SetKeyCbcEncryptOf<hardware::SetKeyCbcEncrypt>};

inline const Cipher kEntryPoints{"entry_points",      true,
                                 Cipher_SetKey,       Cipher_EncryptBlock,
                                 Cipher_DecryptBlock, Cipher_CbcEncrypt,
                                 Cipher_CbcDecrypt,   Cipher_SetKeyCbcEncrypt};

}  // namespace razodaruvi::test

#endif  // RAZODARUVI_TESTS_CIPHER_WAYS_HPP_
