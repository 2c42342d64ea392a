// The password codec; the contract is in codec.hpp and include/razodaruvi.h.
#include "codec/codec.hpp"

#include <algorithm>

#include "cipher/aes.hpp"
#include "codec/key_seed.hpp"
#include "codec/wipe.hpp"
#include "encoding/base64.hpp"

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
  // A zero ends the seed; a valid seed has none, so all sixteen places map at once.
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
  // Sixteen bytes, then the terminator on its own: the cipher reads the key as
  // one 16-byte block.
  std::copy(places.begin(), places.end(), keyOut.begin());
  keyOut.back() = 0;
}

std::uint8_t PWD_Crypt(const char* text, std::span<char> out, std::int32_t direction) noexcept {
  const bool opening = direction == PWD_DIR_OPEN;
  CallSecrets s;  // every byte is written before it is read

  // The text side comes first: the cipher then reads finished blocks.
  std::size_t length = 0;
  std::array<std::uint8_t, PWD_MAX_OPENED> body;  // opening: the decoded ciphertext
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
