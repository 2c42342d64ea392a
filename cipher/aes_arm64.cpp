// AES on the ARMv8 Cryptography Extensions (AESE, AESD, AESMC, AESIMC): the
// arm64:: functions of aes_paths.hpp.
//
// Only the functions marked with the target attribute below may use the AES
// instructions, and the dispatch calls them only on a processor that has
// them (cpu_features.hpp), so the rest of the library still runs on an ARMv8
// processor without them; no file is compiled for a newer processor than the
// build's baseline.
//
// Every function of the path clears the vector registers v0 to v31 before it
// returns, so that no round key or block is left in them for later code to
// spill or read.
#include "cipher/aes_paths.hpp"

#if defined(__aarch64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__

#include <arm_neon.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "cipher/aes.hpp"
#include "razodaruvi_wipe.hpp"

// An attribute, which neither a function nor a constant can carry.
#define RAZODARUVI_ARM64_AES __attribute__((target("+crypto")))
#define RAZODARUVI_ARM64_AES_INLINE __attribute__((target("+crypto"), always_inline)) inline

namespace razodaruvi::arm64 {

static_assert(kHardwareBuilt, "aes_paths.hpp names this path as the build's hardware path");

namespace {

// Round keys for |Rounds| rounds, meant to live in registers for one call.
template <std::size_t Rounds>
struct Schedule {
  std::array<uint8x16_t, Rounds + 1> key;
};

// The round constants of the key expansion, one per group of key words.
constexpr std::array<std::uint32_t, 10> kRoundConstants = {0x01, 0x02, 0x04, 0x08, 0x10,
                                                           0x20, 0x40, 0x80, 0x1B, 0x36};

// The context holds each round key as four big-endian words; in memory on
// this little-endian processor that is every group of four bytes reversed.
RAZODARUVI_ARM64_AES_INLINE uint8x16_t LoadRoundKey(const std::uint32_t* words) noexcept {
  return vrev32q_u8(vld1q_u8(reinterpret_cast<const std::uint8_t*>(words)));
}

RAZODARUVI_ARM64_AES_INLINE void StoreRoundKey(std::uint32_t* words, uint8x16_t key) noexcept {
  vst1q_u8(reinterpret_cast<std::uint8_t*>(words), vrev32q_u8(key));
}

// In the key expansion a vector holds four key words in their byte order;
// as 32-bit lanes, the first byte of a word is the low byte of its lane.
RAZODARUVI_ARM64_AES_INLINE uint32x4_t Words(uint8x16_t x) noexcept {
  return vreinterpretq_u32_u8(x);
}

RAZODARUVI_ARM64_AES_INLINE uint8x16_t Bytes(uint32x4_t x) noexcept {
  return vreinterpretq_u8_u32(x);
}

// Word i becomes the XOR of words 0..i: the chained XORs of one key
// expansion group.
RAZODARUVI_ARM64_AES_INLINE uint32x4_t PrefixXor(uint32x4_t x) noexcept {
  const uint32x4_t zero = vdupq_n_u32(0);
  x = veorq_u32(x, vextq_u32(zero, x, 3));
  return veorq_u32(x, vextq_u32(zero, x, 2));
}

// SubWord on every lane. When all four columns of the state are equal,
// ShiftRows leaves it as it is, so AESE with a zero round key is SubBytes
// alone: the S-box without a table, in constant time.
RAZODARUVI_ARM64_AES_INLINE uint32x4_t SubWordEachLane(uint8x16_t sameColumns) noexcept {
  return Words(vaeseq_u8(sameColumns, vdupq_n_u8(0)));
}

// RotWord of word |Lane| in all four lanes.
template <int Lane>
RAZODARUVI_ARM64_AES_INLINE uint8x16_t RotatedInEveryLane(uint32x4_t x) noexcept {
  constexpr std::uint8_t b = 4 * Lane;
  constexpr std::array<std::uint8_t, 16> order = {b + 1, b + 2, b + 3, b, b + 1, b + 2, b + 3, b,
                                                  b + 1, b + 2, b + 3, b, b + 1, b + 2, b + 3, b};
  return vqtbl1q_u8(Bytes(x), vld1q_u8(order.data()));
}

// SubWord(RotWord(word |Lane|)) ^ rcon, in every lane.
template <int Lane>
RAZODARUVI_ARM64_AES_INLINE uint32x4_t KeyScheduleCore(uint32x4_t x, std::uint32_t rcon) noexcept {
  return veorq_u32(SubWordEachLane(RotatedInEveryLane<Lane>(x)), vdupq_n_u32(rcon));
}

// AES-128: the next round key from the previous one.
RAZODARUVI_ARM64_AES_INLINE uint8x16_t Expand128(uint8x16_t previous, std::uint32_t rcon) noexcept {
  const uint32x4_t w = Words(previous);
  return Bytes(veorq_u32(PrefixXor(w), KeyScheduleCore<3>(w, rcon)));
}

// AES-256, first half of a group: from the round keys two and one back, with
// RotWord, SubWord and the round constant on the last word.
RAZODARUVI_ARM64_AES_INLINE uint8x16_t Expand256Rotated(uint8x16_t twoBack, uint8x16_t oneBack,
                                                        std::uint32_t rcon) noexcept {
  return Bytes(veorq_u32(PrefixXor(Words(twoBack)), KeyScheduleCore<3>(Words(oneBack), rcon)));
}

// AES-256, second half: SubWord alone on the last word.
RAZODARUVI_ARM64_AES_INLINE uint8x16_t Expand256Plain(uint8x16_t twoBack,
                                                      uint8x16_t oneBack) noexcept {
  const uint8x16_t last = Bytes(vdupq_laneq_u32(Words(oneBack), 3));
  return Bytes(veorq_u32(PrefixXor(Words(twoBack)), SubWordEachLane(last)));
}

// AES-192 works in groups of six words: |low| holds words 0..3 of a group,
// lanes 0 and 1 of |high| words 4 and 5; lanes 2 and 3 of |high| are scratch.
RAZODARUVI_ARM64_AES_INLINE void Expand192(uint32x4_t& low, uint32x4_t& high,
                                           std::uint32_t rcon) noexcept {
  low = veorq_u32(PrefixXor(low), KeyScheduleCore<1>(high, rcon));
  const uint32x4_t last = vdupq_laneq_u32(low, 3);
  high = veorq_u32(veorq_u32(high, vextq_u32(vdupq_n_u32(0), high, 3)), last);
}

template <std::size_t Rounds>
RAZODARUVI_ARM64_AES_INLINE void StoreSchedule(CipherContext& context,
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
    StoreRoundKey(dec + 4 * r, vaesimcq_u8(s.key[Rounds - r]));
  }
  StoreRoundKey(dec + 4 * Rounds, s.key[0]);
}

// The AES-128 round keys of |key|.
RAZODARUVI_ARM64_AES_INLINE Schedule<10> Schedule128(const std::uint8_t* key) noexcept {
  Schedule<10> s;
  s.key[0] = vld1q_u8(key);
  for (std::size_t r = 1; r <= 10; ++r) {
    s.key[r] = Expand128(s.key[r - 1], kRoundConstants[r - 1]);
  }
  return s;
}

// The AES-192 round keys of |key|.
RAZODARUVI_ARM64_AES_INLINE Schedule<12> Schedule192(const std::uint8_t* key) noexcept {
  Schedule<12> s;
  uint32x4_t low = Words(vld1q_u8(key));
  uint32x4_t high = vcombine_u32(vreinterpret_u32_u8(vld1_u8(key + 16)), vdup_n_u32(0));
  s.key[0] = Bytes(low);
  // Two groups, twelve words, are three round keys: words 4 and 5 of the
  // group before with words 0 and 1 of the first, then the first's words 2
  // to 5, then the second's words 0 to 3.
  for (std::size_t pair = 0; pair < 4; ++pair) {
    const uint32x4_t before = high;
    Expand192(low, high, kRoundConstants[2 * pair]);
    s.key[3 * pair + 1] = Bytes(vcombine_u32(vget_low_u32(before), vget_low_u32(low)));
    s.key[3 * pair + 2] = Bytes(vextq_u32(low, high, 2));
    Expand192(low, high, kRoundConstants[2 * pair + 1]);
    s.key[3 * pair + 3] = Bytes(low);
  }
  return s;
}

// The AES-256 round keys of |key|.
RAZODARUVI_ARM64_AES_INLINE Schedule<14> Schedule256(const std::uint8_t* key) noexcept {
  Schedule<14> s;
  s.key[0] = vld1q_u8(key);
  s.key[1] = vld1q_u8(key + 16);
  for (std::size_t r = 2; r <= 14; r += 2) {
    s.key[r] = Expand256Rotated(s.key[r - 2], s.key[r - 1], kRoundConstants[r / 2 - 1]);
    if (r < 14) {
      s.key[r + 1] = Expand256Plain(s.key[r - 1], s.key[r]);
    }
  }
  return s;
}

template <std::size_t Rounds>
RAZODARUVI_ARM64_AES_INLINE Schedule<Rounds> LoadSchedule(const std::uint32_t* words) noexcept {
  Schedule<Rounds> s;
  for (std::size_t r = 0; r <= Rounds; ++r) {
    s.key[r] = LoadRoundKey(words + 4 * r);
  }
  return s;
}

// AESE is AddRoundKey, ShiftRows and SubBytes; AESMC is MixColumns. The
// middle rounds are folds over an index pack, so they are unrolled at any
// optimisation level and the round keys stay in registers; each AESE is
// followed directly by its AESMC, a pair that many cores run as one.
template <std::size_t Rounds, std::size_t... R>
RAZODARUVI_ARM64_AES_INLINE uint8x16_t EncryptWith(const Schedule<Rounds>& s, uint8x16_t x,
                                                   std::index_sequence<R...> /*unused*/) noexcept {
  ((x = vaesmcq_u8(vaeseq_u8(x, s.key[R]))), ...);
  return veorq_u8(vaeseq_u8(x, s.key[Rounds - 1]), s.key[Rounds]);
}

template <std::size_t Rounds>
RAZODARUVI_ARM64_AES_INLINE uint8x16_t Encrypt(const Schedule<Rounds>& s, uint8x16_t x) noexcept {
  return EncryptWith(s, x, std::make_index_sequence<Rounds - 1>{});
}

// With the equivalent inverse cipher's keys, AESD and AESIMC run the
// inverse rounds in the same shape.
template <std::size_t Rounds, std::size_t... R>
RAZODARUVI_ARM64_AES_INLINE uint8x16_t DecryptWith(const Schedule<Rounds>& s, uint8x16_t x,
                                                   std::index_sequence<R...> /*unused*/) noexcept {
  ((x = vaesimcq_u8(vaesdq_u8(x, s.key[R]))), ...);
  return veorq_u8(vaesdq_u8(x, s.key[Rounds - 1]), s.key[Rounds]);
}

template <std::size_t Rounds>
RAZODARUVI_ARM64_AES_INLINE uint8x16_t Decrypt(const Schedule<Rounds>& s, uint8x16_t x) noexcept {
  return DecryptWith(s, x, std::make_index_sequence<Rounds - 1>{});
}

// One block of |in| into |out|, with the context's keys for |Rounds|
// rounds loaded once.
template <std::size_t Rounds>
RAZODARUVI_ARM64_AES_INLINE void EncryptOne(const CipherContext& context, const std::uint8_t* in,
                                            std::uint8_t* out) noexcept {
  vst1q_u8(out, Encrypt(LoadSchedule<Rounds>(context.encKeys.data()), vld1q_u8(in)));
}

template <std::size_t Rounds>
RAZODARUVI_ARM64_AES_INLINE void DecryptOne(const CipherContext& context, const std::uint8_t* in,
                                            std::uint8_t* out) noexcept {
  vst1q_u8(out, Decrypt(LoadSchedule<Rounds>(context.decKeys.data()), vld1q_u8(in)));
}

// CBC over |blocks| blocks with round keys already in registers, which stay
// there for the whole call: the hardware path keeps its own CBC loops for
// that.
template <std::size_t Rounds>
RAZODARUVI_ARM64_AES_INLINE void EncryptChain(const Schedule<Rounds>& s, std::uint8_t* iv,
                                              const std::uint8_t* in, std::uint8_t* out,
                                              std::size_t blocks) noexcept {
  uint8x16_t chain = vld1q_u8(iv);
  for (std::size_t b = 0; b < blocks; ++b) {
    chain = Encrypt(s, veorq_u8(vld1q_u8(in + 16 * b), chain));
    vst1q_u8(out + 16 * b, chain);
  }
  vst1q_u8(iv, chain);
}

template <std::size_t Rounds>
RAZODARUVI_ARM64_AES_INLINE void DecryptChain(const Schedule<Rounds>& s, std::uint8_t* iv,
                                              const std::uint8_t* in, std::uint8_t* out,
                                              std::size_t blocks) noexcept {
  uint8x16_t chain = vld1q_u8(iv);
  for (std::size_t b = 0; b < blocks; ++b) {
    const uint8x16_t c = vld1q_u8(in + 16 * b);  // read before the store: |in| may be |out|
    vst1q_u8(out + 16 * b, veorq_u8(Decrypt(s, c), chain));
    chain = c;
  }
  vst1q_u8(iv, chain);
}

}  // namespace

RAZODARUVI_ARM64_AES void SetKey(CipherContext& context, const std::uint8_t* key,
                                 KeyBits bits) noexcept {
  switch (bits) {
    case KeyBits::k192:
      StoreSchedule(context, Schedule192(key));
      break;
    case KeyBits::k256:
      StoreSchedule(context, Schedule256(key));
      break;
    default:
      StoreSchedule(context, Schedule128(key));
      break;
  }
  detail::clear_vector_registers();
}

RAZODARUVI_ARM64_AES void EncryptBlock(const CipherContext& context,
                                       std::span<const std::uint8_t, 16> in,
                                       std::span<std::uint8_t, 16> out) noexcept {
  switch (context.rounds) {
    case 12:
      EncryptOne<12>(context, in.data(), out.data());
      break;
    case 14:
      EncryptOne<14>(context, in.data(), out.data());
      break;
    default:
      EncryptOne<10>(context, in.data(), out.data());
      break;
  }
  detail::clear_vector_registers();
}

RAZODARUVI_ARM64_AES void DecryptBlock(const CipherContext& context,
                                       std::span<const std::uint8_t, 16> in,
                                       std::span<std::uint8_t, 16> out) noexcept {
  switch (context.rounds) {
    case 12:
      DecryptOne<12>(context, in.data(), out.data());
      break;
    case 14:
      DecryptOne<14>(context, in.data(), out.data());
      break;
    default:
      DecryptOne<10>(context, in.data(), out.data());
      break;
  }
  detail::clear_vector_registers();
}

RAZODARUVI_ARM64_AES void CbcEncrypt(const CipherContext& context, std::span<std::uint8_t, 16> iv,
                                     const std::uint8_t* in, std::uint8_t* out,
                                     std::size_t blocks) noexcept {
  const std::uint32_t* keys = context.encKeys.data();
  switch (context.rounds) {
    case 12:
      EncryptChain(LoadSchedule<12>(keys), iv.data(), in, out, blocks);
      break;
    case 14:
      EncryptChain(LoadSchedule<14>(keys), iv.data(), in, out, blocks);
      break;
    default:
      EncryptChain(LoadSchedule<10>(keys), iv.data(), in, out, blocks);
      break;
  }
  detail::clear_vector_registers();
}

RAZODARUVI_ARM64_AES void CbcDecrypt(const CipherContext& context, std::span<std::uint8_t, 16> iv,
                                     const std::uint8_t* in, std::uint8_t* out,
                                     std::size_t blocks) noexcept {
  const std::uint32_t* keys = context.decKeys.data();
  switch (context.rounds) {
    case 12:
      DecryptChain(LoadSchedule<12>(keys), iv.data(), in, out, blocks);
      break;
    case 14:
      DecryptChain(LoadSchedule<14>(keys), iv.data(), in, out, blocks);
      break;
    default:
      DecryptChain(LoadSchedule<10>(keys), iv.data(), in, out, blocks);
      break;
  }
  detail::clear_vector_registers();
}

// With a 128-bit key, one step, as on AES-NI: the rounds of each block start
// as soon as their round key exists, and the schedules are stored after the
// ciphertext.
RAZODARUVI_ARM64_AES void SetKeyCbcEncrypt(CipherContext& context, const std::uint8_t* key,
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
  detail::clear_vector_registers();
}

}  // namespace razodaruvi::arm64

#endif
