// The table cipher against published vectors, and the CBC contract: sizes,
// aliasing, chaining through |iv|, re-keying.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "cipher/aes.hpp"
#include "tests/test_util.hpp"

namespace razodaruvi {
namespace {

using test::Bytes;
using test::FromHex;

// Checks the table cipher in layers. A key passes through BitsOf and ContextFor into an expanded
// context, and Encrypt and Decrypt run that context over a buffer, taking an empty iv to mean
// block by block and a filled one to mean CBC. The known-answer tests compare these helpers with
// published vectors; the CBC tests then use the helpers' output as the reference for direct calls
// with odd lengths, shared buffers or split input. The chaining functions rewrite the iv array
// they are given, so an independent run has to start from a fresh ToIv copy.
KeyBits BitsOf(const Bytes& key) {
  switch (key.size()) {
    case 16:
      return KeyBits::k128;
    case 24:
      return KeyBits::k192;
    case 32:
      return KeyBits::k256;
  }
  // ADD_FAILURE marks the test as failed but does not leave the function, so a value must still be
  // returned.
  ADD_FAILURE() << "key of " << key.size() << " bytes";
  return KeyBits::k128;
}

CipherContext ContextFor(const Bytes& key) {
  CipherContext context;
  Cipher_SetKey(context, key, BitsOf(key));
  return context;
}

std::array<std::uint8_t, 16> ToIv(const Bytes& iv) {
  std::array<std::uint8_t, 16> out{};
  // Reads 16 bytes whatever the size of |iv|, so a caller must pass at least that many.
  std::copy_n(iv.begin(), 16, out.begin());
  return out;
}

// ECB through the block functions, CBC through the chaining functions.
Bytes Encrypt(const CipherContext& context, const Bytes& iv, const Bytes& in) {
  Bytes out(in.size());
  if (iv.empty()) {
    // |in| must be a multiple of 16 bytes, because first<16>() needs a full block at each offset:
    // 32 bytes give offsets 0 and 16. Empty input runs no step.
    for (std::size_t at = 0; at < in.size(); at += 16) {
      Cipher_EncryptBlock(context, std::span(in).subspan(at).first<16>(),
                          std::span(out).subspan(at).first<16>());
    }
  } else {
    // A local copy takes the updates and is then dropped, so repeated calls with the same |iv|
    // give the same result. Tests that need the final chain value call the cipher directly.
    auto chain = ToIv(iv);
    Cipher_CbcEncrypt(context, chain, in, out, static_cast<std::int32_t>(in.size()));
  }
  return out;
}

Bytes Decrypt(const CipherContext& context, const Bytes& iv, const Bytes& in) {
  Bytes out(in.size());
  if (iv.empty()) {
    for (std::size_t at = 0; at < in.size(); at += 16) {
      Cipher_DecryptBlock(context, std::span(in).subspan(at).first<16>(),
                          std::span(out).subspan(at).first<16>());
    }
  } else {
    // Must be the iv used for encryption. CBC mixes it into the first block only, so a wrong one
    // would spoil the first 16 bytes and leave the rest correct.
    auto chain = ToIv(iv);
    Cipher_CbcDecrypt(context, chain, in, out, static_cast<std::int32_t>(in.size()));
  }
  return out;
}

// The fields stay hex text so that the table can be constexpr. Results are compared as text too,
// so the digits must be written the way test::ToHex writes them.
struct Vector {
  const char* source;
  const char* key;
  const char* iv;  // "" for a single block without chaining
  const char* plaintext;
  const char* ciphertext;
};

// The first three entries cover each key size with a single block; the last has 64 bytes, so three
// of its four blocks depend on the chaining.
constexpr Vector kPublished[] = {
    {"FIPS-197 C.1 AES-128", "000102030405060708090a0b0c0d0e0f", "",
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"FIPS-197 C.2 AES-192", "000102030405060708090a0b0c0d0e0f1011121314151617", "",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"FIPS-197 C.3 AES-256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"SP 800-38A F.2.1/F.2.2 CBC-AES128", "2b7e151628aed2a6abf7158809cf4f3c",
     "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
};

TEST(CipherKnownAnswers, PublishedExamplesBothWays) {
  for (const Vector& v : kPublished) {
    SCOPED_TRACE(v.source);
    const Bytes key = FromHex(v.key);
    const Bytes iv = FromHex(v.iv);
    const Bytes plain = FromHex(v.plaintext);
    const Bytes cipher = FromHex(v.ciphertext);
    const CipherContext context = ContextFor(key);
    EXPECT_EQ(test::ToHex(Encrypt(context, iv, plain)), v.ciphertext);
    // Starts from the published ciphertext, not from Encrypt's output, so an error shared by both
    // directions cannot cancel out.
    EXPECT_EQ(test::ToHex(Decrypt(context, iv, cipher)), v.plaintext);
  }
}

// NIST CAVP AESAVS response files: known-answer tests (GFSbox, KeySbox, VarKey,
// VarTxt) and multi-block message tests (MMT), ECB and CBC, all key sizes.
TEST(CipherKnownAnswers, CavpResponseFiles) {
  // Counts compared records, so that a loader that dropped some would be noticed at the end: 2138
  // per mode, 4276 for both.
  std::size_t checked = 0;
  for (const std::string mode : {"ECB", "CBC"}) {
    for (const std::string kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"}) {
      for (const std::string bits : {"128", "192", "256"}) {
        const std::string path =
            std::string(RAZODARUVI_TEST_DATA_DIR) + "/cavp/" + mode + kind + bits + ".rsp";
        const auto records = test::LoadCavpFile(path);
        // An empty list would let the loop below pass without testing anything.
        ASSERT_FALSE(records.empty()) << path;
        for (const auto& r : records) {
          const CipherContext context = ContextFor(r.key);
          if (r.encrypt) {
            ASSERT_EQ(Encrypt(context, r.iv, r.plaintext), r.ciphertext) << r.where;
          } else {
            ASSERT_EQ(Decrypt(context, r.iv, r.ciphertext), r.plaintext) << r.where;
          }
          if (!r.iv.empty()) {
            // The chaining buffer ends holding the last ciphertext block.
            auto chain = ToIv(r.iv);
            Bytes out(r.plaintext.size());
            Cipher_CbcEncrypt(context, chain, r.plaintext, out,
                              static_cast<std::int32_t>(out.size()));
            ASSERT_TRUE(std::equal(chain.begin(), chain.end(), r.ciphertext.end() - 16)) << r.where;
            // The encryption has just overwritten |chain|, so decryption needs the original iv
            // again.
            chain = ToIv(r.iv);
            Cipher_CbcDecrypt(context, chain, r.ciphertext, out,
                              static_cast<std::int32_t>(out.size()));
            // Decryption also leaves a ciphertext block here, the last of its input and not of the
            // plaintext it wrote, because that is what the next block is mixed with.
            ASSERT_TRUE(std::equal(chain.begin(), chain.end(), r.ciphertext.end() - 16)) << r.where;
          }
          ++checked;
        }
      }
    }
  }
  // Records per mode, encrypt and decrypt sections together: GFSbox 14+12+10,
  // KeySbox 42+48+32, VarKey 256+384+512, VarTxt 3*256, MMT 3*20.
  EXPECT_EQ(checked, 2U * (36 + 122 + 1152 + 768 + 60));
}

const Bytes kKey = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kIv = FromHex("000102030405060708090a0b0c0d0e0f");

Bytes Pattern(std::size_t n, std::uint8_t start) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The cast wraps modulo 256: from 200, index 7 gives 249 and index 8 gives 0. Since 7 is odd,
    // no value repeats within 256 bytes, so swapped or repeated blocks would show.
    b[i] = static_cast<std::uint8_t>(start + 7 * i);
  }
  return b;
}

TEST(CipherCbc, ShortLengthsProcessWholeBlocks) {
  const CipherContext context = ContextFor(kKey);
  const Bytes in = Pattern(48, 1);
  // Lengths on both sides of the block edges: 1, 15 and 16 round up to 16, 17 and 32 to 32, and 33
  // to 48, which is why the buffers hold 48 bytes.
  for (const std::int32_t length : {1, 15, 16, 17, 32, 33}) {
    SCOPED_TRACE(length);
    const std::size_t whole = Cipher_PaddedLength(length);
    Bytes out(48, 0xAA);
    auto chain = ToIv(kIv);
    Cipher_CbcEncrypt(context, chain, in, out, length);
    // The reference gets an input already cut to whole blocks, so it does not depend on the
    // rounding under test.
    const Bytes expected =
        Encrypt(context, kIv, Bytes(in.begin(), in.begin() + std::ptrdiff_t(whole)));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
    // At length 33 the range is empty and this passes trivially; the shorter lengths do the
    // checking.
    EXPECT_TRUE(std::all_of(out.begin() + std::ptrdiff_t(whole), out.end(), [](std::uint8_t b) {
      return b == 0xAA;
    })) << "wrote past the last whole block";

    Bytes back(48, 0xAA);
    chain = ToIv(kIv);
    Cipher_CbcDecrypt(context, chain, out, back, length);
    // For length 1 this compares 16 bytes. The bytes past |length| are taken from the input, not
    // replaced by zeros, so a caller's buffers must reach to the end of the last block.
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + std::ptrdiff_t(whole), in.begin()));
    EXPECT_TRUE(std::all_of(back.begin() + std::ptrdiff_t(whole), back.end(),
                            [](std::uint8_t b) { return b == 0xAA; }));
  }
}

TEST(CipherCbc, ZeroOrNegativeLengthTouchesNothing) {
  const CipherContext context = ContextFor(kKey);
  const Bytes in = Pattern(16, 3);
  // -16 is an exact multiple of the block size, which a check on the remainder alone would let
  // through, and INT32_MIN overflows if negated.
  for (const std::int32_t length : {0, -1, -16, INT32_MIN}) {
    Bytes out(16, 0x55);
    auto chain = ToIv(kIv);
    Cipher_CbcEncrypt(context, chain, in, out, length);
    EXPECT_EQ(out, Bytes(16, 0x55));
    EXPECT_TRUE(std::equal(chain.begin(), chain.end(), kIv.begin()));
    // |chain| needs no reset, as the check above expects it to equal kIv still.
    Cipher_CbcDecrypt(context, chain, in, out, length);
    EXPECT_EQ(out, Bytes(16, 0x55));
    EXPECT_TRUE(std::equal(chain.begin(), chain.end(), kIv.begin()));
  }
}

TEST(CipherCbc, InPlaceMatchesSeparateBuffers) {
  for (const Bytes& key :
       {FromHex("000102030405060708090a0b0c0d0e0f"),
        FromHex("000102030405060708090a0b0c0d0e0f1011121314151617"), Pattern(32, 9)}) {
    const CipherContext context = ContextFor(key);
    const Bytes plain = Pattern(64, 5);
    const Bytes cipher = Encrypt(context, kIv, plain);

    Bytes buffer = plain;
    auto chain = ToIv(kIv);
    Cipher_CbcEncrypt(context, chain, buffer, buffer, 64);
    EXPECT_EQ(buffer, cipher);
    chain = ToIv(kIv);
    // Each ciphertext block is needed to recover the block after it, yet in place it is
    // overwritten by plaintext first. With four blocks, a cipher that failed to save it would go
    // wrong from the second on.
    Cipher_CbcDecrypt(context, chain, buffer, buffer, 64);
    EXPECT_EQ(buffer, plain);

    std::array<std::uint8_t, 16> block{};
    std::copy_n(plain.begin(), 16, block.begin());
    Cipher_EncryptBlock(context, block, block);
    // The empty iv selects the block path, which writes to a separate buffer.
    EXPECT_EQ(Bytes(block.begin(), block.end()),
              Encrypt(context, {}, Bytes(plain.begin(), plain.begin() + 16)));
    Cipher_DecryptBlock(context, block, block);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), plain.begin()));
  }
}

TEST(CipherCbc, SplitCallsContinueOneChain) {
  const CipherContext context = ContextFor(kKey);
  const Bytes plain = Pattern(64, 11);
  const Bytes whole = Encrypt(context, kIv, plain);

  Bytes parts(64);
  auto chain = ToIv(kIv);
  Cipher_CbcEncrypt(context, chain, std::span(plain).first(32), std::span(parts).first(32), 32);
  // |chain| now holds ciphertext bytes 16 to 31, just what block three needs. Resetting it between
  // the calls would change the second half.
  Cipher_CbcEncrypt(context, chain, std::span(plain).subspan(32), std::span(parts).subspan(32), 32);
  EXPECT_EQ(parts, whole);

  Bytes back(64);
  chain = ToIv(kIv);
  Cipher_CbcDecrypt(context, chain, std::span(whole).first(32), std::span(back).first(32), 32);
  Cipher_CbcDecrypt(context, chain, std::span(whole).subspan(32), std::span(back).subspan(32), 32);
  EXPECT_EQ(back, plain);
}

TEST(CipherSetKey, SecondKeyAloneDecides) {
  // From 256 bits down to 128, so that leftovers of the longer schedule would show.
  const Bytes first = Pattern(32, 200);
  const Bytes second = FromHex("000102030405060708090a0b0c0d0e0f");
  CipherContext reused;
  Cipher_SetKey(reused, first, KeyBits::k256);
  Cipher_SetKey(reused, second, KeyBits::k128);
  // AES runs 14 rounds for a 256-bit key and 10 for a 128-bit one, so a count left from the first
  // key would show here.
  EXPECT_EQ(reused.rounds, 10);
  const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
  // Same key, plaintext and answer as the AES-128 entry in kPublished.
  EXPECT_EQ(test::ToHex(Encrypt(reused, {}, plain)), "69c4e0d86a7b0430d8cdb78070b4c55a");
  EXPECT_EQ(Decrypt(reused, {}, FromHex("69c4e0d86a7b0430d8cdb78070b4c55a")), plain);
}

}  // namespace
}  // namespace razodaruvi
