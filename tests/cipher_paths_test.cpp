// The cipher's two paths, the lookup tables and the processor's AES
// instructions, checked separately against the CAVP files and OpenSSL, and
// against each other through the codec. On a processor without AES-NI the
// hardware cases are skipped.
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cipher/aes.hpp"
#include "cipher/aes_internal.hpp"
#include "codec/codec.hpp"
#include "razodaruvi.h"
#include "tests/openssl_reference.hpp"
#include "tests/test_seed.hpp"
#include "tests/test_util.hpp"

namespace razodaruvi {

// Readable test names and messages.
void PrintTo(CipherImplementation implementation, std::ostream* os) {
  *os << (implementation == CipherImplementation::kHardware ? "hardware"
          : implementation == CipherImplementation::kTable  ? "table"
                                                            : "automatic");
}

namespace {

using test::BitsFor;
using test::Bytes;
using test::CavpRecord;
using test::EvpCrypt;
using test::TestKeyBytes;

constexpr const char* kNoAesNi = "this processor has no AES instructions the library can use";

std::string PathName(CipherImplementation implementation) {
  return implementation == CipherImplementation::kHardware ? "Hardware" : "Table";
}

// --- OpenSSL, the independent reference ------------------------------------

std::string Base64(const Bytes& data) {
  std::string text(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data.data(),
                                static_cast<int>(data.size()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

Bytes RandomBytes(std::mt19937_64& rng, std::size_t n) {
  Bytes out(n);
  for (auto& b : out) {
    b = static_cast<std::uint8_t>(rng());
  }
  return out;
}

std::array<std::uint8_t, 16> Block(const Bytes& bytes, std::size_t at = 0) {
  std::array<std::uint8_t, 16> block{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 16, block.begin());
  return block;
}

// --- One fixture per path ----------------------------------------------------

class CipherPathTest : public ::testing::TestWithParam<CipherImplementation> {
 protected:
  void SetUp() override {
    if (GetParam() == CipherImplementation::kHardware && !Cipher_HardwareAvailable()) {
      GTEST_SKIP() << kNoAesNi;
    }
    ASSERT_TRUE(Cipher_ForceImplementation(GetParam()));
    ASSERT_EQ(Cipher_ActiveImplementation(), GetParam());
  }
  void TearDown() override { Cipher_ForceImplementation(CipherImplementation::kAutomatic); }
};

INSTANTIATE_TEST_SUITE_P(Paths, CipherPathTest,
                         ::testing::Values(CipherImplementation::kTable,
                                           CipherImplementation::kHardware),
                         [](const auto& param) { return PathName(param.param); });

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

void CheckEcbCase(const CavpRecord& c) {
  CipherContext context;
  Cipher_SetKey(context, c.key, BitsFor(c.key.size()));
  const Bytes& in = c.encrypt ? c.plaintext : c.ciphertext;
  const Bytes& expected = c.encrypt ? c.ciphertext : c.plaintext;
  Bytes out(in.size());
  Bytes inPlace = in;
  for (std::size_t at = 0; at + 16 <= in.size(); at += 16) {
    const std::span<const std::uint8_t, 16> src{in.data() + at, 16};
    const std::span<std::uint8_t, 16> dst{out.data() + at, 16};
    const std::span<std::uint8_t, 16> same{inPlace.data() + at, 16};
    if (c.encrypt) {
      Cipher_EncryptBlock(context, src, dst);
      Cipher_EncryptBlock(context, same, same);
    } else {
      Cipher_DecryptBlock(context, src, dst);
      Cipher_DecryptBlock(context, same, same);
    }
  }
  EXPECT_EQ(out, expected);
  EXPECT_EQ(inPlace, expected) << "in place";
}

void CbcRun(const CipherContext& context, bool encrypt, std::span<std::uint8_t, 16> iv,
            std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  const auto length = static_cast<std::int32_t>(in.size());
  if (encrypt) {
    Cipher_CbcEncrypt(context, iv, in, out, length);
  } else {
    Cipher_CbcDecrypt(context, iv, in, out, length);
  }
}

void CheckCbcCase(const CavpRecord& c) {
  CipherContext context;
  Cipher_SetKey(context, c.key, BitsFor(c.key.size()));
  const Bytes& in = c.encrypt ? c.plaintext : c.ciphertext;
  const Bytes& expected = c.encrypt ? c.ciphertext : c.plaintext;
  const auto lastCipherBlock = Block(c.ciphertext, c.ciphertext.size() - 16);

  std::array<std::uint8_t, 16> iv = Block(c.iv);
  Bytes out(in.size());
  CbcRun(context, c.encrypt, iv, in, out);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(iv, lastCipherBlock) << "iv after the call";

  // In place, and as two calls continuing one chain: one block, then the rest.
  iv = Block(c.iv);
  Bytes buffer = in;
  const std::span<std::uint8_t> all{buffer};
  CbcRun(context, c.encrypt, iv, all.first(16), all.first(16));
  CbcRun(context, c.encrypt, iv, all.subspan(16), all.subspan(16));
  EXPECT_EQ(buffer, expected) << "in place, in two calls";
  EXPECT_EQ(iv, lastCipherBlock) << "iv after two calls";
}

TEST_P(CipherPathTest, PassesEveryCavpFile) {
  std::size_t total = 0;
  for (const std::string mode : {"CBC", "ECB"}) {
    for (const std::string test : {"GFSbox", "KeySbox", "MMT", "VarKey", "VarTxt"}) {
      for (const std::string bits : {"128", "192", "256"}) {
        const std::string name = mode + test + bits + ".rsp";
        const std::string path = RAZODARUVI_TEST_DATA_DIR "/cavp/" + name;
        const auto cases = test::LoadCavpFile(path);
        ASSERT_FALSE(cases.empty()) << name;
        ASSERT_EQ(cases.size(), CountRecords(path)) << name << ": records the reader dropped";
        for (const CavpRecord& c : cases) {
          SCOPED_TRACE(c.where);
          ASSERT_EQ(c.key.size() * 8, std::stoul(bits));
          ASSERT_EQ(c.plaintext.size(), c.ciphertext.size());
          ASSERT_EQ(c.plaintext.size() % 16, 0U);
          if (mode == "CBC") {
            ASSERT_EQ(c.iv.size(), 16U);
            CheckCbcCase(c);
          } else {
            CheckEcbCase(c);
          }
          ++total;
        }
      }
    }
  }
  RecordProperty("cases", std::to_string(total));
}

// Random keys, chaining values and lengths, including lengths that end inside
// a block (whole blocks are still read) and runs of up to 13 blocks.
TEST_P(CipherPathTest, MatchesOpenSslOnRandomInputs) {
  std::mt19937_64 rng(0x5EED0001);
  for (const std::size_t keyBytes : {16U, 24U, 32U}) {
    for (int trial = 0; trial < 150; ++trial) {
      SCOPED_TRACE("key bytes " + std::to_string(keyBytes) + ", trial " + std::to_string(trial));
      const Bytes key = RandomBytes(rng, keyBytes);
      const Bytes ivBytes = RandomBytes(rng, 16);
      const std::size_t blocks = 1 + rng() % 13;
      const Bytes data = RandomBytes(rng, 16 * blocks);
      const auto length = static_cast<std::int32_t>(16 * blocks - rng() % 16);
      CipherContext context;
      Cipher_SetKey(context, key, BitsFor(keyBytes));

      const Bytes sealed = EvpCrypt(true, key, ivBytes, data);
      const Bytes opened = EvpCrypt(false, key, ivBytes, data);
      Bytes out(data.size());
      auto iv = Block(ivBytes);
      Cipher_CbcEncrypt(context, iv, data, out, length);
      EXPECT_EQ(out, sealed) << "CBC encryption";
      EXPECT_EQ(iv, Block(sealed, sealed.size() - 16));

      iv = Block(ivBytes);
      Bytes buffer = data;
      Cipher_CbcDecrypt(context, iv, buffer, buffer, length);
      EXPECT_EQ(buffer, opened) << "CBC decryption in place";
      EXPECT_EQ(iv, Block(data, data.size() - 16));

      const auto block = Block(data);
      const Bytes ecbIn(block.begin(), block.end());
      std::array<std::uint8_t, 16> ecbOut{};
      Cipher_EncryptBlock(context, block, ecbOut);
      EXPECT_EQ(Bytes(ecbOut.begin(), ecbOut.end()), EvpCrypt(true, key, {}, ecbIn));
      Cipher_DecryptBlock(context, block, ecbOut);
      EXPECT_EQ(Bytes(ecbOut.begin(), ecbOut.end()), EvpCrypt(false, key, {}, ecbIn));
    }
  }
}

TEST_P(CipherPathTest, NonPositiveLengthTouchesNothing) {
  const Bytes key(16, 0x2B);
  CipherContext context;
  Cipher_SetKey(context, key, KeyBits::k128);
  for (const std::int32_t length : {0, -1, -16}) {
    std::array<std::uint8_t, 16> iv{};
    iv.fill(0x11);
    std::array<std::uint8_t, 32> in{};
    in.fill(0x22);
    std::array<std::uint8_t, 32> out{};
    out.fill(0x33);
    Cipher_CbcEncrypt(context, iv, in, out, length);
    Cipher_CbcDecrypt(context, iv, in, out, length);
    EXPECT_TRUE(std::all_of(iv.begin(), iv.end(), [](auto b) { return b == 0x11; })) << length;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](auto b) { return b == 0x33; })) << length;
  }
}

// --- Both paths at once ----------------------------------------------------

class BothPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Cipher_HardwareAvailable()) {
      GTEST_SKIP() << kNoAesNi;
    }
  }
  void TearDown() override { Cipher_ForceImplementation(CipherImplementation::kAutomatic); }

  static void Use(CipherImplementation implementation) {
    ASSERT_TRUE(Cipher_ForceImplementation(implementation));
  }
};

// The paths promise the same context words, so a context set up on one works
// on the other.
TEST_F(BothPathsTest, SetKeyFillsTheSameContext) {
  std::mt19937_64 rng(0x5EED0002);
  for (const std::size_t keyBytes : {16U, 24U, 32U}) {
    for (int trial = 0; trial < 50; ++trial) {
      const Bytes key = RandomBytes(rng, keyBytes);
      CipherContext table;
      CipherContext hardware;
      Use(CipherImplementation::kTable);
      Cipher_SetKey(table, key, BitsFor(keyBytes));
      Use(CipherImplementation::kHardware);
      Cipher_SetKey(hardware, key, BitsFor(keyBytes));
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

std::string ExpectedSealed(const std::string& password) {
  const auto keyBlock = TestKeyBytes();
  const Bytes key(keyBlock.begin(), keyBlock.end());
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
  const auto keyBlock = TestKeyBytes();
  const Bytes key(keyBlock.begin(), keyBlock.end());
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
}  // namespace razodaruvi
