// SPDX-License-Identifier: Apache-2.0
// The module's entry points: each checks the sizes and calls the path this
// process takes (aes_paths.hpp) directly. The contract is in aes.hpp.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "cipher/aes.hpp"
#include "cipher/aes_paths.hpp"
#include "cipher/once.hpp"
#include "razodaruvi_wipe.hpp"

namespace razodaruvi {
namespace {

// The path, chosen on the first cipher call of the process from what the
// processor offers (once.hpp: concurrent first calls agree), and fixed for
// the life of the process.
constinit bool hardwareChosen = false;
constinit Once choice;

bool OnHardware() noexcept {
  if constexpr (kHardwareBuilt) {
    choice.Run([]() noexcept { hardwareChosen = HardwareRunsHere(); });
    return hardwareChosen;
  }
  return false;
}

// The table functions keep the key, the round keys and the block in ordinary
// variables, which the compiler spills to their frames and the red zone below
// them; so do the AES-NI functions in 32-bit code, whose eight XMM registers
// cannot hold a schedule. Those frames are dead once the functions return,
// but still hold the bytes, and the dispatch clears them right after each
// call. The size covers their deepest chain twice over; the residue test
// checks it.
constexpr std::size_t kDeadFrameBytes = 512;

// Calls the same function of one path or the other, |onHardware| or
// |onTable|, whichever this process takes, then clears the dead frames of a
// path that spills (the table path always, the hardware path where
// kHardwareSpills says). The functions are template arguments and the
// helper is always inlined, so that the compiler sees direct calls with each
// caller's constant arguments (the seal's key size) from the start, as when
// the calls are written out; |args| pass by reference, since a copy of the
// context would hold the round keys.
template <auto* onHardware, auto* onTable, typename... Args>
[[gnu::always_inline]] inline void CallChosenPath(Args&&... args) noexcept {
  const bool hardware = OnHardware();
  if (hardware) {
    onHardware(std::forward<Args>(args)...);
  } else {
    onTable(std::forward<Args>(args)...);
  }
  if (!hardware || kHardwareSpills) {
    detail::wipe_dead_frames<kDeadFrameBytes>();
  }
}

// The whole blocks Cipher_PaddedLength(length) gives, which |in| and |out|
// must hold.
std::size_t Blocks([[maybe_unused]] std::span<const std::uint8_t> in,
                   [[maybe_unused]] std::span<std::uint8_t> out, std::int32_t length) noexcept {
  const std::size_t padded = Cipher_PaddedLength(length);
  assert(in.size() >= padded && out.size() >= padded);
  return padded / kAesBlockSize;
}

}  // namespace

bool HardwareRunsHere() noexcept {
  return kHardwareBuilt && HardwareRuns(Cpu_AskProcessor());
}

void Cipher_SetKey(CipherContext& context, std::span<const std::uint8_t> key,
                   KeyBits bits) noexcept {
  assert(key.size() >= static_cast<std::size_t>(bits) / 8);
  CallChosenPath<hardware::SetKey, table::SetKey>(context, key.data(), bits);
}

void Cipher_EncryptBlock(const CipherContext& context, std::span<const std::uint8_t, 16> in,
                         std::span<std::uint8_t, 16> out) noexcept {
  CallChosenPath<hardware::EncryptBlock, table::EncryptBlock>(context, in, out);
}

void Cipher_DecryptBlock(const CipherContext& context, std::span<const std::uint8_t, 16> in,
                         std::span<std::uint8_t, 16> out) noexcept {
  CallChosenPath<hardware::DecryptBlock, table::DecryptBlock>(context, in, out);
}

void Cipher_CbcEncrypt(const CipherContext& context, std::span<std::uint8_t, 16> iv,
                       std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                       std::int32_t length) noexcept {
  CallChosenPath<hardware::CbcEncrypt, table::CbcEncrypt>(context, iv, in.data(), out.data(),
                                                          Blocks(in, out, length));
}

void Cipher_CbcDecrypt(const CipherContext& context, std::span<std::uint8_t, 16> iv,
                       std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                       std::int32_t length) noexcept {
  CallChosenPath<hardware::CbcDecrypt, table::CbcDecrypt>(context, iv, in.data(), out.data(),
                                                          Blocks(in, out, length));
}

void Cipher_SetKeyCbcEncrypt(CipherContext& context, std::span<const std::uint8_t> key,
                             KeyBits bits, std::span<std::uint8_t, 16> iv,
                             std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                             std::int32_t length) noexcept {
  assert(key.size() >= static_cast<std::size_t>(bits) / 8);
  CallChosenPath<hardware::SetKeyCbcEncrypt, table::SetKeyCbcEncrypt>(
      context, key.data(), bits, iv, in.data(), out.data(), Blocks(in, out, length));
}

}  // namespace razodaruvi
