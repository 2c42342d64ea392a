// SPDX-License-Identifier: Apache-2.0
// AES on 32-bit round tables: the table:: functions of aes_paths.hpp but for
// CBC, which is in cbc.cpp.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cipher/aes.hpp"
#include "cipher/aes_paths.hpp"
#include "cipher/once.hpp"

namespace razodaruvi::table {
namespace {

using Table = std::array<std::uint32_t, 256>;

// Computed, not stored, so that the library image carries none of them.
struct CipherTables {
  Table SBoxFwd;              // S(i) in the low byte
  Table SBoxInv;              // InvS(i) in the low byte
  std::array<Table, 4> FwdT;  // FwdT[0][i] = {02}S(i), S(i), S(i), {03}S(i); the others rotated
  std::array<Table, 4> InvT;  // InvT[0][i] = {0e,09,0d,0b}InvS(i); the others rotated
  // KeyInvT[j][i] = InvT[j][S(i)]: InvMixColumns on a key byte, for turning
  // encryption round keys into decryption round keys.
  std::array<Table, 4> KeyInvT;
  std::array<std::uint32_t, 10> RoundConst;
};

constexpr std::uint8_t XTime(std::uint8_t x) noexcept {
  return static_cast<std::uint8_t>((std::uint32_t{x} << 1) ^ ((x & 0x80U) != 0 ? 0x1BU : 0U));
}

constexpr std::uint32_t Word(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2,
                             std::uint32_t b3) noexcept {
  return (b0 << 24) | (b1 << 16) | (b2 << 8) | b3;
}

// Cipher_BuildTables computes the tables into |t|, in place: as a returned
// value they would pass through a copy in the stack frame. Out of line, so
// that the compiler cannot compute them at build time and store them in the
// library image.
[[gnu::noinline]] void Cipher_BuildTables(CipherTables& t) noexcept {
  // Powers and logarithms of the generator 03 turn GF(2^8) products and
  // inverses into table look-ups.
  std::array<std::uint8_t, 256> pow{};
  std::array<std::uint8_t, 256> log{};
  std::uint8_t x = 1;
  for (std::size_t i = 0; i < 256; ++i) {
    pow[i] = x;
    log[x] = static_cast<std::uint8_t>(i);
    x = static_cast<std::uint8_t>(x ^ XTime(x));
  }
  const auto mul = [&](std::uint8_t a, std::uint32_t b) -> std::uint32_t {
    if (a == 0 || b == 0) {
      return 0;
    }
    return pow[(static_cast<std::size_t>(log[a]) + log[b]) % 255];
  };

  x = 1;
  for (auto& rc : t.RoundConst) {
    rc = std::uint32_t{x} << 24;
    x = XTime(x);
  }

  t.SBoxFwd[0] = 0x63;
  t.SBoxInv[0x63] = 0;
  for (std::size_t i = 1; i < 256; ++i) {
    const std::uint8_t inv = pow[255 - log[i]];
    const auto y = static_cast<std::uint8_t>(inv ^ std::rotl(inv, 1) ^ std::rotl(inv, 2) ^
                                             std::rotl(inv, 3) ^ std::rotl(inv, 4) ^ 0x63);
    t.SBoxFwd[i] = y;
    t.SBoxInv[y] = static_cast<std::uint32_t>(i);
  }

  for (std::size_t i = 0; i < 256; ++i) {
    const auto s = static_cast<std::uint8_t>(t.SBoxFwd[i]);
    const std::uint8_t s2 = XTime(s);
    const auto s3 = static_cast<std::uint8_t>(s2 ^ s);
    const std::uint32_t v = t.SBoxInv[i];
    const std::uint32_t fwd = Word(s2, s, s, s3);
    const std::uint32_t inv = Word(mul(0x0E, v), mul(0x09, v), mul(0x0D, v), mul(0x0B, v));
    for (std::size_t j = 0; j < 4; ++j) {
      t.FwdT[j][i] = std::rotr(fwd, static_cast<int>(8 * j));
      t.InvT[j][i] = std::rotr(inv, static_cast<int>(8 * j));
    }
  }

  for (std::size_t j = 0; j < 4; ++j) {
    for (std::size_t i = 0; i < 256; ++i) {
      t.KeyInvT[j][i] = t.InvT[j][t.SBoxFwd[i]];
    }
  }
}

// The tables, built on the first call in the process, exactly once even when
// several threads get there at the same moment (once.hpp), and only read
// afterwards. Only the table path calls it, so a process on the processor's
// AES instructions never builds them.
const CipherTables& Tables() noexcept {
  static constinit CipherTables tables{};
  static constinit Once built;
  built.Run([]() noexcept { Cipher_BuildTables(tables); });
  return tables;
}

constexpr std::uint32_t LoadBe(std::span<const std::uint8_t> p, std::size_t at) noexcept {
  return Word(p[at], p[at + 1], p[at + 2], p[at + 3]);
}

constexpr void StoreBe(std::span<std::uint8_t> p, std::size_t at, std::uint32_t w) noexcept {
  p[at] = static_cast<std::uint8_t>(w >> 24);
  p[at + 1] = static_cast<std::uint8_t>(w >> 16);
  p[at + 2] = static_cast<std::uint8_t>(w >> 8);
  p[at + 3] = static_cast<std::uint8_t>(w);
}

constexpr std::uint32_t B0(std::uint32_t w) noexcept {
  return w >> 24;
}
constexpr std::uint32_t B1(std::uint32_t w) noexcept {
  return (w >> 16) & 0xFF;
}
constexpr std::uint32_t B2(std::uint32_t w) noexcept {
  return (w >> 8) & 0xFF;
}
constexpr std::uint32_t B3(std::uint32_t w) noexcept {
  return w & 0xFF;
}

std::uint32_t SubWord(const Table& s, std::uint32_t w) noexcept {
  return Word(s[B0(w)], s[B1(w)], s[B2(w)], s[B3(w)]);
}

std::uint32_t SubRotWord(const Table& s, std::uint32_t w) noexcept {
  return Word(s[B1(w)], s[B2(w)], s[B3(w)], s[B0(w)]);
}

std::uint32_t InvMixColumn(const CipherTables& t, std::uint32_t w) noexcept {
  return t.KeyInvT[0][B0(w)] ^ t.KeyInvT[1][B1(w)] ^ t.KeyInvT[2][B2(w)] ^ t.KeyInvT[3][B3(w)];
}

using State = std::array<std::uint32_t, 4>;

State Load(std::span<const std::uint8_t, 16> in, std::span<const std::uint32_t> roundKey) noexcept {
  return {LoadBe(in, 0) ^ roundKey[0], LoadBe(in, 4) ^ roundKey[1], LoadBe(in, 8) ^ roundKey[2],
          LoadBe(in, 12) ^ roundKey[3]};
}

void Store(std::span<std::uint8_t, 16> out, const State& x) noexcept {
  for (std::size_t j = 0; j < 4; ++j) {
    StoreBe(out, 4 * j, x[j]);
  }
}

// One block of |in| into |out| through the cipher's rounds with the
// context's keys, or the inverse cipher's with its own. Column c of each
// round's output takes its byte of row j from column c + step * j of the
// input: step 1 is the cipher's ShiftRows, step 3 the inverse cipher's
// InvShiftRows.
template <bool Inverse>
void RunRounds(const CipherContext& context, std::span<const std::uint8_t, 16> in,
               std::span<std::uint8_t, 16> out) noexcept {
  const CipherTables& t = Tables();
  const auto& T = Inverse ? t.InvT : t.FwdT;
  const auto& S = Inverse ? t.SBoxInv : t.SBoxFwd;
  const std::span<const std::uint32_t> rk{Inverse ? context.decKeys : context.encKeys};
  const auto rounds = static_cast<std::size_t>(context.rounds);
  constexpr auto from = [](std::size_t c, std::size_t j) {
    return (c + (Inverse ? 3 : 1) * j) % 4;
  };
  State x = Load(in, rk.first(4));
  State y{};
  for (std::size_t r = 1; r < rounds; ++r) {
    const auto k = rk.subspan(4 * r, 4);
#pragma GCC unroll 4
    for (std::size_t c = 0; c < 4; ++c) {
      y[c] = T[0][B0(x[c])] ^ T[1][B1(x[from(c, 1)])] ^ T[2][B2(x[from(c, 2)])] ^
             T[3][B3(x[from(c, 3)])] ^ k[c];
    }
    x = y;
  }
  const auto k = rk.subspan(4 * rounds, 4);
#pragma GCC unroll 4
  for (std::size_t c = 0; c < 4; ++c) {
    y[c] =
        Word(S[B0(x[c])], S[B1(x[from(c, 1)])], S[B2(x[from(c, 2)])], S[B3(x[from(c, 3)])]) ^ k[c];
  }
  Store(out, y);
}

// FIPS-197 KeyExpansion from the Nk words already in |ek|, one group of Nk
// words at a time in a local array, which the compiler keeps in registers,
// rather than reading back each word of |ek| just written.
template <std::size_t Nk>
void ExpandKey(const CipherTables& t, std::array<std::uint32_t, 64>& ek,
               std::size_t words) noexcept {
  std::array<std::uint32_t, Nk> w{};
  std::copy_n(ek.begin(), Nk, w.begin());
  for (std::size_t at = Nk, group = 0; at < words; at += Nk, ++group) {
    w[0] ^= SubRotWord(t.SBoxFwd, w[Nk - 1]) ^ t.RoundConst[group];
    for (std::size_t j = 1; j < Nk; ++j) {
      w[j] ^= Nk == 8 && j == 4 ? SubWord(t.SBoxFwd, w[j - 1]) : w[j - 1];
    }
    std::copy_n(w.begin(), std::min(Nk, words - at), ek.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

}  // namespace

void SetKey(CipherContext& context, const std::uint8_t* keyBytes, KeyBits bits) noexcept {
  const CipherTables& t = Tables();
  const auto nk = static_cast<std::size_t>(bits) / 32;
  const std::span<const std::uint8_t> key{keyBytes, 4 * nk};
  context.rounds = Cipher_Rounds(bits);
  const auto rounds = static_cast<std::size_t>(context.rounds);
  const std::size_t words = Cipher_ScheduleWords(bits);

  auto& ek = context.encKeys;
  for (std::size_t i = 0; i < nk; ++i) {
    ek[i] = LoadBe(key, 4 * i);
  }
  switch (bits) {
    case KeyBits::k128:
      ExpandKey<4>(t, ek, words);
      break;
    case KeyBits::k192:
      ExpandKey<6>(t, ek, words);
      break;
    case KeyBits::k256:
      ExpandKey<8>(t, ek, words);
      break;
  }

  // The equivalent inverse cipher runs the round keys backwards, with
  // InvMixColumns applied to all but the first and last.
  auto& dk = context.decKeys;
  for (std::size_t c = 0; c < 4; ++c) {
    dk[c] = ek[4 * rounds + c];
    dk[4 * rounds + c] = ek[c];
  }
  for (std::size_t r = 1; r < rounds; ++r) {
    for (std::size_t c = 0; c < 4; ++c) {
      dk[4 * r + c] = InvMixColumn(t, ek[4 * (rounds - r) + c]);
    }
  }
}

void EncryptBlock(const CipherContext& context, std::span<const std::uint8_t, 16> in,
                  std::span<std::uint8_t, 16> out) noexcept {
  RunRounds<false>(context, in, out);
}

void DecryptBlock(const CipherContext& context, std::span<const std::uint8_t, 16> in,
                  std::span<std::uint8_t, 16> out) noexcept {
  RunRounds<true>(context, in, out);
}

}  // namespace razodaruvi::table
