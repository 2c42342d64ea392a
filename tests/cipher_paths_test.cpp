// SPDX-License-Identifier: Apache-2.0
// The cipher on each of its paths and through its entry points: the FIPS-197
// and SP 800-38A examples, every NIST CAVP response file, and the CBC
// contract (lengths, aliasing, chaining through |iv|, re-keying); and the two
// paths' key schedules against each other. The differential tests against
// OpenSSL are in cipher_paths_openssl_test.cpp, part of the same program where
// OpenSSL is built for the target.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <fstream>
#include <random>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "cipher/aes.hpp"
#include "cipher/aes_paths.hpp"
#include "tests/cipher_paths.hpp"
#include "tests/test_util.hpp"

namespace razodaruvi::test {
namespace {

INSTANTIATE_TEST_SUITE_P(Paths, CipherPathTest, AllPaths(), PathParamName);

// |in| through |cipher| in one direction: ECB through the block function
// when |iv| is empty, else CBC through the chaining function.
Bytes Crypt(const Cipher& cipher, bool encrypt, const CipherContext& context, const Bytes& iv,
            const Bytes& in) {
  Bytes out(in.size());
  if (iv.empty()) {
    const auto block = encrypt ? cipher.encryptBlock : cipher.decryptBlock;
    for (std::size_t at = 0; at < in.size(); at += 16) {
      block(context, std::span(in).subspan(at).first<16>(), std::span(out).subspan(at).first<16>());
    }
  } else {
    Block chain = BlockOf(iv);
    const auto cbc = encrypt ? cipher.cbcEncrypt : cipher.cbcDecrypt;
    cbc(context, chain, in, out, static_cast<std::int32_t>(in.size()));
  }
  return out;
}

Bytes Encrypt(const Cipher& cipher, const CipherContext& context, const Bytes& iv,
              const Bytes& in) {
  return Crypt(cipher, true, context, iv, in);
}

Bytes Decrypt(const Cipher& cipher, const CipherContext& context, const Bytes& iv,
              const Bytes& in) {
  return Crypt(cipher, false, context, iv, in);
}

// --- Published examples ------------------------------------------------------

struct Vector {
  const char* source;
  const char* key;
  const char* iv;  // "" for a single block without chaining
  const char* plaintext;
  const char* ciphertext;
};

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

TEST_P(CipherPathTest, PublishedExamplesBothWays) {
  for (const Vector& v : kPublished) {
    SCOPED_TRACE(v.source);
    const Bytes iv = FromHex(v.iv);
    const CipherContext context = ContextFor(Path(), FromHex(v.key));
    EXPECT_EQ(ToHex(Encrypt(Path(), context, iv, FromHex(v.plaintext))), v.ciphertext);
    EXPECT_EQ(ToHex(Decrypt(Path(), context, iv, FromHex(v.ciphertext))), v.plaintext);
  }
}

// --- NIST CAVP response files ------------------------------------------------

// The records of a file by its COUNT lines, independently of the reader.
std::size_t CountRecords(const std::string& path) {
  std::ifstream file(path);
  std::size_t n = 0;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("COUNT = ")) {
      ++n;
    }
  }
  return n;
}

// Both directions of an ECB record, out of place and in place.
void CheckEcbRecord(const Cipher& cipher, const CavpRecord& c) {
  const CipherContext context = ContextFor(cipher, c.key);
  for (const bool encrypt : {true, false}) {
    SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
    const Bytes& in = encrypt ? c.plaintext : c.ciphertext;
    const Bytes& expected = encrypt ? c.ciphertext : c.plaintext;
    Bytes out(in.size());
    Bytes inPlace = in;
    for (std::size_t at = 0; at + 16 <= in.size(); at += 16) {
      const std::span<const std::uint8_t, 16> src{in.data() + at, 16};
      const std::span<std::uint8_t, 16> dst{out.data() + at, 16};
      const std::span<std::uint8_t, 16> same{inPlace.data() + at, 16};
      const auto run = encrypt ? cipher.encryptBlock : cipher.decryptBlock;
      run(context, src, dst);
      run(context, same, same);
    }
    EXPECT_EQ(out, expected);
    EXPECT_EQ(inPlace, expected) << "in place";
  }
}

void CbcRun(const Cipher& cipher, const CipherContext& context, bool encrypt,
            std::span<std::uint8_t, 16> iv, std::span<const std::uint8_t> in,
            std::span<std::uint8_t> out) {
  (encrypt ? cipher.cbcEncrypt : cipher.cbcDecrypt)(context, iv, in, out,
                                                    static_cast<std::int32_t>(in.size()));
}

// Both directions of a CBC record: out of place, then in place as two calls
// continuing one chain (one block, then the rest). Either way |iv| ends
// holding the last ciphertext block.
void CheckCbcRecord(const Cipher& cipher, const CavpRecord& c) {
  const CipherContext context = ContextFor(cipher, c.key);
  const Block lastCipherBlock = BlockOf(c.ciphertext, c.ciphertext.size() - 16);
  for (const bool encrypt : {true, false}) {
    SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
    const Bytes& in = encrypt ? c.plaintext : c.ciphertext;
    const Bytes& expected = encrypt ? c.ciphertext : c.plaintext;

    Block iv = BlockOf(c.iv);
    Bytes out(in.size());
    CbcRun(cipher, context, encrypt, iv, in, out);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(iv, lastCipherBlock) << "iv after the call";

    iv = BlockOf(c.iv);
    Bytes buffer = in;
    const std::span<std::uint8_t> all{buffer};
    CbcRun(cipher, context, encrypt, iv, all.first(16), all.first(16));
    CbcRun(cipher, context, encrypt, iv, all.subspan(16), all.subspan(16));
    EXPECT_EQ(buffer, expected) << "in place, in two calls";
    EXPECT_EQ(iv, lastCipherBlock) << "iv after two calls";
  }
}

// The known-answer tests (GFSbox, KeySbox, VarKey, VarTxt) and multi-block
// message tests (MMT) of AESAVS, ECB and CBC, all key sizes.
TEST_P(CipherPathTest, PassesEveryCavpFile) {
  std::size_t total = 0;
  for (const std::string mode : {"CBC", "ECB"}) {
    for (const std::string kind : {"GFSbox", "KeySbox", "MMT", "VarKey", "VarTxt"}) {
      for (const std::string bits : {"128", "192", "256"}) {
        const std::string name = mode + kind + bits + ".rsp";
        const std::string path = RAZODARUVI_TEST_DATA_DIR "/cavp/" + name;
        const auto records = LoadCavpFile(path);
        ASSERT_FALSE(records.empty()) << name;
        ASSERT_EQ(records.size(), CountRecords(path)) << name << ": records the reader dropped";
        for (const CavpRecord& c : records) {
          SCOPED_TRACE(c.where);
          ASSERT_EQ(c.key.size() * 8, std::stoul(bits));
          ASSERT_EQ(c.plaintext.size(), c.ciphertext.size());
          ASSERT_EQ(c.plaintext.size() % 16, 0U);
          ASSERT_FALSE(c.plaintext.empty());
          if (mode == "CBC") {
            ASSERT_EQ(c.iv.size(), 16U);
            CheckCbcRecord(Path(), c);
          } else {
            ASSERT_TRUE(c.iv.empty());
            CheckEcbRecord(Path(), c);
          }
          ++total;
        }
      }
    }
  }
  // Records per mode, encrypt and decrypt sections together: GFSbox 14+12+10,
  // KeySbox 42+48+32, VarKey 256+384+512, VarTxt 3*256, MMT 3*20.
  EXPECT_EQ(total, 2U * (36 + 122 + 1152 + 768 + 60));
}

// --- The CBC contract --------------------------------------------------------

const Bytes kKey = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kIv = FromHex("000102030405060708090a0b0c0d0e0f");

Bytes Pattern(std::size_t n, std::uint8_t start) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) {
    b[i] = static_cast<std::uint8_t>(start + 7 * i);
  }
  return b;
}

bool AllEqual(std::span<const std::uint8_t> bytes, std::uint8_t value) {
  return std::all_of(bytes.begin(), bytes.end(), [value](std::uint8_t b) { return b == value; });
}

TEST_P(CipherPathTest, ShortLengthsProcessWholeBlocks) {
  const CipherContext context = ContextFor(Path(), kKey);
  const Bytes in = Pattern(48, 1);
  for (const std::int32_t length : {1, 15, 16, 17, 32, 33}) {
    SCOPED_TRACE(length);
    const std::size_t whole = Cipher_PaddedLength(length);
    const auto wholeEnd = static_cast<std::ptrdiff_t>(whole);
    Bytes out(48, 0xAA);
    Block chain = BlockOf(kIv);
    Path().cbcEncrypt(context, chain, in, out, length);
    const Bytes expected = Encrypt(Path(), context, kIv, Bytes(in.begin(), in.begin() + wholeEnd));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
    EXPECT_TRUE(AllEqual(std::span(out).subspan(whole), 0xAA)) << "wrote past the last block";

    Bytes back(48, 0xAA);
    chain = BlockOf(kIv);
    Path().cbcDecrypt(context, chain, out, back, length);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + wholeEnd, in.begin()));
    EXPECT_TRUE(AllEqual(std::span(back).subspan(whole), 0xAA)) << "wrote past the last block";
  }
}

TEST_P(CipherPathTest, NonPositiveLengthTouchesNothing) {
  const CipherContext context = ContextFor(Path(), kKey);
  const Bytes in = Pattern(32, 3);
  for (const std::int32_t length : {0, -1, -16, INT32_MIN}) {
    SCOPED_TRACE(length);
    Block chain{};
    chain.fill(0x11);
    Bytes out(32, 0x55);
    Path().cbcEncrypt(context, chain, in, out, length);
    EXPECT_TRUE(AllEqual(out, 0x55));
    EXPECT_TRUE(AllEqual(chain, 0x11));
    Path().cbcDecrypt(context, chain, in, out, length);
    EXPECT_TRUE(AllEqual(out, 0x55));
    EXPECT_TRUE(AllEqual(chain, 0x11));
  }
}

TEST_P(CipherPathTest, InPlaceMatchesSeparateBuffers) {
  for (const Bytes& key :
       {FromHex("000102030405060708090a0b0c0d0e0f"),
        FromHex("000102030405060708090a0b0c0d0e0f1011121314151617"), Pattern(32, 9)}) {
    SCOPED_TRACE(key.size());
    const CipherContext context = ContextFor(Path(), key);
    const Bytes plain = Pattern(64, 5);
    const Bytes cipher = Encrypt(Path(), context, kIv, plain);

    Bytes buffer = plain;
    Block chain = BlockOf(kIv);
    Path().cbcEncrypt(context, chain, buffer, buffer, 64);
    EXPECT_EQ(buffer, cipher);
    chain = BlockOf(kIv);
    Path().cbcDecrypt(context, chain, buffer, buffer, 64);
    EXPECT_EQ(buffer, plain);

    Block block = BlockOf(plain);
    Path().encryptBlock(context, block, block);
    EXPECT_EQ(Bytes(block.begin(), block.end()),
              Encrypt(Path(), context, {}, Bytes(plain.begin(), plain.begin() + 16)));
    Path().decryptBlock(context, block, block);
    EXPECT_EQ(block, BlockOf(plain));
  }
}

TEST_P(CipherPathTest, SplitCallsContinueOneChain) {
  const CipherContext context = ContextFor(Path(), kKey);
  const Bytes plain = Pattern(64, 11);
  const Bytes whole = Encrypt(Path(), context, kIv, plain);

  Bytes parts(64);
  Block chain = BlockOf(kIv);
  Path().cbcEncrypt(context, chain, std::span(plain).first(32), std::span(parts).first(32), 32);
  Path().cbcEncrypt(context, chain, std::span(plain).subspan(32), std::span(parts).subspan(32), 32);
  EXPECT_EQ(parts, whole);

  Bytes back(64);
  chain = BlockOf(kIv);
  Path().cbcDecrypt(context, chain, std::span(whole).first(32), std::span(back).first(32), 32);
  Path().cbcDecrypt(context, chain, std::span(whole).subspan(32), std::span(back).subspan(32), 32);
  EXPECT_EQ(back, plain);
}

TEST_P(CipherPathTest, SecondKeyAloneDecides) {
  // From 256 bits down to 128, so that leftovers of the longer schedule would
  // show.
  CipherContext reused;
  Path().setKey(reused, Pattern(32, 200), KeyBits::k256);
  Path().setKey(reused, FromHex("000102030405060708090a0b0c0d0e0f"), KeyBits::k128);
  EXPECT_EQ(reused.rounds, 10);
  const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
  EXPECT_EQ(ToHex(Encrypt(Path(), reused, {}, plain)), "69c4e0d86a7b0430d8cdb78070b4c55a");
  EXPECT_EQ(Decrypt(Path(), reused, {}, FromHex("69c4e0d86a7b0430d8cdb78070b4c55a")), plain);
}

// The combined call leaves the context, the chain and the ciphertext exactly
// as the two calls do, also when the chaining value is the key's own buffer
// (the key must be read before the chain overwrites it).
TEST_P(CipherPathTest, SetKeyCbcEncryptMatchesTheTwoCalls) {
  for (const std::size_t keyBytes : {16U, 24U, 32U}) {
    for (const std::int32_t length : {-1, 0, 1, 16, 17, 32, 64}) {
      for (const bool keyIsChain : {false, true}) {
        SCOPED_TRACE(testing::Message() << "key bytes " << keyBytes << ", length " << length
                                        << (keyIsChain ? ", key as chain" : ""));
        const Bytes plain = Pattern(64, 7);
        Bytes key = Pattern(keyBytes, 90);
        Block chain = keyIsChain ? BlockOf(key) : BlockOf(kIv);
        CipherContext separate;
        Path().setKey(separate, key, BitsFor(keyBytes));
        Bytes expected(64, 0xEE);
        Path().cbcEncrypt(separate, chain, plain, expected, length);

        CipherContext combined;
        Bytes out(64, 0xEE);
        Block combinedChain = BlockOf(kIv);
        std::span<std::uint8_t, 16> iv = combinedChain;
        if (keyIsChain) {
          iv = std::span(key).first<16>();
        }
        Path().setKeyCbcEncrypt(combined, key, BitsFor(keyBytes), iv, plain, out, length);

        EXPECT_EQ(out, expected);
        EXPECT_TRUE(std::equal(iv.begin(), iv.end(), chain.begin()));
        ASSERT_EQ(combined.rounds, separate.rounds);
        const auto used = static_cast<std::ptrdiff_t>(4 * (separate.rounds + 1));
        EXPECT_TRUE(std::equal(separate.encKeys.begin(), separate.encKeys.begin() + used,
                               combined.encKeys.begin()));
        EXPECT_TRUE(std::equal(separate.decKeys.begin(), separate.decKeys.begin() + used,
                               combined.decKeys.begin()));
      }
    }
  }
}

// --- Both paths at once ------------------------------------------------------

// The paths promise the same context words, so a context set up on one works
// on the other.
TEST_F(BothPathsTest, SetKeyFillsTheSameContext) {
  std::mt19937_64 rng(0x5EED0002);
  for (const std::size_t keyBytes : {16U, 24U, 32U}) {
    for (int trial = 0; trial < 50; ++trial) {
      const Bytes key = RandomBytes(rng, keyBytes);
      const CipherContext table = ContextFor(kTablePath, key);
      const CipherContext hardware = ContextFor(kHardwarePath, key);
      ASSERT_EQ(table.rounds, hardware.rounds);
      const auto used = static_cast<std::ptrdiff_t>(4 * (table.rounds + 1));
      ASSERT_TRUE(
          std::equal(table.encKeys.begin(), table.encKeys.begin() + used, hardware.encKeys.begin()))
          << "encryption keys, key bytes " << keyBytes << ", trial " << trial;
      ASSERT_TRUE(
          std::equal(table.decKeys.begin(), table.decKeys.begin() + used, hardware.decKeys.begin()))
          << "decryption keys, key bytes " << keyBytes << ", trial " << trial;
    }
  }
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// Every x86 build with the hardware path takes it where the processor has
// AES-NI and SSSE3, as the compiler's own reading of the processor tells.
TEST(CipherChoiceTest, HardwareRunsWhereTheProcessorHasAesNi) {
  __builtin_cpu_init();
  const bool processorHasIt = __builtin_cpu_supports("aes") && __builtin_cpu_supports("ssse3");
  EXPECT_EQ(HardwareRunsHere(), kHardwareBuilt && processorHasIt);
}
#endif

}  // namespace
}  // namespace razodaruvi::test
