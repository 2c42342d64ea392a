// SPDX-License-Identifier: Apache-2.0
// The password codec; the contract is in codec.hpp and include/razodaruvi.h.
#include "codec/codec.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "cipher/aes.hpp"
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#include "codec/key_seed.hpp"
#include "codec/secret_marks.hpp"
#include "encoding/base64.hpp"
#include "razodaruvi_wipe.hpp"

namespace razodaruvi {
namespace {

// Sealing never needs more than two blocks.
constexpr std::size_t kSealBlocksSize = 2 * kAesBlockSize;

static_assert(PWD_MAX_PLAIN <= kSealBlocksSize);
static_assert(PWD_MAX_PLAIN > kAesBlockSize, "the longest password takes two blocks");
// The lengths the public header promises are the ones sealing produces.
static_assert(PWD_TAG.size() + B64_EncodedLength(kAesBlockSize) == VUDOV_SEALED_SHORT);
static_assert(PWD_TAG.size() + B64_EncodedLength(kSealBlocksSize) == VUDOV_SEALED_LONG);
static_assert(VUDOV_SEALED_LONG < PWD_WORK_SIZE);
static_assert(PWD_MAX_OPENED < PWD_WORK_SIZE, "the opened text must keep a terminator");

// Length of |text|, reading at most |limit| + 1 bytes; more than |limit| means
// "too long".
std::size_t BoundedLength(const char* text, std::size_t limit) noexcept {
  std::size_t n = 0;
  while (n <= limit && text[n] != '\0') {
    ++n;
  }
  return n;
}

std::span<std::uint8_t> AsBytes(std::span<char> text) noexcept {
  return {reinterpret_cast<std::uint8_t*>(text.data()), text.size()};
}

// Everything of one call that must not outlive it, in one place.
struct CallSecrets {
  std::array<std::uint8_t, 17> seedCopy;
  std::array<std::uint8_t, 17> keyBytes;
  std::array<std::uint8_t, kSealBlocksSize> plain;  // sealing: the zero-padded password
  CipherContext context;
};

// The codec's one key size.
constexpr KeyBits kKeyBits = KeyBits::k128;

// Clears what a call wrote into |s|: the bytes before the context, and the
// round keys of the context, each a clear of fixed size.
void ClearSecrets(CallSecrets& s) noexcept {
  detail::wipe(&s, offsetof(CallSecrets, context));
  Cipher_Wipe(s.context, kKeyBits);
}

// The seed bytes are secret: the key derivation has no branch or memory
// index that depends on one, only masks of 0xFF or 0x00 in each byte. On
// x86-64 it works on all sixteen places in one SSE2 register; elsewhere on
// eight at a time in a 64-bit word, with the functions below.
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t kHigh = ~kLow7;

constexpr std::uint64_t Spread(std::uint64_t highBits) noexcept {
  return (highBits >> 7) * 0xFF;
}

// 0xFF in each byte of |word| that is not zero.
constexpr std::uint64_t NonZeroBytes(std::uint64_t word) noexcept {
  return Spread((((word & kLow7) + kLow7) | word) & kHigh);
}

// Each byte of |mask| ANDed with all the bytes below it.
constexpr std::uint64_t PrefixAnd(std::uint64_t mask) noexcept {
  mask &= (mask << 8) | 0xFFU;
  mask &= (mask << 16) | 0xFFFFU;
  mask &= (mask << 32) | 0xFFFFFFFFU;
  return mask;
}

// Every byte mapped as a seed character: from 0x41 to 0x7F it loses 0x20,
// every other value (up to 0x40 as a signed byte) gains 0x40.
constexpr std::uint64_t MapSeedCharacters(std::uint64_t word) noexcept {
  const std::uint64_t loses = Spread(((word & kLow7) + 0x3F3F3F3F3F3F3F3FULL) & ~word & kHigh);
  const std::uint64_t add = (0xE0E0E0E0E0E0E0E0ULL & loses) | (0x4040404040404040ULL & ~loses);
  // Byte-wise addition: no carry crosses into the next byte.
  return ((word & kLow7) + (add & kLow7)) ^ ((word ^ add) & kHigh);
}

// Checked here on every processor, whichever derivation it uses.
static_assert(MapSeedCharacters(0x7F41402100FF8040ULL) == 0x5F218061403FC080ULL);
static_assert(PrefixAnd(NonZeroBytes(0x4141004141414141ULL)) == 0x000000FFFFFFFFFFULL);

#if !defined(__SSE2__) && !defined(_M_X64)
// Eight bytes, the first in the low bits, whatever the processor's order.
std::uint64_t LoadLittle(const std::uint8_t* bytes) noexcept {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, bytes, sizeof word);
  } else {
    for (std::size_t i = 0; i < sizeof word; ++i) {
      word |= std::uint64_t{bytes[i]} << (8 * i);
    }
  }
  return word;
}

void StoreLittle(std::uint8_t* bytes, std::uint64_t word) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes, &word, sizeof word);
  } else {
    for (std::size_t i = 0; i < sizeof word; ++i) {
      bytes[i] = static_cast<std::uint8_t>(word >> (8 * i));
    }
  }
}

// The derivation on the words, out of line: 32-bit code holds each word in two
// registers and spills the seed's and the key's to the frame, which must be
// one that is cleared. Here it is a frame of its own, which PWD_MakeKey
// clears right after the call.
[[gnu::noinline]] void MakeKeyWords(std::span<std::uint8_t, 17> seedCopy,
                                    std::span<std::uint8_t, 17> keyOut) noexcept {
  const std::uint64_t low = LoadLittle(seedCopy.data());
  const std::uint64_t high = LoadLittle(seedCopy.data() + 8);
  const std::uint64_t mapLow = PrefixAnd(NonZeroBytes(low));
  const std::uint64_t mapHigh = PrefixAnd(NonZeroBytes(high)) & (0 - (mapLow >> 63));
  const std::uint64_t keyLow = (MapSeedCharacters(low) & mapLow) | (low & ~mapLow);
  const std::uint64_t keyHigh = (MapSeedCharacters(high) & mapHigh) | (high & ~mapHigh);
  StoreLittle(seedCopy.data(), keyLow);
  StoreLittle(seedCopy.data() + 8, keyHigh);
  StoreLittle(keyOut.data(), keyLow);
  StoreLittle(keyOut.data() + 8, keyHigh);
}

// MakeKeyWords' frame with room to spare; the residue test checks it.
constexpr std::size_t kKeyWordsFrameBytes = 256;
#endif

}  // namespace

void PWD_MakeKey(std::span<std::uint8_t, 17> seedCopy,
                 std::span<std::uint8_t, 17> keyOut) noexcept {
  // A zero ends the seed: the places before the first zero are mapped, it and
  // the places after it keep their bytes.
#if defined(__SSE2__) || defined(_M_X64)
  // All sixteen places in one register, and the key in one 16-byte store,
  // which the cipher's 16-byte load of it is fed from directly.
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(seedCopy.data()));
  __m128i ended = _mm_cmpeq_epi8(c, _mm_setzero_si128());
  ended = _mm_or_si128(ended, _mm_slli_si128(ended, 1));
  ended = _mm_or_si128(ended, _mm_slli_si128(ended, 2));
  ended = _mm_or_si128(ended, _mm_slli_si128(ended, 4));
  ended = _mm_or_si128(ended, _mm_slli_si128(ended, 8));
  // Signed bytes below 0x41 gain 0x40; the others lose 0x20 (gain 0xE0).
  const __m128i gains = _mm_cmplt_epi8(c, _mm_set1_epi8(0x41));
  const __m128i add = _mm_or_si128(_mm_and_si128(gains, _mm_set1_epi8(0x40)),
                                   _mm_andnot_si128(gains, _mm_set1_epi8(static_cast<char>(0xE0))));
  const __m128i mapped = _mm_add_epi8(c, add);
  const __m128i key = _mm_or_si128(_mm_and_si128(ended, c), _mm_andnot_si128(ended, mapped));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(seedCopy.data()), key);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(keyOut.data()), key);
#else
  MakeKeyWords(seedCopy, keyOut);
  detail::wipe_dead_frames<kKeyWordsFrameBytes>();
#endif
  seedCopy.back() = 0;
  keyOut.back() = 0;
}

std::uint8_t PWD_Crypt(const char* text, std::span<char> out, std::int32_t direction) noexcept {
  const bool opening = direction == PWD_DIR_OPEN;
  CallSecrets s;  // every byte is written before it is read

  // The key first: its derivation then runs while the text is scanned.
  KeySeed_Copy(std::span{s.seedCopy}.first<16>());
  s.seedCopy.back() = 0;
  MarkSecret(std::span{s.seedCopy});
  PWD_MakeKey(s.seedCopy, s.keyBytes);
  MarkSecret(std::span{s.keyBytes});

  std::size_t length = 0;
  // Opening: the decoded ciphertext, and room for a 16-byte store past it.
  std::array<std::uint8_t, PWD_MAX_OPENED + kAesBlockSize> body;
  std::int32_t decoded = 0;
  if (opening) {
    decoded = B64_Decode(std::span{body}.first<PWD_MAX_OPENED>(), text);
    // Whole blocks are decrypted: the tail of the last one is zeros, from one
    // fixed-size store.
    const auto used = static_cast<std::size_t>(std::max(decoded, 0));
    std::fill_n(body.begin() + static_cast<std::ptrdiff_t>(used), kAesBlockSize, 0);
  } else {
    length = BoundedLength(text, PWD_MAX_PLAIN);
    s.plain.fill(0);
    std::copy_n(text, std::min(length, PWD_MAX_PLAIN), s.plain.begin());
    // Its length is public: the text ends at its terminator.
    MarkSecret(std::span{s.plain});
  }

  // The key bytes serve as the key and, in the same buffer, as the chaining
  // value, which CBC overwrites. The key is set up on every path, before any
  // check can fail, so the first call in the process always builds what the
  // cipher needs.
  const auto key = std::span{s.keyBytes}.first<kAesBlockSize>();

  std::uint8_t status = PWD_OK;
  if (opening) {
    Cipher_SetKey(s.context, key, kKeyBits);
    if (decoded == B64_TOO_LONG) {
      status = PWD_FAILED;
    } else {
      // A malformed body (a negative count) decrypts nothing: the empty string.
      const std::size_t padded = Cipher_PaddedLength(decoded);
      Cipher_CbcDecrypt(s.context, key, body, AsBytes(out), decoded);
      out[padded] = '\0';
      // The opened text is the caller's, who reads it up to its terminator.
      MarkPublic(out.first(padded));
    }
  } else if (length > PWD_MAX_PLAIN) {
    Cipher_SetKey(s.context, key, kKeyBits);
    status = PWD_FAILED;
  } else {
    const auto signedLength = static_cast<std::int32_t>(length);
    std::array<std::uint8_t, kSealBlocksSize> cipher{};
    Cipher_SetKeyCbcEncrypt(s.context, key, kKeyBits, key, s.plain, cipher, signedLength);
    // At least one block, even for an empty text, which encrypts nothing.
    const std::size_t cipherLength = std::max(Cipher_PaddedLength(signedLength), kAesBlockSize);
    // Base64 indexes its alphabet with the bytes it encodes: only public ones.
    MarkPublic(std::span{cipher});
    B64_Encode(out, std::span{cipher}.first(cipherLength));
  }

  ClearSecrets(s);
  return status;
}

std::uint8_t PWD_Transform(const char* text, std::span<char> out, std::int32_t direction) noexcept {
  if (direction != PWD_DIR_OPEN) {
    // The tag goes in last, so that a seal that fails writes nothing.
    const std::uint8_t status = PWD_Crypt(text, out.subspan(PWD_TAG.size()), direction);
    if (status == PWD_OK) {
      std::copy(PWD_TAG.begin(), PWD_TAG.end(), out.begin());
    }
    return status;
  }
  if (BoundedLength(text, PWD_TAG.size()) < PWD_TAG.size() ||
      !std::equal(PWD_TAG.begin(), PWD_TAG.end(), text)) {
    return PWD_FAILED;
  }
  return PWD_Crypt(text + PWD_TAG.size(), out, PWD_DIR_OPEN);
}

}  // namespace razodaruvi
