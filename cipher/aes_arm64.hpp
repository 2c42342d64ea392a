// SPDX-License-Identifier: Apache-2.0
// The ARMv8 Cryptography Extensions primitives of the hardware path (AESE,
// AESD, AESMC, AESIMC), for aes_hardware.cpp alone, in ARM64 builds: the
// block and schedule types, the loads and stores, the key expansions and the
// rounds, all in the functions that carry the attributes below.
#ifndef RAZODARUVI_CIPHER_AES_ARM64_HPP_
#define RAZODARUVI_CIPHER_AES_ARM64_HPP_

#include <arm_neon.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "cipher/aes_paths.hpp"
#include "razodaruvi_wipe.hpp"

// Attributes, which neither a function nor a constant can carry: the entry
// points', and the helpers' (for functions and lambdas alike).
#define RAZODARUVI_AES __attribute__((target("+crypto")))
#define RAZODARUVI_AES_INLINE __attribute__((target("+crypto"), always_inline))

namespace razodaruvi::hardware {
namespace {

using Block = uint8x16_t;

RAZODARUVI_AES_INLINE inline Block LoadBlock(const std::uint8_t* p) noexcept {
  return vld1q_u8(p);
}

RAZODARUVI_AES_INLINE inline void StoreBlock(std::uint8_t* p, Block x) noexcept {
  vst1q_u8(p, x);
}

RAZODARUVI_AES_INLINE inline Block XorBlocks(Block a, Block b) noexcept {
  return veorq_u8(a, b);
}

// The context holds each round key as four big-endian words; in memory on
// this little-endian processor that is every group of four bytes reversed.
RAZODARUVI_AES_INLINE inline Block SwapWordBytes(Block x) noexcept {
  return vrev32q_u8(x);
}

// In the key expansion a vector holds four key words in their byte order;
// as 32-bit lanes, the first byte of a word is the low byte of its lane.
RAZODARUVI_AES_INLINE inline uint32x4_t Words(uint8x16_t x) noexcept {
  return vreinterpretq_u32_u8(x);
}

RAZODARUVI_AES_INLINE inline uint8x16_t Bytes(uint32x4_t x) noexcept {
  return vreinterpretq_u8_u32(x);
}

// Word i becomes the XOR of words 0..i: the chained XORs of one key
// expansion group.
RAZODARUVI_AES_INLINE inline uint32x4_t PrefixXor(uint32x4_t x) noexcept {
  const uint32x4_t zero = vdupq_n_u32(0);
  x = veorq_u32(x, vextq_u32(zero, x, 3));
  return veorq_u32(x, vextq_u32(zero, x, 2));
}

// SubWord on every lane. When all four columns of the state are equal,
// ShiftRows leaves it as it is, so AESE with a zero round key is SubBytes
// alone: the S-box without a table, in constant time.
RAZODARUVI_AES_INLINE inline uint32x4_t SubWordEachLane(uint8x16_t sameColumns) noexcept {
  return Words(vaeseq_u8(sameColumns, vdupq_n_u8(0)));
}

// RotWord of word |Lane| in all four lanes.
template <int Lane>
RAZODARUVI_AES_INLINE inline uint8x16_t RotatedInEveryLane(uint32x4_t x) noexcept {
  constexpr std::uint8_t b = 4 * Lane;
  constexpr std::array<std::uint8_t, 16> order = {b + 1, b + 2, b + 3, b, b + 1, b + 2, b + 3, b,
                                                  b + 1, b + 2, b + 3, b, b + 1, b + 2, b + 3, b};
  return vqtbl1q_u8(Bytes(x), vld1q_u8(order.data()));
}

// SubWord(RotWord(word |Lane|)) ^ rcon, in every lane.
template <int Lane>
RAZODARUVI_AES_INLINE inline uint32x4_t KeyScheduleCore(uint32x4_t x, std::uint32_t rcon) noexcept {
  return veorq_u32(SubWordEachLane(RotatedInEveryLane<Lane>(x)), vdupq_n_u32(rcon));
}

// AES-128: the next round key from the previous one.
RAZODARUVI_AES_INLINE inline uint8x16_t Expand128(uint8x16_t previous,
                                                  std::uint32_t rcon) noexcept {
  const uint32x4_t w = Words(previous);
  return Bytes(veorq_u32(PrefixXor(w), KeyScheduleCore<3>(w, rcon)));
}

// AES-256, first half of a group: from the round keys two and one back, with
// RotWord, SubWord and the round constant on the last word.
RAZODARUVI_AES_INLINE inline uint8x16_t Expand256Rotated(uint8x16_t twoBack, uint8x16_t oneBack,
                                                         std::uint32_t rcon) noexcept {
  return Bytes(veorq_u32(PrefixXor(Words(twoBack)), KeyScheduleCore<3>(Words(oneBack), rcon)));
}

// AES-256, second half: SubWord alone on the last word.
RAZODARUVI_AES_INLINE inline uint8x16_t Expand256Plain(uint8x16_t twoBack,
                                                       uint8x16_t oneBack) noexcept {
  const uint8x16_t last = Bytes(vdupq_laneq_u32(Words(oneBack), 3));
  return Bytes(veorq_u32(PrefixXor(Words(twoBack)), SubWordEachLane(last)));
}

// AES-192 works in groups of six words: |low| holds words 0..3 of a group,
// lanes 0 and 1 of |high| words 4 and 5; lanes 2 and 3 of |high| are scratch.
RAZODARUVI_AES_INLINE inline void Expand192(uint32x4_t& low, uint32x4_t& high,
                                            std::uint32_t rcon) noexcept {
  low = veorq_u32(PrefixXor(low), KeyScheduleCore<1>(high, rcon));
  const uint32x4_t last = vdupq_laneq_u32(low, 3);
  high = veorq_u32(veorq_u32(high, vextq_u32(vdupq_n_u32(0), high, 3)), last);
}

// The round keys of |key|, one function per key size, told apart by the
// number of round keys.
RAZODARUVI_AES_INLINE inline void ExpandKey(const std::uint8_t* key, Block (&keys)[11]) noexcept {
  keys[0] = LoadBlock(key);
  for (std::size_t r = 1; r <= 10; ++r) {
    keys[r] = Expand128(keys[r - 1], kRoundConstants[r - 1]);
  }
}

RAZODARUVI_AES_INLINE inline void ExpandKey(const std::uint8_t* key, Block (&keys)[13]) noexcept {
  uint32x4_t low = Words(LoadBlock(key));
  uint32x4_t high = vcombine_u32(vreinterpret_u32_u8(vld1_u8(key + 16)), vdup_n_u32(0));
  keys[0] = Bytes(low);
  // Two groups, twelve words, are three round keys: words 4 and 5 of the
  // group before with words 0 and 1 of the first, then the first's words 2
  // to 5, then the second's words 0 to 3.
  for (std::size_t pair = 0; pair < 4; ++pair) {
    const uint32x4_t before = high;
    Expand192(low, high, kRoundConstants[2 * pair]);
    keys[3 * pair + 1] = Bytes(vcombine_u32(vget_low_u32(before), vget_low_u32(low)));
    keys[3 * pair + 2] = Bytes(vextq_u32(low, high, 2));
    Expand192(low, high, kRoundConstants[2 * pair + 1]);
    keys[3 * pair + 3] = Bytes(low);
  }
}

RAZODARUVI_AES_INLINE inline void ExpandKey(const std::uint8_t* key, Block (&keys)[15]) noexcept {
  keys[0] = LoadBlock(key);
  keys[1] = LoadBlock(key + 16);
  for (std::size_t r = 2; r <= 14; r += 2) {
    keys[r] = Expand256Rotated(keys[r - 2], keys[r - 1], kRoundConstants[r / 2 - 1]);
    if (r < 14) {
      keys[r + 1] = Expand256Plain(keys[r - 1], keys[r]);
    }
  }
}

// A block through |Rounds| rounds of the cipher, or of the equivalent inverse
// cipher with its keys. AESE is AddRoundKey, ShiftRows and SubBytes; AESMC is
// MixColumns; AESD and AESIMC their inverses. The middle rounds are a fold
// over the index pack R, 0 to Rounds - 2, so they are unrolled at any
// optimisation level and the round keys stay in registers; each AESE is
// followed directly by its AESMC, a pair that many cores run as one.
template <bool Inverse, std::size_t Rounds, std::size_t... R>
RAZODARUVI_AES_INLINE inline Block RunRounds(const Block (&keys)[Rounds + 1], Block x,
                                             std::index_sequence<R...> /*unused*/) noexcept {
  if constexpr (Inverse) {
    ((x = vaesimcq_u8(vaesdq_u8(x, keys[R]))), ...);
    return veorq_u8(vaesdq_u8(x, keys[Rounds - 1]), keys[Rounds]);
  } else {
    ((x = vaesmcq_u8(vaeseq_u8(x, keys[R]))), ...);
    return veorq_u8(vaeseq_u8(x, keys[Rounds - 1]), keys[Rounds]);
  }
}

RAZODARUVI_AES_INLINE inline Block InvMixColumns(Block key) noexcept {
  return vaesimcq_u8(key);
}

// Every function of the path clears the vector registers v0 to v31 before it
// returns, so that no round key or block is left in them for later code to
// spill or read.
RAZODARUVI_AES_INLINE inline void ClearVectorsAfterCall() noexcept {
  detail::clear_vector_registers();
}

}  // namespace
}  // namespace razodaruvi::hardware

#endif  // RAZODARUVI_CIPHER_AES_ARM64_HPP_
