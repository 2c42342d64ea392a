// SPDX-License-Identifier: Apache-2.0
// The hardware path: the hardware:: functions of aes_paths.hpp, written once
// over the primitives of the processor's AES instructions (aes_x86.hpp or
// aes_arm64.hpp), with CBC loops of its own that keep the round keys in
// registers for the whole call.
//
// Only the functions marked with the primitives' target attribute may use
// those instructions, and the dispatch calls them only on a processor that
// has them (cpu_features.hpp), so the rest of the library still runs on one
// without them; no file is compiled for a newer processor than the build's
// baseline.
#include "cipher/aes_paths.hpp"

#if defined(RAZODARUVI_AES_HARDWARE_X86) || defined(RAZODARUVI_AES_HARDWARE_ARM64)

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "cipher/aes.hpp"

#if defined(RAZODARUVI_AES_HARDWARE_X86)
#include "cipher/aes_x86.hpp"
#else
#include "cipher/aes_arm64.hpp"
#endif

namespace razodaruvi::hardware {
namespace {

// Round keys for |Rounds| rounds, loaded once per call and meant to stay in
// registers. A plain array, since a vector type loses its attributes as a
// template argument.
template <std::size_t Rounds>
struct Schedule {
  Block key[Rounds + 1];
};

// The round keys of |key|.
template <std::size_t Rounds>
RAZODARUVI_AES_INLINE inline Schedule<Rounds> KeySchedule(const std::uint8_t* key) noexcept {
  Schedule<Rounds> s;
  ExpandKey(key, s.key);
  return s;
}

// |x| through the cipher, or through the inverse cipher with its keys.
template <bool Inverse, std::size_t Rounds>
RAZODARUVI_AES_INLINE inline Block Crypt(const Schedule<Rounds>& s, Block x) noexcept {
  return RunRounds<Inverse, Rounds>(s.key, x, std::make_index_sequence<Rounds - 1>{});
}

RAZODARUVI_AES_INLINE inline Block LoadRoundKey(const std::uint32_t* words) noexcept {
  return SwapWordBytes(LoadBlock(reinterpret_cast<const std::uint8_t*>(words)));
}

RAZODARUVI_AES_INLINE inline void StoreRoundKey(std::uint32_t* words, Block key) noexcept {
  StoreBlock(reinterpret_cast<std::uint8_t*>(words), SwapWordBytes(key));
}

template <std::size_t Rounds>
RAZODARUVI_AES_INLINE inline Schedule<Rounds> LoadSchedule(const std::uint32_t* words) noexcept {
  Schedule<Rounds> s;
  for (std::size_t r = 0; r <= Rounds; ++r) {
    s.key[r] = LoadRoundKey(words + 4 * r);
  }
  return s;
}

template <std::size_t Rounds>
RAZODARUVI_AES_INLINE inline void StoreSchedule(CipherContext& context,
                                                const Schedule<Rounds>& s) noexcept {
  context.rounds = static_cast<std::int32_t>(Rounds);
  std::uint32_t* enc = context.encKeys.data();
  std::uint32_t* dec = context.decKeys.data();
  for (std::size_t r = 0; r <= Rounds; ++r) {
    StoreRoundKey(enc + 4 * r, s.key[r]);
  }
  // The equivalent inverse cipher: the keys backwards, InvMixColumns on all
  // but the outer two.
  StoreRoundKey(dec, s.key[Rounds]);
  for (std::size_t r = 1; r < Rounds; ++r) {
    StoreRoundKey(dec + 4 * r, InvMixColumns(s.key[Rounds - r]));
  }
  StoreRoundKey(dec + 4 * Rounds, s.key[0]);
}

// CBC over |blocks| blocks with round keys already in registers, which stay
// there for the whole call.
template <bool Inverse, std::size_t Rounds>
RAZODARUVI_AES_INLINE inline void Chain(const Schedule<Rounds>& s, std::uint8_t* iv,
                                        const std::uint8_t* in, std::uint8_t* out,
                                        std::size_t blocks) noexcept {
  Block chain = LoadBlock(iv);
  for (std::size_t b = 0; b < blocks; ++b) {
    const Block x = LoadBlock(in + 16 * b);  // read before the store: |in| may be |out|
    if constexpr (Inverse) {
      StoreBlock(out + 16 * b, XorBlocks(Crypt<true>(s, x), chain));
      chain = x;
    } else {
      chain = Crypt<false>(s, XorBlocks(x, chain));
      StoreBlock(out + 16 * b, chain);
    }
  }
  StoreBlock(iv, chain);
}

// Calls |run| with the context's round keys for the cipher or the inverse
// cipher, loaded into registers for the context's round count, so that each
// count gets its unrolled rounds; then clears what the primitives ask to be
// cleared.
template <bool Inverse, typename Run>
RAZODARUVI_AES_INLINE inline void WithSchedule(const CipherContext& context, Run run) noexcept {
  const std::uint32_t* words = Inverse ? context.decKeys.data() : context.encKeys.data();
  switch (context.rounds) {
    case 12:
      run(LoadSchedule<12>(words));
      break;
    case 14:
      run(LoadSchedule<14>(words));
      break;
    default:
      run(LoadSchedule<10>(words));
      break;
  }
  ClearVectorsAfterCall();
}

}  // namespace

RAZODARUVI_AES void SetKey(CipherContext& context, const std::uint8_t* key, KeyBits bits) noexcept {
  switch (bits) {
    case KeyBits::k192:
      StoreSchedule(context, KeySchedule<12>(key));
      break;
    case KeyBits::k256:
      StoreSchedule(context, KeySchedule<14>(key));
      break;
    default:
      StoreSchedule(context, KeySchedule<10>(key));
      break;
  }
  ClearVectorsAfterCall();
}

RAZODARUVI_AES void EncryptBlock(const CipherContext& context, std::span<const std::uint8_t, 16> in,
                                 std::span<std::uint8_t, 16> out) noexcept {
  WithSchedule<false>(context, [&](const auto& s) RAZODARUVI_AES_INLINE {
    StoreBlock(out.data(), Crypt<false>(s, LoadBlock(in.data())));
  });
}

RAZODARUVI_AES void DecryptBlock(const CipherContext& context, std::span<const std::uint8_t, 16> in,
                                 std::span<std::uint8_t, 16> out) noexcept {
  WithSchedule<true>(context, [&](const auto& s) RAZODARUVI_AES_INLINE {
    StoreBlock(out.data(), Crypt<true>(s, LoadBlock(in.data())));
  });
}

RAZODARUVI_AES void CbcEncrypt(const CipherContext& context, std::span<std::uint8_t, 16> iv,
                               const std::uint8_t* in, std::uint8_t* out,
                               std::size_t blocks) noexcept {
  WithSchedule<false>(context, [&](const auto& s) RAZODARUVI_AES_INLINE {
    Chain<false>(s, iv.data(), in, out, blocks);
  });
}

RAZODARUVI_AES void CbcDecrypt(const CipherContext& context, std::span<std::uint8_t, 16> iv,
                               const std::uint8_t* in, std::uint8_t* out,
                               std::size_t blocks) noexcept {
  WithSchedule<true>(context, [&](const auto& s) RAZODARUVI_AES_INLINE {
    Chain<true>(s, iv.data(), in, out, blocks);
  });
}

// With a 128-bit key, one step: the rounds of each block start as soon as
// their round key exists, and the stores of both schedules come after the
// ciphertext.
RAZODARUVI_AES void SetKeyCbcEncrypt(CipherContext& context, const std::uint8_t* key, KeyBits bits,
                                     std::span<std::uint8_t, 16> iv, const std::uint8_t* in,
                                     std::uint8_t* out, std::size_t blocks) noexcept {
  if (bits != KeyBits::k128) {
    SetKey(context, key, bits);
    return CbcEncrypt(context, iv, in, out, blocks);
  }
  const Schedule<10> s = KeySchedule<10>(key);
  Chain<false>(s, iv.data(), in, out, blocks);
  StoreSchedule(context, s);
  ClearVectorsAfterCall();
}

}  // namespace razodaruvi::hardware

#endif
