// SPDX-License-Identifier: Apache-2.0
// The CBC functions against OpenSSL's libcrypto. Input: one byte choosing the
// key size and the length argument, 32 key bytes, 16 IV bytes, then the data,
// cut to whole blocks (missing key and IV bytes are zero).
//
// Checked, for 128-, 192- and 256-bit keys, both directions, and each cipher
// path (lookup tables, and the processor's AES instructions where it has
// them) called directly as well as through the entry points: the output and the chaining value left
// in |iv| equal libcrypto's; working in place gives the same; two calls that continue one chain
// give the same as one; and a length that is not a whole number of blocks processes the same whole
// blocks.
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "cipher/aes.hpp"
#include "fuzz/fuzz_check.hpp"
#include "tests/cipher_ways.hpp"

namespace {

using razodaruvi::kAesBlockSize;
using razodaruvi::KeyBits;
using razodaruvi::fuzz::Require;
using Bytes = std::vector<std::uint8_t>;
using Block = std::array<std::uint8_t, kAesBlockSize>;

constexpr std::size_t kMaxBlocks = 64;

const EVP_CIPHER* OpensslCipher(KeyBits bits) {
  switch (bits) {
    case KeyBits::k128:
      return EVP_aes_128_cbc();
    case KeyBits::k192:
      return EVP_aes_192_cbc();
    case KeyBits::k256:
      return EVP_aes_256_cbc();
  }
  return nullptr;
}

Bytes Openssl(KeyBits bits, const std::uint8_t* key, const Block& iv, const Bytes& in,
              bool encrypt) {
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx{EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free};
  Require(ctx != nullptr, "libcrypto makes a context");
  Require(EVP_CipherInit_ex(ctx.get(), OpensslCipher(bits), nullptr, key, iv.data(),
                            encrypt ? 1 : 0) == 1,
          "libcrypto takes the key");
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  Bytes out(in.size() + kAesBlockSize);
  int written = 0;
  int last = 0;
  Require(EVP_CipherUpdate(ctx.get(), out.data(), &written, in.data(),
                           static_cast<int>(in.size())) == 1 &&
              EVP_CipherFinal_ex(ctx.get(), out.data() + written, &last) == 1,
          "libcrypto runs CBC");
  out.resize(static_cast<std::size_t>(written + last));
  return out;
}

using CbcFunction = void (*)(const razodaruvi::CipherContext&, std::span<std::uint8_t, 16>,
                             std::span<const std::uint8_t>, std::span<std::uint8_t>,
                             std::int32_t) noexcept;

void CheckDirection(const razodaruvi::CipherContext& context, CbcFunction cbc, KeyBits bits,
                    const std::uint8_t* key, const Block& iv, const Bytes& in, std::int32_t length,
                    bool encrypt) {
  const Bytes expected = Openssl(bits, key, iv, in, encrypt);
  Require(expected.size() == in.size(), "libcrypto returns every block");
  // The chaining value after the call is the last ciphertext block.
  const Bytes& ciphertext = encrypt ? expected : in;
  Block expectedIv = iv;
  if (!in.empty()) {
    std::copy(ciphertext.end() - kAesBlockSize, ciphertext.end(), expectedIv.begin());
  }

  Block chain = iv;
  Bytes out(in.size());
  cbc(context, chain, in, out, length);
  Require(out == expected,
          encrypt ? "encryption matches libcrypto" : "decryption matches libcrypto");
  Require(chain == expectedIv, "the chaining value is the last ciphertext block");

  Block inPlaceChain = iv;
  Bytes inPlace = in;
  cbc(context, inPlaceChain, inPlace, inPlace, length);
  Require(inPlace == expected && inPlaceChain == expectedIv, "in place gives the same");

  // One chain over two calls, split at a block boundary.
  if (in.size() >= 2 * kAesBlockSize) {
    const std::size_t split = in.size() / kAesBlockSize / 2 * kAesBlockSize;
    Block splitChain = iv;
    Bytes parts(in.size());
    const std::span<const std::uint8_t> all{in};
    cbc(context, splitChain, all.first(split), std::span{parts}.first(split),
        static_cast<std::int32_t>(split));
    cbc(context, splitChain, all.subspan(split), std::span{parts}.subspan(split),
        static_cast<std::int32_t>(in.size() - split));
    Require(parts == expected && splitChain == expectedIv,
            "a chain split over two calls gives the same");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::uint8_t selector = data[0];
  constexpr std::array<KeyBits, 3> kSizes = {KeyBits::k128, KeyBits::k192, KeyBits::k256};
  const KeyBits bits = kSizes[selector % 3];

  std::array<std::uint8_t, 32> key{};
  Block iv{};
  std::size_t at = 1;
  const auto take = [&](std::span<std::uint8_t> to) {
    const std::size_t n = std::min(to.size(), size - at);
    std::copy_n(data + at, n, to.begin());
    at += n;
  };
  take(key);
  take(iv);
  const std::size_t blocks = std::min((size - at) / kAesBlockSize, kMaxBlocks);
  const Bytes in(data + at, data + at + blocks * kAesBlockSize);

  // A length short of the last whole block still processes that block.
  const std::size_t shortBy = (selector / 3) % kAesBlockSize;
  const auto length = static_cast<std::int32_t>(in.size() - (in.empty() ? 0 : shortBy));

  using namespace razodaruvi::test;
  for (const Cipher* cipher : {&kTablePath, &kHardwarePath, &kEntryPoints}) {
    if (!cipher->runs) {
      continue;  // no AES instructions here
    }
    razodaruvi::CipherContext context;
    cipher->setKey(context, key, bits);
    CheckDirection(context, cipher->cbcEncrypt, bits, key.data(), iv, in, length, true);
    CheckDirection(context, cipher->cbcDecrypt, bits, key.data(), iv, in, length, false);
  }
  return 0;
}
