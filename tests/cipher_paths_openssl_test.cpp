// SPDX-License-Identifier: Apache-2.0
// The cipher on each of its paths and through its entry points against
// OpenSSL's libcrypto, on random keys, chaining values, blocks and lengths, in
// place and out of place, also from many threads at once; and the codec, on
// the path this process takes, against sealed texts computed with libcrypto.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "bench/evp_seal.hpp"
#include "cipher/aes.hpp"
#include "codec/codec.hpp"
#include "razodaruvi.h"
#include "tests/cipher_paths.hpp"
#include "tests/openssl_reference.hpp"
#include "tests/start_line.hpp"
#include "tests/test_seed.hpp"
#include "tests/test_util.hpp"

namespace razodaruvi::test {
namespace {

// Expected values come from libcrypto through EvpCrypt, not from the cipher itself, so a mistake
// common to both paths would still show. The parameterized suite feeds random inputs straight to
// the block and CBC functions on one forced path. The codec tests force a path, seal or open, and
// compare with texts assembled here from the seed's key. The forced path is state shared by the
// whole process and holds until the next forcing, so the order of switches and calls matters. The
// last test changes it from one thread while others work.
class OpenSslDifferentialTest : public CipherPathTest {};

// A derived fixture is a suite of its own, so instantiating CipherPathTest elsewhere does not run
// these tests.
INSTANTIATE_TEST_SUITE_P(Paths, OpenSslDifferentialTest, AllPaths(), PathParamName);

// Lengths that end inside the last block still process all of it, and runs
// of up to 13 blocks chain through every block.
TEST_P(OpenSslDifferentialTest, MatchesOnRandomInputs) {
  std::mt19937_64 rng(0x5EED0001);
  for (const std::size_t keyBytes : {16U, 24U, 32U}) {
    for (int trial = 0; trial < 300; ++trial) {
      const Bytes key = RandomBytes(rng, keyBytes);
      const Bytes iv = RandomBytes(rng, 16);
      const auto blocks = static_cast<std::size_t>(1 + rng() % 13);
      const Bytes data = RandomBytes(rng, 16 * blocks);
      const auto length = static_cast<std::int32_t>(16 * blocks - rng() % 16);
      SCOPED_TRACE(::testing::Message() << "key " << ToHex(key) << ", length " << length);
      const CipherContext context = ContextFor(Path(), key);

      const Block block = BlockOf(data);
      const Bytes blockBytes(block.begin(), block.end());
      Block blockOut{};
      Path().encryptBlock(context, block, blockOut);
      EXPECT_EQ(Bytes(blockOut.begin(), blockOut.end()), EvpCrypt(true, key, {}, blockBytes));
      Path().decryptBlock(context, block, blockOut);
      EXPECT_EQ(Bytes(blockOut.begin(), blockOut.end()), EvpCrypt(false, key, {}, blockBytes));

      for (const bool encrypt : {true, false}) {
        SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
        const Bytes expected = EvpCrypt(encrypt, key, iv, data);
        const Block lastCipherBlock = BlockOf(encrypt ? expected : data, data.size() - 16);
        const auto run = encrypt ? Path().cbcEncrypt : Path().cbcDecrypt;

        Block chain = BlockOf(iv);
        Bytes out(data.size());
        run(context, chain, data, out, length);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(chain, lastCipherBlock) << "iv after the call";

        chain = BlockOf(iv);
        Bytes buffer = data;
        run(context, chain, buffer, buffer, length);
        EXPECT_EQ(buffer, expected) << "in place";
        EXPECT_EQ(chain, lastCipherBlock) << "iv after the call in place";
      }
    }
  }
}

// --- From many threads at once ----------------------------------------------

// One key's random blocks, and what libcrypto makes of them in CBC.
struct ChainCase {
  Bytes key;
  Bytes iv;
  Bytes plain;
  Bytes cipher;
};

std::vector<ChainCase> ChainCases() {
  std::mt19937_64 rng(0x5EED0005);
  std::vector<ChainCase> cases;
  for (const std::size_t keyBytes : {16U, 24U, 32U}) {
    for (int trial = 0; trial < 20; ++trial) {
      ChainCase c{RandomBytes(rng, keyBytes),
                  RandomBytes(rng, 16),
                  RandomBytes(rng, 16 * (1 + static_cast<std::size_t>(rng() % 4))),
                  {}};
      c.cipher = EvpCrypt(true, c.key, c.iv, c.plain);
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

// Threads set keys and run CBC both ways, on the table path, on the hardware
// path where it runs and through the entry points, all at once from the
// start: the first table-path calls of the process race to build the tables.
TEST(CipherThreadsTest, EveryPathAgreesWithLibcryptoFromManyThreads) {
  const std::vector<ChainCase> cases = ChainCases();
  std::vector<const Cipher*> paths = {&kTablePath, &kEntryPoints};
  if (kHardwarePath.runs) {
    paths.push_back(&kHardwarePath);
  }
  constexpr unsigned kThreads = 12;
  StartLine start{kThreads};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Cipher& path = *paths[t % paths.size()];
      start.ArriveAndWait();
      for (int round = 0; round < 50; ++round) {
        for (const ChainCase& c : cases) {
          const CipherContext context = ContextFor(path, c.key);
          const auto length = static_cast<std::int32_t>(c.plain.size());
          Block chain = BlockOf(c.iv);
          Bytes out(c.plain.size());
          path.cbcEncrypt(context, chain, c.plain, out, length);
          const bool encrypted = out == c.cipher;
          chain = BlockOf(c.iv);
          path.cbcDecrypt(context, chain, c.cipher, out, length);
          if (!encrypted || out != c.plain) {
            mismatches.fetch_add(1);
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(mismatches.load(), 0);
}

// --- The codec -------------------------------------------------------------

std::string Base64(const Bytes& data) {
  // Base64 takes 4 characters for every 3 bytes begun, and EVP_EncodeBlock also writes a
  // terminating zero. For 16 bytes that is 24 + 1; the returned count leaves out the zero, so the
  // resize trims to 24.
  std::string text(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data.data(),
                                static_cast<int>(data.size()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// The key (and initial vector) of the tests' seed, as the codec makes it.
Bytes TestKey() {
  const auto key = TestKeyBytes();
  return Bytes(key.begin(), key.end());
}

// The sealed text of |password| as libcrypto computes it, with the seal the
// benchmarks compare the library with.
std::string ExpectedSealed(const std::string& password) {
  std::array<char, VUDOV_SEALED_BUFFER_SIZE> out{};
  EXPECT_TRUE(bench::EvpSeal(TestKeyBytes(), password.c_str(), out.data()));
  return out.data();
}

std::vector<std::string> Passwords() {
  // The fixed entries lie below, at and just above one block of 16 bytes, and two hold multibyte
  // UTF-8 text.
  std::vector<std::string> out = {"a",
                                  "hunter2",
                                  "0123456789abcdef",
                                  "0123456789abcdefg",
                                  "0123456789abcdefgh",
                                  "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                                  "\xc3\xa9\xc3\xa9",
                                  "\xe5\xaf\x86\xe7\xa0\x81"};
  std::mt19937_64 rng(0x5EED0003);
  for (std::size_t length = 1; length <= PWD_MAX_PLAIN; ++length) {
    std::string password(length, '\0');
    for (auto& c : password) {
      // Values run from 1 to 255. A zero would end the password early, since it is passed as a C
      // string.
      c = static_cast<char>(1 + rng() % 255);
    }
    out.push_back(password);
  }
  return out;
}

std::string Seal(const std::string& password) {
  std::array<char, VUDOV_SEALED_BUFFER_SIZE> out{};
  EXPECT_TRUE(VUDOV_Encrypt(password.c_str(), out.data(), static_cast<int>(out.size())));
  return out.data();
}

std::string Open(const std::string& sealed) {
  std::array<char, VUDOV_OPENED_BUFFER_SIZE> out{};
  EXPECT_TRUE(VUDOV_Decrypt(sealed.c_str(), out.data(), static_cast<int>(out.size())));
  // The conversion to a string stops at the first zero, so zero padding does not count as part of
  // the password.
  return out.data();
}

TEST(CodecCipherTest, SealsAndOpensWhatLibcryptoComputes) {
  for (const std::string& password : Passwords()) {
    SCOPED_TRACE("password of " + std::to_string(password.size()) + " bytes");
    const std::string expected = ExpectedSealed(password);
    EXPECT_EQ(Seal(password), expected);
    EXPECT_EQ(Open(expected), password);
  }
}

// Bodies that no seal produced open to whatever their decryption gives, up to
// 128 bytes; PWD_Crypt shows all of it, zeros included.
TEST(CodecCipherTest, OpensArbitraryBodiesToWhatLibcryptoDecrypts) {
  const Bytes key = TestKey();
  std::mt19937_64 rng(0x5EED0004);
  for (int trial = 0; trial < 200; ++trial) {
    const Bytes body = RandomBytes(rng, 1 + rng() % 128);
    const std::string text = Base64(body);
    Bytes padded = body;
    padded.resize((padded.size() + 15) / 16 * 16, 0);
    const Bytes expected = EvpCrypt(false, key, key, padded);
    SCOPED_TRACE("body of " + std::to_string(body.size()) + " bytes");
    std::array<char, PWD_WORK_SIZE> out{};
    ASSERT_EQ(PWD_Crypt(text.c_str(), out, PWD_DIR_OPEN), PWD_OK);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(out.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes));
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(expected.size()), out.end(),
                            [](char c) { return c == '\0'; }))
        << "bytes past the decrypted blocks";
  }
}

}  // namespace
}  // namespace razodaruvi::test
