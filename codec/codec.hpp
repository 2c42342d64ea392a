// SPDX-License-Identifier: Apache-2.0
// The password codec: the sealed-text format and the pipelines behind the two
// exported functions (include/razodaruvi.h states their contract).
//
// Sealing: the tag, then the password zero-padded to whole 16-byte blocks,
// AES-128-CBC encrypted with the key bytes as both key and initial vector, in
// Base64. Opening runs the same steps backwards.
#ifndef RAZODARUVI_CODEC_CODEC_HPP_
#define RAZODARUVI_CODEC_CODEC_HPP_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "razodaruvi.h"

namespace razodaruvi {

// Direction flag: PWD_DIR_OPEN opens; any other value seals.
inline constexpr std::int32_t PWD_DIR_OPEN = -1;
inline constexpr std::int32_t PWD_DIR_SEAL = 0;

// Status byte of the codec functions.
inline constexpr std::uint8_t PWD_OK = 0xFF;
inline constexpr std::uint8_t PWD_FAILED = 0;

// The longest password, in bytes, that sealing accepts.
inline constexpr std::size_t PWD_MAX_PLAIN = VUDOV_PASSWORD_MAX;

// The tag every sealed text begins with.
inline constexpr std::string_view PWD_TAG = VUDOV_TAG;

// The most bytes opening decodes; no sealed text comes near it.
inline constexpr std::size_t PWD_MAX_OPENED = VUDOV_OPENED_MAX;

// Size of the exported functions' work buffer.
inline constexpr std::size_t PWD_WORK_SIZE = 256;

// PWD_Transform seals |text| into PWD_TAG + body at |out|, or opens a sealed
// |text| into the password bytes at |out| (direction PWD_DIR_OPEN), each
// followed by a zero. |out| must hold at least VUDOV_SEALED_LONG + 1 bytes
// for sealing and PWD_WORK_SIZE for opening. A seal that fails writes nothing
// to |out|. Opening fails when |text| does not begin with the tag. Returns
// PWD_OK or PWD_FAILED.
std::uint8_t PWD_Transform(const char* text, std::span<char> out, std::int32_t direction) noexcept;

// PWD_Crypt seals the password |text| (1 to PWD_MAX_PLAIN bytes, no more are
// read) into a zero-terminated Base64 body at |out|, or opens the Base64 body
// |text| into 16 * ceil(n / 16) decrypted bytes at |out| and a zero after
// them, n being the count B64_Decode returned (just the zero when n is 0 or
// negative).
// Opening fails only when the body would decode to more than PWD_MAX_OPENED
// bytes. Returns PWD_OK or PWD_FAILED. Key material and plaintext scratch are
// wiped before it returns.
std::uint8_t PWD_Crypt(const char* text, std::span<char> out, std::int32_t direction) noexcept;

// PWD_MakeKey turns the zero-terminated seed copy into key bytes in place
// (characters up to 0x40 gain 0x40, the others lose 0x20) and copies the
// result with its terminator to |keyOut|.
void PWD_MakeKey(std::span<std::uint8_t, 17> seedCopy, std::span<std::uint8_t, 17> keyOut) noexcept;

}  // namespace razodaruvi

#endif  // RAZODARUVI_CODEC_CODEC_HPP_
