// AES on AES-NI: the aesni:: functions of aes_paths.hpp, in 64-bit and
// 32-bit x86 builds.
//
// Only the functions marked with the target attribute below may use the AES
// and SSSE3 instructions, and the dispatch calls them only on a processor
// that has both (cpu_features.hpp), so the rest of the library still runs on
// one without them; no file is compiled for a newer processor than the
// build's baseline.
#include "cipher/aes_paths.hpp"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "cipher/aes.hpp"

// An attribute, which neither a function nor a constant can carry. A 32-bit
// caller keeps the stack aligned to 4 bytes only (the Windows convention),
// and the vector spills there need 16: the entry points realign it.
#if defined(__i386__)
#define RAZODARUVI_AESNI __attribute__((target("aes,ssse3"), force_align_arg_pointer))
#else
#define RAZODARUVI_AESNI __attribute__((target("aes,ssse3")))
#endif
#define RAZODARUVI_AESNI_INLINE __attribute__((target("aes,ssse3"), always_inline)) inline

namespace razodaruvi::aesni {

static_assert(kHardwareBuilt, "aes_paths.hpp names this path as the build's hardware path");

namespace {

// Round keys for |Rounds| rounds, loaded once per call. A plain array, since
// a vector type loses its attributes as a template argument.
template <std::size_t Rounds>
struct Schedule {
  __m128i key[Rounds + 1];
};

// The context holds each round key as four big-endian words; in memory on
// this little-endian processor that is every group of four bytes reversed.
RAZODARUVI_AESNI_INLINE __m128i SwapWordBytes(__m128i x) noexcept {
  const __m128i order = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  return _mm_shuffle_epi8(x, order);
}

RAZODARUVI_AESNI_INLINE __m128i LoadRoundKey(const std::uint32_t* words) noexcept {
  return SwapWordBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)));
}

RAZODARUVI_AESNI_INLINE void StoreRoundKey(std::uint32_t* words, __m128i key) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(words), SwapWordBytes(key));
}

RAZODARUVI_AESNI_INLINE __m128i LoadBlock(const std::uint8_t* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

RAZODARUVI_AESNI_INLINE void StoreBlock(std::uint8_t* p, __m128i x) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
}

// Word i becomes the XOR of words 0..i: the chained XORs of one key
// expansion group.
RAZODARUVI_AESNI_INLINE __m128i PrefixXor(__m128i x) noexcept {
  x = _mm_xor_si128(x, _mm_slli_si128(x, 4));
  return _mm_xor_si128(x, _mm_slli_si128(x, 8));
}

// AESKEYGENASSIST gives SubWord(w1), RotWord(SubWord(w1)) ^ rcon,
// SubWord(w3), RotWord(SubWord(w3)) ^ rcon for the words w0..w3 of its input;
// the shuffles below pick and broadcast one of them.

// AES-128: the next round key from the previous one.
template <int Rcon>
RAZODARUVI_AESNI_INLINE __m128i Expand128(__m128i previous) noexcept {
  const __m128i t = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(previous, Rcon), 0xFF);
  return _mm_xor_si128(PrefixXor(previous), t);
}

// AES-256, first half of a group: from the round keys two and one back, with
// RotWord, SubWord and the round constant on the last word.
template <int Rcon>
RAZODARUVI_AESNI_INLINE __m128i Expand256Rotated(__m128i twoBack, __m128i oneBack) noexcept {
  const __m128i t = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(oneBack, Rcon), 0xFF);
  return _mm_xor_si128(PrefixXor(twoBack), t);
}

// AES-256, second half: SubWord alone on the last word.
RAZODARUVI_AESNI_INLINE __m128i Expand256Plain(__m128i twoBack, __m128i oneBack) noexcept {
  const __m128i t = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(oneBack, 0), 0xAA);
  return _mm_xor_si128(PrefixXor(twoBack), t);
}

// AES-192 works in groups of six words: |low| holds words 0..3 of a group,
// the low half of |high| words 4 and 5; the upper half of |high| is scratch.
template <int Rcon>
RAZODARUVI_AESNI_INLINE void Expand192(__m128i& low, __m128i& high) noexcept {
  const __m128i t = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(high, Rcon), 0x55);
  low = _mm_xor_si128(PrefixXor(low), t);
  const __m128i last = _mm_shuffle_epi32(low, 0xFF);
  high = _mm_xor_si128(_mm_xor_si128(high, _mm_slli_si128(high, 4)), last);
}

// Two groups, twelve words, are three round keys: words 4 and 5 of the group
// before with words 0 and 1 of the first, then the first's words 2 to 5, then
// the second's words 0 to 3.
template <int RconFirst, int RconSecond>
RAZODARUVI_AESNI_INLINE void Expand192Twice(__m128i& low, __m128i& high, __m128i* keys) noexcept {
  const __m128i before = high;
  Expand192<RconFirst>(low, high);
  keys[0] = _mm_unpacklo_epi64(before, low);
  keys[1] = _mm_alignr_epi8(high, low, 8);
  Expand192<RconSecond>(low, high);
  keys[2] = low;
}

template <std::size_t Rounds>
RAZODARUVI_AESNI_INLINE void StoreSchedule(CipherContext& context,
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
    StoreRoundKey(dec + 4 * r, _mm_aesimc_si128(s.key[Rounds - r]));
  }
  StoreRoundKey(dec + 4 * Rounds, s.key[0]);
}

// The AES-128 round keys of |key|, in registers.
RAZODARUVI_AESNI_INLINE Schedule<10> Schedule128(const std::uint8_t* key) noexcept {
  Schedule<10> s;
  s.key[0] = LoadBlock(key);
  s.key[1] = Expand128<0x01>(s.key[0]);
  s.key[2] = Expand128<0x02>(s.key[1]);
  s.key[3] = Expand128<0x04>(s.key[2]);
  s.key[4] = Expand128<0x08>(s.key[3]);
  s.key[5] = Expand128<0x10>(s.key[4]);
  s.key[6] = Expand128<0x20>(s.key[5]);
  s.key[7] = Expand128<0x40>(s.key[6]);
  s.key[8] = Expand128<0x80>(s.key[7]);
  s.key[9] = Expand128<0x1B>(s.key[8]);
  s.key[10] = Expand128<0x36>(s.key[9]);
  return s;
}

// The AES-192 round keys of |key|.
RAZODARUVI_AESNI_INLINE Schedule<12> Schedule192(const std::uint8_t* key) noexcept {
  Schedule<12> s;
  __m128i low = LoadBlock(key);
  __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(key + 16));
  s.key[0] = low;
  Expand192Twice<0x01, 0x02>(low, high, &s.key[1]);
  Expand192Twice<0x04, 0x08>(low, high, &s.key[4]);
  Expand192Twice<0x10, 0x20>(low, high, &s.key[7]);
  Expand192Twice<0x40, 0x80>(low, high, &s.key[10]);
  return s;
}

// The AES-256 round keys of |key|.
RAZODARUVI_AESNI_INLINE Schedule<14> Schedule256(const std::uint8_t* key) noexcept {
  Schedule<14> s;
  s.key[0] = LoadBlock(key);
  s.key[1] = LoadBlock(key + 16);
  s.key[2] = Expand256Rotated<0x01>(s.key[0], s.key[1]);
  s.key[3] = Expand256Plain(s.key[1], s.key[2]);
  s.key[4] = Expand256Rotated<0x02>(s.key[2], s.key[3]);
  s.key[5] = Expand256Plain(s.key[3], s.key[4]);
  s.key[6] = Expand256Rotated<0x04>(s.key[4], s.key[5]);
  s.key[7] = Expand256Plain(s.key[5], s.key[6]);
  s.key[8] = Expand256Rotated<0x08>(s.key[6], s.key[7]);
  s.key[9] = Expand256Plain(s.key[7], s.key[8]);
  s.key[10] = Expand256Rotated<0x10>(s.key[8], s.key[9]);
  s.key[11] = Expand256Plain(s.key[9], s.key[10]);
  s.key[12] = Expand256Rotated<0x20>(s.key[10], s.key[11]);
  s.key[13] = Expand256Plain(s.key[11], s.key[12]);
  s.key[14] = Expand256Rotated<0x40>(s.key[12], s.key[13]);
  return s;
}

template <std::size_t Rounds>
RAZODARUVI_AESNI_INLINE Schedule<Rounds> LoadSchedule(const std::uint32_t* words) noexcept {
  Schedule<Rounds> s;
  for (std::size_t r = 0; r <= Rounds; ++r) {
    s.key[r] = LoadRoundKey(words + 4 * r);
  }
  return s;
}

// The middle rounds as a fold over an index pack, unrolled at any optimisation
// level.
template <std::size_t Rounds, std::size_t... R>
RAZODARUVI_AESNI_INLINE __m128i EncryptWith(const Schedule<Rounds>& s, __m128i x,
                                            std::index_sequence<R...> /*unused*/) noexcept {
  x = _mm_xor_si128(x, s.key[0]);
  ((x = _mm_aesenc_si128(x, s.key[R + 1])), ...);
  return _mm_aesenclast_si128(x, s.key[Rounds]);
}

template <std::size_t Rounds>
RAZODARUVI_AESNI_INLINE __m128i Encrypt(const Schedule<Rounds>& s, __m128i x) noexcept {
  return EncryptWith(s, x, std::make_index_sequence<Rounds - 1>{});
}

template <std::size_t Rounds, std::size_t... R>
RAZODARUVI_AESNI_INLINE __m128i DecryptWith(const Schedule<Rounds>& s, __m128i x,
                                            std::index_sequence<R...> /*unused*/) noexcept {
  x = _mm_xor_si128(x, s.key[0]);
  ((x = _mm_aesdec_si128(x, s.key[R + 1])), ...);
  return _mm_aesdeclast_si128(x, s.key[Rounds]);
}

template <std::size_t Rounds>
RAZODARUVI_AESNI_INLINE __m128i Decrypt(const Schedule<Rounds>& s, __m128i x) noexcept {
  return DecryptWith(s, x, std::make_index_sequence<Rounds - 1>{});
}

// One block of |in| into |out|, with the context's keys for |Rounds|
// rounds loaded once.
template <std::size_t Rounds>
RAZODARUVI_AESNI_INLINE void EncryptOne(const CipherContext& context, const std::uint8_t* in,
                                        std::uint8_t* out) noexcept {
  StoreBlock(out, Encrypt(LoadSchedule<Rounds>(context.encKeys.data()), LoadBlock(in)));
}

template <std::size_t Rounds>
RAZODARUVI_AESNI_INLINE void DecryptOne(const CipherContext& context, const std::uint8_t* in,
                                        std::uint8_t* out) noexcept {
  StoreBlock(out, Decrypt(LoadSchedule<Rounds>(context.decKeys.data()), LoadBlock(in)));
}

// CBC over |blocks| blocks with round keys already in registers, which stay
// there for the whole call: the hardware path keeps its own CBC loops for
// that.
template <std::size_t Rounds>
RAZODARUVI_AESNI_INLINE void EncryptChain(const Schedule<Rounds>& s, std::uint8_t* iv,
                                          const std::uint8_t* in, std::uint8_t* out,
                                          std::size_t blocks) noexcept {
  __m128i chain = LoadBlock(iv);
  for (std::size_t b = 0; b < blocks; ++b) {
    chain = Encrypt(s, _mm_xor_si128(LoadBlock(in + 16 * b), chain));
    StoreBlock(out + 16 * b, chain);
  }
  StoreBlock(iv, chain);
}

template <std::size_t Rounds>
RAZODARUVI_AESNI_INLINE void DecryptChain(const Schedule<Rounds>& s, std::uint8_t* iv,
                                          const std::uint8_t* in, std::uint8_t* out,
                                          std::size_t blocks) noexcept {
  __m128i chain = LoadBlock(iv);
  for (std::size_t b = 0; b < blocks; ++b) {
    const __m128i c = LoadBlock(in + 16 * b);  // read before the store: |in| may be |out|
    StoreBlock(out + 16 * b, _mm_xor_si128(Decrypt(s, c), chain));
    chain = c;
  }
  StoreBlock(iv, chain);
}

}  // namespace

RAZODARUVI_AESNI void SetKey(CipherContext& context, const std::uint8_t* key,
                             KeyBits bits) noexcept {
  switch (bits) {
    case KeyBits::k192:
      return StoreSchedule(context, Schedule192(key));
    case KeyBits::k256:
      return StoreSchedule(context, Schedule256(key));
    default:
      return StoreSchedule(context, Schedule128(key));
  }
}

RAZODARUVI_AESNI void EncryptBlock(const CipherContext& context,
                                   std::span<const std::uint8_t, 16> in,
                                   std::span<std::uint8_t, 16> out) noexcept {
  switch (context.rounds) {
    case 12:
      return EncryptOne<12>(context, in.data(), out.data());
    case 14:
      return EncryptOne<14>(context, in.data(), out.data());
    default:
      return EncryptOne<10>(context, in.data(), out.data());
  }
}

RAZODARUVI_AESNI void DecryptBlock(const CipherContext& context,
                                   std::span<const std::uint8_t, 16> in,
                                   std::span<std::uint8_t, 16> out) noexcept {
  switch (context.rounds) {
    case 12:
      return DecryptOne<12>(context, in.data(), out.data());
    case 14:
      return DecryptOne<14>(context, in.data(), out.data());
    default:
      return DecryptOne<10>(context, in.data(), out.data());
  }
}

RAZODARUVI_AESNI void CbcEncrypt(const CipherContext& context, std::span<std::uint8_t, 16> iv,
                                 const std::uint8_t* in, std::uint8_t* out,
                                 std::size_t blocks) noexcept {
  const std::uint32_t* keys = context.encKeys.data();
  switch (context.rounds) {
    case 12:
      return EncryptChain(LoadSchedule<12>(keys), iv.data(), in, out, blocks);
    case 14:
      return EncryptChain(LoadSchedule<14>(keys), iv.data(), in, out, blocks);
    default:
      return EncryptChain(LoadSchedule<10>(keys), iv.data(), in, out, blocks);
  }
}

RAZODARUVI_AESNI void CbcDecrypt(const CipherContext& context, std::span<std::uint8_t, 16> iv,
                                 const std::uint8_t* in, std::uint8_t* out,
                                 std::size_t blocks) noexcept {
  const std::uint32_t* keys = context.decKeys.data();
  switch (context.rounds) {
    case 12:
      return DecryptChain(LoadSchedule<12>(keys), iv.data(), in, out, blocks);
    case 14:
      return DecryptChain(LoadSchedule<14>(keys), iv.data(), in, out, blocks);
    default:
      return DecryptChain(LoadSchedule<10>(keys), iv.data(), in, out, blocks);
  }
}

// With a 128-bit key, one step: the rounds of each block start as soon as
// their round key exists, and the stores of both schedules come after the
// ciphertext.
RAZODARUVI_AESNI void SetKeyCbcEncrypt(CipherContext& context, const std::uint8_t* key,
                                       KeyBits bits, std::span<std::uint8_t, 16> iv,
                                       const std::uint8_t* in, std::uint8_t* out,
                                       std::size_t blocks) noexcept {
  if (bits != KeyBits::k128) {
    SetKey(context, key, bits);
    return CbcEncrypt(context, iv, in, out, blocks);
  }
  const Schedule<10> s = Schedule128(key);
  EncryptChain(s, iv.data(), in, out, blocks);
  StoreSchedule(context, s);
}

}  // namespace razodaruvi::aesni

#endif
