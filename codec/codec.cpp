// The password codec; the contract is in codec.hpp and include/razodaruvi.h.
#include "codec/codec.hpp"

#include <algorithm>

#include "cipher/aes.hpp"
#include "codec/key_seed.hpp"
#include "codec/wipe.hpp"
#include "encoding/base64.hpp"

namespace razodaruvi {
namespace {

// Sealing never needs more than two blocks: PWD_MAX_PLAIN is 18.
constexpr std::size_t kSealBlocksSize = 2 * kAesBlockSize;
// Opening decodes at most this much; no sealed text comes near it.
constexpr std::size_t kOpenBodySize = 128;

static_assert(PWD_MAX_PLAIN <= kSealBlocksSize);
static_assert(PWD_TAG.size() + B64_EncodedLength(kSealBlocksSize) < PWD_WORK_SIZE);
static_assert(kOpenBodySize < PWD_WORK_SIZE, "the opened text must keep a terminator");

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

// Everything of one call that must not outlive it, in one place so that one
// wipe clears it all.
struct CallSecrets {
  std::array<std::uint8_t, 17> seedCopy;
  std::array<std::uint8_t, 17> keyBytes;
  CipherContext context;
  std::array<std::uint8_t, kSealBlocksSize> plain;  // sealing: the zero-padded password
};

constexpr std::uint8_t MapSeedCharacter(std::uint8_t c) noexcept {
  const auto ch = static_cast<std::int8_t>(c);
  return static_cast<std::uint8_t>(ch <= 0x40 ? ch + 0x40 : ch - 0x20);
}

}  // namespace

void PWD_MakeKey(std::span<std::uint8_t, 17> seedCopy,
                 std::span<std::uint8_t, 17> keyOut) noexcept {
  const auto places = seedCopy.first<16>();
  // A zero ends the seed. Every valid seed has none before its terminator, so
  // the usual case maps a fixed count of places, which the compiler turns
  // into a few vector instructions and one store.
  std::uint8_t smallest = 0xFF;
  for (const std::uint8_t c : places) {
    smallest = std::min(smallest, c);
  }
  if (smallest != 0) {
    std::transform(places.begin(), places.end(), places.begin(), MapSeedCharacter);
  } else {
    const auto end = std::find(places.begin(), places.end(), std::uint8_t{0});
    std::transform(places.begin(), end, places.begin(), MapSeedCharacter);
  }
  seedCopy.back() = 0;
  // Sixteen bytes and then the terminator: one 17-byte copy is two overlapping
  // stores, which the cipher's 16-byte load of the key could not be fed from.
  std::copy(places.begin(), places.end(), keyOut.begin());
  keyOut.back() = 0;
}

std::uint8_t PWD_Crypt(const char* text, std::span<char> out, std::int32_t direction) noexcept {
  const bool opening = direction == PWD_DIR_OPEN;
  CallSecrets s;  // every byte is written before it is read

  // The text side comes first, so that its byte-wide stores have drained by
  // the time the cipher loads the same bytes sixteen at a time.
  std::size_t length = 0;
  std::array<std::uint8_t, kOpenBodySize> body;  // opening: the decoded ciphertext
  std::int32_t decoded = 0;
  if (opening) {
    decoded = B64_Decode(body, text);
    // Whole blocks are decrypted: the tail of the last one is zeros.
    const auto used = static_cast<std::size_t>(std::max(decoded, 0));
    std::fill(body.begin() + static_cast<std::ptrdiff_t>(used),
              body.begin() + static_cast<std::ptrdiff_t>(Cipher_PaddedLength(decoded)), 0);
  } else {
    length = BoundedLength(text, PWD_MAX_PLAIN);
    s.plain.fill(0);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(text), std::min(length, PWD_MAX_PLAIN),
                s.plain.begin());
  }

  KeySeed_Copy(std::span{s.seedCopy}.first<16>());
  s.seedCopy.back() = 0;
  PWD_MakeKey(s.seedCopy, s.keyBytes);
  // The key bytes serve as the key and, in the same buffer, as the chaining
  // value, which CBC overwrites. The key is set up before any check can fail,
  // so the first call in the process always builds what the cipher needs.
  const auto key = std::span{s.keyBytes}.first<kAesBlockSize>();
  Cipher_SetKey(s.context, key, KeyBits::k128);

  std::uint8_t status = PWD_OK;
  if (opening) {
    if (decoded == B64_TOO_LONG) {
      status = PWD_FAILED;
    } else {
      // A malformed body (a negative count) decrypts nothing: the empty string.
      Cipher_CbcDecrypt(s.context, key, body, AsBytes(out), decoded);
    }
  } else if (length > PWD_MAX_PLAIN) {
    status = PWD_FAILED;
  } else {
    const auto signedLength = static_cast<std::int32_t>(length);
    std::array<std::uint8_t, kSealBlocksSize> cipher{};
    Cipher_CbcEncrypt(s.context, key, s.plain, cipher, signedLength);
    // At least one block, even for an empty text, which encrypts nothing.
    const std::size_t cipherLength = std::max(Cipher_PaddedLength(signedLength), kAesBlockSize);
    B64_Encode(out, std::span{cipher}.first(cipherLength));
  }

  SecureWipe(s);
  return status;
}

std::uint8_t PWD_Transform(const char* text, std::span<char, PWD_WORK_SIZE> out,
                           std::int32_t direction) noexcept {
  if (direction != PWD_DIR_OPEN) {
    std::copy(PWD_TAG.begin(), PWD_TAG.end(), out.begin());
    out[PWD_TAG.size()] = '\0';
    return PWD_Crypt(text, std::span<char>{out}.subspan(PWD_TAG.size()), direction);
  }
  if (BoundedLength(text, PWD_TAG.size()) < PWD_TAG.size() ||
      !std::equal(PWD_TAG.begin(), PWD_TAG.end(), text)) {
    return PWD_FAILED;
  }
  return PWD_Crypt(text + PWD_TAG.size(), out, PWD_DIR_OPEN);
}

}  // namespace razodaruvi
