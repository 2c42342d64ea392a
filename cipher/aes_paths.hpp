// SPDX-License-Identifier: Apache-2.0
// The cipher's two paths, each a namespace with the same functions: table::
// (aes_table.cpp, with CBC in cbc.cpp) everywhere, and hardware::
// (aes_hardware.cpp, over the AES-NI primitives of aes_x86.hpp or the ARMv8
// ones of aes_arm64.hpp) in builds that have code for the processor's AES
// instructions. The dispatch in aes_dispatch.cpp calls them directly, after
// it has checked the sizes; the hardware ones only on a processor that has
// their instructions, all of which stay inside their namespace. The tests
// call each path's functions directly too.
//
// Every path fills a CipherContext with the same words (big-endian round
// keys, the decryption keys in the equivalent inverse cipher's order), so
// each accepts the contexts of the others.
#ifndef RAZODARUVI_CIPHER_AES_PATHS_HPP_
#define RAZODARUVI_CIPHER_AES_PATHS_HPP_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cipher/aes.hpp"
#include "cipher/cpu_features.hpp"

namespace razodaruvi {

// The functions each path has, as types, so that their signatures are
// written once. The contracts are those of the functions of aes.hpp with the
// same names, on sizes the dispatch has checked: |key| holds bits / 8 bytes,
// and |in| and |out| of the CBC functions |blocks| whole blocks each.
using PathSetKey = void(CipherContext& context, const std::uint8_t* key, KeyBits bits) noexcept;
using PathBlock = void(const CipherContext& context, std::span<const std::uint8_t, 16> in,
                       std::span<std::uint8_t, 16> out) noexcept;
using PathCbc = void(const CipherContext& context, std::span<std::uint8_t, 16> iv,
                     const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) noexcept;
using PathSetKeyCbcEncrypt = void(CipherContext& context, const std::uint8_t* key, KeyBits bits,
                                  std::span<std::uint8_t, 16> iv, const std::uint8_t* in,
                                  std::uint8_t* out, std::size_t blocks) noexcept;

// Which instructions the hardware path is built on, if any, decided here
// alone: AES-NI with SSSE3 on x86-64 and 32-bit x86; the ARMv8 Cryptography
// Extensions on ARM64 with GCC only, since clang's <arm_neon.h> before version
// 16 declares the AES intrinsics only for files compiled with the extensions
// on, not for a function with the target attribute; and little-endian only,
// as Linux on ARM64 nearly always is: the byte order of the round keys
// depends on it. A build configured with RAZODARUVI_AES_INSTRUCTIONS off
// (RAZODARUVI_AES_TABLES_ONLY) has the tables alone, on any processor. A
// condition of the preprocessor, since it decides which files' code exists.
#if defined(RAZODARUVI_AES_TABLES_ONLY)
#elif (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define RAZODARUVI_AES_HARDWARE_X86 1
#elif defined(__aarch64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define RAZODARUVI_AES_HARDWARE_ARM64 1
#endif

// The lookup tables, computed on the first SetKey of the process. Out of
// line, so that each entry point of the dispatch keeps the small frame and
// the few register saves of the hardware path it calls, rather than take on
// those of the table code.
namespace table {
[[gnu::noinline]] PathSetKey SetKey;
[[gnu::noinline]] PathBlock EncryptBlock;
[[gnu::noinline]] PathBlock DecryptBlock;
[[gnu::noinline]] PathCbc CbcEncrypt;
[[gnu::noinline]] PathCbc CbcDecrypt;
[[gnu::noinline]] PathSetKeyCbcEncrypt SetKeyCbcEncrypt;
}  // namespace table

#if defined(RAZODARUVI_AES_HARDWARE_X86) || defined(RAZODARUVI_AES_HARDWARE_ARM64)
inline constexpr bool kHardwareBuilt = true;
// The processor's AES instructions. On ARM64 each function clears the vector
// registers v0 to v31 before it returns.
namespace hardware {
// The round constants of the key expansion, one per group of key words.
inline constexpr std::array<std::uint8_t, 10> kRoundConstants = {0x01, 0x02, 0x04, 0x08, 0x10,
                                                                 0x20, 0x40, 0x80, 0x1B, 0x36};

PathSetKey SetKey;
PathBlock EncryptBlock;
PathBlock DecryptBlock;
PathCbc CbcEncrypt;
PathCbc CbcDecrypt;
PathSetKeyCbcEncrypt SetKeyCbcEncrypt;
}  // namespace hardware
#else
inline constexpr bool kHardwareBuilt = false;
// Never taken: named so that the dispatch compiles the same everywhere.
namespace hardware = table;
#endif

#if defined(RAZODARUVI_AES_HARDWARE_X86)
// Eight XMM registers in 32-bit code: the compiler keeps round keys in the
// functions' frames.
inline constexpr bool kHardwareSpills = sizeof(void*) == 4;
constexpr bool HardwareRuns(const CpuFeatures& cpu) noexcept {
  return cpu.aesNi && cpu.ssse3;
}
#elif defined(RAZODARUVI_AES_HARDWARE_ARM64)
inline constexpr bool kHardwareSpills = false;
constexpr bool HardwareRuns(const CpuFeatures& cpu) noexcept {
  return cpu.armAes;
}
#else
inline constexpr bool kHardwareSpills = false;
constexpr bool HardwareRuns(const CpuFeatures& /*cpu*/) noexcept {
  return false;
}
#endif

// Whether this build has the hardware path and the processor it runs on has
// its instructions. It asks the processor on every call: the dispatch asks
// once, on the first cipher call of the process. Out of line (in
// aes_dispatch.cpp), so that what each entry point inlines of that choice is
// a load and a branch.
[[gnu::noinline]] bool HardwareRunsHere() noexcept;

}  // namespace razodaruvi

#endif  // RAZODARUVI_CIPHER_AES_PATHS_HPP_
