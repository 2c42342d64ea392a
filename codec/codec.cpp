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

std::uint8_t Seal(const CipherContext& context, std::span<std::uint8_t, 16> iv, const char* text,
                  std::span<char> out) noexcept {
  const std::size_t length = BoundedLength(text, PWD_MAX_PLAIN);
  if (length > PWD_MAX_PLAIN) {
    return PWD_FAILED;
  }
  std::array<std::uint8_t, kSealBlocksSize> plain{};
  std::array<std::uint8_t, kSealBlocksSize> cipher{};
  std::copy_n(reinterpret_cast<const std::uint8_t*>(text), length, plain.begin());
  const auto signedLength = static_cast<std::int32_t>(length);
  Cipher_CbcEncrypt(context, iv, plain, cipher, signedLength);
  // At least one block, even for an empty text.
  const std::size_t cipherLength = std::max(Cipher_PaddedLength(signedLength), kAesBlockSize);
  B64_Encode(out, std::span{cipher}.first(cipherLength));
  SecureWipe(plain);
  return PWD_OK;
}

std::uint8_t Open(const CipherContext& context, std::span<std::uint8_t, 16> iv, const char* text,
                  std::span<char> out) noexcept {
  std::array<std::uint8_t, kOpenBodySize> body{};
  const std::int32_t n = B64_Decode(body, text);
  if (n == B64_TOO_LONG) {
    return PWD_FAILED;
  }
  // A malformed body (n < 0) decrypts nothing and opens to the empty string.
  Cipher_CbcDecrypt(context, iv, body, AsBytes(out), n);
  return PWD_OK;
}

}  // namespace

void PWD_MakeKey(std::span<std::uint8_t, 17> seedCopy,
                 std::span<std::uint8_t, 17> keyOut) noexcept {
  // All 16 places in one branch-free pass, which the compiler vectorises; the
  // terminator test is folded in, so a zero and whatever follows it stay as
  // they are, as if the loop had stopped there.
  std::uint8_t ended = 0;
  for (std::size_t i = 0; i + 1 < seedCopy.size(); ++i) {
    const auto ch = static_cast<std::int8_t>(seedCopy[i]);
    ended = static_cast<std::uint8_t>(ended | (ch == 0 ? 0xFF : 0));
    const auto mapped = static_cast<std::uint8_t>(ch <= 0x40 ? ch + 0x40 : ch - 0x20);
    seedCopy[i] = ended != 0 ? seedCopy[i] : mapped;
  }
  seedCopy.back() = 0;
  std::copy(seedCopy.begin(), seedCopy.end(), keyOut.begin());
}

std::uint8_t PWD_Crypt(const char* text, std::span<char> out, std::int32_t direction) noexcept {
  std::array<std::uint8_t, 17> seedCopy{};
  std::array<std::uint8_t, 17> keyBytes{};
  std::transform(KeySeed.begin(), KeySeed.end(), seedCopy.begin(),
                 [](char c) { return static_cast<std::uint8_t>(c); });
  PWD_MakeKey(seedCopy, keyBytes);

  // The key bytes serve as the key and, in the same buffer, as the chaining
  // value, which CBC overwrites.
  const auto key = std::span{keyBytes}.first<kAesBlockSize>();
  CipherContext context;
  Cipher_SetKey(context, key, KeyBits::k128);

  const std::uint8_t status =
      direction == PWD_DIR_OPEN ? Open(context, key, text, out) : Seal(context, key, text, out);

  SecureWipe(context);
  SecureWipe(keyBytes);
  SecureWipe(seedCopy);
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
