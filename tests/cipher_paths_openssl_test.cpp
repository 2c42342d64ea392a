// The cipher on every path this machine has against OpenSSL's libcrypto, on
// random keys, chaining values, blocks and lengths, in place and out of place;
// and both paths through the codec against sealed texts computed with
// libcrypto, also while the path changes under running calls.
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

#include "cipher/aes.hpp"
#include "cipher/aes_internal.hpp"
#include "codec/codec.hpp"
#include "razodaruvi.h"
#include "tests/cipher_paths.hpp"
#include "tests/openssl_reference.hpp"
#include "tests/test_seed.hpp"
#include "tests/test_util.hpp"

namespace razodaruvi::test {
namespace {

class OpenSslDifferentialTest : public CipherPathTest {};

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
      const CipherContext context = ContextFor(key);

      const Block block = BlockOf(data);
      const Bytes blockBytes(block.begin(), block.end());
      Block blockOut{};
      Cipher_EncryptBlock(context, block, blockOut);
      EXPECT_EQ(Bytes(blockOut.begin(), blockOut.end()), EvpCrypt(true, key, {}, blockBytes));
      Cipher_DecryptBlock(context, block, blockOut);
      EXPECT_EQ(Bytes(blockOut.begin(), blockOut.end()), EvpCrypt(false, key, {}, blockBytes));

      for (const bool encrypt : {true, false}) {
        SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
        const Bytes expected = EvpCrypt(encrypt, key, iv, data);
        const Block lastCipherBlock = BlockOf(encrypt ? expected : data, data.size() - 16);
        const auto run = encrypt ? Cipher_CbcEncrypt : Cipher_CbcDecrypt;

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

// --- Both paths through the codec --------------------------------------------

std::string Base64(const Bytes& data) {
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

std::string ExpectedSealed(const std::string& password) {
  const Bytes key = TestKey();
  Bytes padded(password.begin(), password.end());
  padded.resize((padded.size() + 15) / 16 * 16, 0);
  return "!@#$%^" + Base64(EvpCrypt(true, key, key, padded));
}

std::vector<std::string> Passwords() {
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
  return out.data();
}

TEST_F(BothPathsTest, CodecSealsAndOpensTheSameBytes) {
  for (const std::string& password : Passwords()) {
    SCOPED_TRACE("password of " + std::to_string(password.size()) + " bytes");
    const std::string expected = ExpectedSealed(password);
    Use(CipherImplementation::kTable);
    const std::string byTable = Seal(password);
    Use(CipherImplementation::kHardware);
    const std::string byHardware = Seal(password);
    EXPECT_EQ(byTable, expected);
    EXPECT_EQ(byHardware, expected);
    EXPECT_EQ(Open(expected), password) << "hardware path";
    Use(CipherImplementation::kTable);
    EXPECT_EQ(Open(expected), password) << "table path";
  }
}

// Bodies that no seal produced open to whatever their decryption gives, up to
// 128 bytes; PWD_Crypt shows all of it, zeros included.
TEST_F(BothPathsTest, CodecOpensArbitraryBodiesToTheSameBytes) {
  const Bytes key = TestKey();
  std::mt19937_64 rng(0x5EED0004);
  for (int trial = 0; trial < 200; ++trial) {
    const Bytes body = RandomBytes(rng, 1 + rng() % 128);
    const std::string text = Base64(body);
    Bytes padded = body;
    padded.resize((padded.size() + 15) / 16 * 16, 0);
    const Bytes expected = EvpCrypt(false, key, key, padded);
    for (const auto path : {CipherImplementation::kTable, CipherImplementation::kHardware}) {
      SCOPED_TRACE(PathName(path) + ", body of " + std::to_string(body.size()) + " bytes");
      Use(path);
      std::array<char, PWD_WORK_SIZE> out{};
      ASSERT_EQ(PWD_Crypt(text.c_str(), out, PWD_DIR_OPEN), PWD_OK);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(out.data());
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes));
      EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(expected.size()), out.end(),
                              [](char c) { return c == '\0'; }))
          << "bytes past the decrypted blocks";
    }
  }
}

// Threads seal and open while another keeps switching the path under them:
// the result never depends on which path a call took, and the first calls
// race to build the tables.
TEST(CipherPathSwitchTest, ConcurrentCallsAgreeWhileThePathChanges) {
  const std::vector<std::string> passwords = Passwords();
  std::vector<std::string> expected;
  for (const auto& p : passwords) {
    expected.push_back(ExpectedSealed(p));
  }
  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0};
  std::thread switcher([&stop] {
    const bool hardware = Cipher_HardwareAvailable();
    for (unsigned i = 0; !stop.load(); ++i) {
      Cipher_ForceImplementation(hardware && i % 2 == 0 ? CipherImplementation::kHardware
                                                        : CipherImplementation::kTable);
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < 6; ++t) {
    workers.emplace_back([&] {
      for (int round = 0; round < 100; ++round) {
        for (std::size_t i = 0; i < passwords.size(); ++i) {
          std::array<char, VUDOV_SEALED_BUFFER_SIZE> sealed{};
          std::array<char, VUDOV_OPENED_BUFFER_SIZE> opened{};
          const bool ok = VUDOV_Encrypt(passwords[i].c_str(), sealed.data(), sizeof sealed) &&
                          VUDOV_Decrypt(sealed.data(), opened.data(), sizeof opened);
          if (!ok || expected[i] != sealed.data() || passwords[i] != opened.data()) {
            mismatches.fetch_add(1);
          }
        }
      }
    });
  }
  for (auto& w : workers) {
    w.join();
  }
  stop.store(true);
  switcher.join();
  Cipher_ForceImplementation(CipherImplementation::kAutomatic);
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace razodaruvi::test
