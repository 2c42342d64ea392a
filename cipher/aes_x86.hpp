// SPDX-License-Identifier: Apache-2.0
// The AES-NI primitives of the hardware path, for aes_hardware.cpp alone, in
// 64-bit and 32-bit x86 builds: the block and schedule types, the loads and
// stores, the key expansions and the rounds, all in the functions that carry
// the attributes below.
#ifndef RAZODARUVI_CIPHER_AES_X86_HPP_
#define RAZODARUVI_CIPHER_AES_X86_HPP_

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "cipher/aes_paths.hpp"

// Attributes, which neither a function nor a constant can carry: the entry
// points', and the helpers' (for functions and lambdas alike). A 32-bit
// caller keeps the stack aligned to 4 bytes only (the Windows convention),
// and the vector spills there need 16: the entry points realign it.
#if defined(__i386__)
#define RAZODARUVI_AES __attribute__((target("aes,ssse3"), force_align_arg_pointer))
#else
#define RAZODARUVI_AES __attribute__((target("aes,ssse3")))
#endif
#define RAZODARUVI_AES_INLINE __attribute__((target("aes,ssse3"), always_inline))

namespace razodaruvi::hardware {
namespace {

using Block = __m128i;

RAZODARUVI_AES_INLINE inline Block LoadBlock(const std::uint8_t* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

RAZODARUVI_AES_INLINE inline void StoreBlock(std::uint8_t* p, Block x) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
}

RAZODARUVI_AES_INLINE inline Block XorBlocks(Block a, Block b) noexcept {
  return _mm_xor_si128(a, b);
}

// The context holds each round key as four big-endian words; in memory on
// this little-endian processor that is every group of four bytes reversed.
RAZODARUVI_AES_INLINE inline Block SwapWordBytes(Block x) noexcept {
  const __m128i order = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  return _mm_shuffle_epi8(x, order);
}

RAZODARUVI_AES_INLINE inline Block InvMixColumns(Block key) noexcept {
  return _mm_aesimc_si128(key);
}

// The four words of |x|, each XORed with all the words before it.
RAZODARUVI_AES_INLINE inline Block PrefixXor(Block x) noexcept {
  x = _mm_xor_si128(x, _mm_slli_si128(x, 4));
  return _mm_xor_si128(x, _mm_slli_si128(x, 8));
}

// AESKEYGENASSIST gives SubWord(w1), RotWord(SubWord(w1)) ^ rcon,
// SubWord(w3), RotWord(SubWord(w3)) ^ rcon for the words w0..w3 of its input;
// the shuffles below pick and broadcast one of them.

// AES-128: the next round key from the previous one.
template <int Rcon>
RAZODARUVI_AES_INLINE inline Block Expand128(Block previous) noexcept {
  const __m128i t = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(previous, Rcon), 0xFF);
  return _mm_xor_si128(PrefixXor(previous), t);
}

// AES-256, first half of a group: from the round keys two and one back, with
// RotWord, SubWord and the round constant on the last word.
template <int Rcon>
RAZODARUVI_AES_INLINE inline Block Expand256Rotated(Block twoBack, Block oneBack) noexcept {
  const __m128i t = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(oneBack, Rcon), 0xFF);
  return _mm_xor_si128(PrefixXor(twoBack), t);
}

// AES-256, second half: SubWord alone on the last word.
RAZODARUVI_AES_INLINE inline Block Expand256Plain(Block twoBack, Block oneBack) noexcept {
  const __m128i t = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(oneBack, 0), 0xAA);
  return _mm_xor_si128(PrefixXor(twoBack), t);
}

// AES-192 works in groups of six words: |low| holds words 0..3 of a group,
// the low half of |high| words 4 and 5; the upper half of |high| is scratch.
template <int Rcon>
RAZODARUVI_AES_INLINE inline void Expand192(Block& low, Block& high) noexcept {
  const __m128i t = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(high, Rcon), 0x55);
  low = _mm_xor_si128(PrefixXor(low), t);
  const __m128i last = _mm_shuffle_epi32(low, 0xFF);
  high = _mm_xor_si128(_mm_xor_si128(high, _mm_slli_si128(high, 4)), last);
}

// Two groups, twelve words, are three round keys: words 4 and 5 of the group
// before with words 0 and 1 of the first, then the first's words 2 to 5, then
// the second's words 0 to 3.
template <int RconFirst, int RconSecond>
RAZODARUVI_AES_INLINE inline void Expand192Twice(Block& low, Block& high, Block* keys) noexcept {
  const __m128i before = high;
  Expand192<RconFirst>(low, high);
  keys[0] = _mm_unpacklo_epi64(before, low);
  keys[1] = _mm_alignr_epi8(high, low, 8);
  Expand192<RconSecond>(low, high);
  keys[2] = low;
}

// All eleven AES-128 round keys, each from the one before: a fold, since
// each round constant is an immediate of the instruction.
template <std::size_t... R>
RAZODARUVI_AES_INLINE inline void Expand128Each(Block* keys,
                                                std::index_sequence<R...> /*unused*/) noexcept {
  ((keys[R + 1] = Expand128<kRoundConstants[R]>(keys[R])), ...);
}

// Group G of AES-256: round keys 2G + 2 and 2G + 3, the last group the first
// alone.
template <std::size_t G>
RAZODARUVI_AES_INLINE inline void Expand256Group(Block* keys) noexcept {
  keys[2 * G + 2] = Expand256Rotated<kRoundConstants[G]>(keys[2 * G], keys[2 * G + 1]);
  if constexpr (G < 6) {
    keys[2 * G + 3] = Expand256Plain(keys[2 * G + 1], keys[2 * G + 2]);
  }
}

template <std::size_t... G>
RAZODARUVI_AES_INLINE inline void Expand256Each(Block* keys,
                                                std::index_sequence<G...> /*unused*/) noexcept {
  (Expand256Group<G>(keys), ...);
}

// The round keys of |key|, one function per key size, told apart by the
// number of round keys.
RAZODARUVI_AES_INLINE inline void ExpandKey(const std::uint8_t* key, Block (&keys)[11]) noexcept {
  keys[0] = LoadBlock(key);
  Expand128Each(keys, std::make_index_sequence<10>{});
}

RAZODARUVI_AES_INLINE inline void ExpandKey(const std::uint8_t* key, Block (&keys)[13]) noexcept {
  Block low = LoadBlock(key);
  Block high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(key + 16));
  keys[0] = low;
  Expand192Twice<0x01, 0x02>(low, high, &keys[1]);
  Expand192Twice<0x04, 0x08>(low, high, &keys[4]);
  Expand192Twice<0x10, 0x20>(low, high, &keys[7]);
  Expand192Twice<0x40, 0x80>(low, high, &keys[10]);
}

RAZODARUVI_AES_INLINE inline void ExpandKey(const std::uint8_t* key, Block (&keys)[15]) noexcept {
  keys[0] = LoadBlock(key);
  keys[1] = LoadBlock(key + 16);
  Expand256Each(keys, std::make_index_sequence<7>{});
}

// A block through |Rounds| rounds of the cipher, or of the equivalent inverse
// cipher with its keys: the middle rounds a fold over the index pack R, 0 to
// Rounds - 2, unrolled at any optimisation level, so that the round keys stay
// in registers.
template <bool Inverse, std::size_t Rounds, std::size_t... R>
RAZODARUVI_AES_INLINE inline Block RunRounds(const Block (&keys)[Rounds + 1], Block x,
                                             std::index_sequence<R...> /*unused*/) noexcept {
  x = _mm_xor_si128(x, keys[0]);
  if constexpr (Inverse) {
    ((x = _mm_aesdec_si128(x, keys[R + 1])), ...);
    return _mm_aesdeclast_si128(x, keys[Rounds]);
  } else {
    ((x = _mm_aesenc_si128(x, keys[R + 1])), ...);
    return _mm_aesenclast_si128(x, keys[Rounds]);
  }
}

// Nothing to clear here: the exports clear the vector registers once, after
// the whole call.
RAZODARUVI_AES_INLINE inline void ClearVectorsAfterCall() noexcept {}

}  // namespace
}  // namespace razodaruvi::hardware

#endif  // RAZODARUVI_CIPHER_AES_X86_HPP_
