// SPDX-License-Identifier: Apache-2.0
// What a call leaves behind. Right after each exported function, and each
// function of the C++ header, returns, no register and no byte of its dead
// stack frames holds the seed, the key, a round key of either direction (in
// the cipher's byte order or as the context's stored words) or the password.
//
// The exports are called through the shared library as the dynamic linker
// loaded it; the header's functions call them through the PLT, bound as the
// build links the test (at load time, or lazily inside the first call).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cipher/aes.hpp"
#include "codec/codec.hpp"
#include "encoding/base64.hpp"
#include "razodaruvi.h"
#include "razodaruvi.hpp"
#include "tests/hardening/residue_capture.h"
#include "tests/sealed_kat.hpp"
#include "tests/test_seed.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A byte string that must not be found. |window| is the shortest run of it
// that counts as found in a vector register or the stack; |gprWindow| the same
// in a general-purpose register. An anchored secret counts only from its first
// byte (a zero-padded block, whose zeros alone prove nothing).
struct Secret {
  std::string name;
  Bytes bytes;
  std::size_t window;
  std::size_t gprWindow;
  bool anchored;
};

// Where |secret| occurs in |region|, or npos.
std::size_t Find(const Secret& secret, const std::uint8_t* region, std::size_t size, bool gpr) {
  const std::size_t w =
      std::min({gpr ? secret.gprWindow : secret.window, secret.bytes.size(), size});
  const std::size_t starts = secret.anchored ? 1 : secret.bytes.size() - w + 1;
  const std::uint8_t* end = region + size;
  for (std::size_t i = 0; i < starts; ++i) {
    const auto* window = secret.bytes.data() + i;
    const auto* hit = std::search(region, end, window, window + w);
    if (hit != end) {
      return static_cast<std::size_t>(hit - region);
    }
  }
  return std::string::npos;
}

// The round key at |words| as the cipher holds it in a register (big-endian
// words, so the key's own byte order) and as the context stores it; |window|
// as in Secret.
void AddRoundKey(std::vector<Secret>& secrets, const std::string& name, const std::uint32_t* words,
                 std::size_t window) {
  Bytes ordered;
  Bytes stored(16);
  for (int i = 0; i < 4; ++i) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      ordered.push_back(static_cast<std::uint8_t>(words[i] >> shift));
    }
  }
  std::memcpy(stored.data(), words, stored.size());
  secrets.push_back({name, ordered, window, 4, false});
  secrets.push_back({name + " (stored words)", stored, window, 4, false});
}

// Everything secret for one call with |password|: the seed, every round key
// of the key made from it, and the password, alone and zero-padded to blocks.
std::vector<Secret> SecretsFor(const std::string& password) {
  // The codec's key derivation works on the seed and the key in words, which
  // 32-bit code holds, and spills, four bytes at a time: one such word of
  // either counts, wherever it is found. Elsewhere a run of eight bytes does.
  constexpr std::size_t kWordWindow = 4;
  constexpr std::size_t kRunWindow = 8;
  std::vector<Secret> secrets;
  const auto seed = razodaruvi::test::TestSeed();
  secrets.push_back({"the seed", Bytes(seed.begin(), seed.end()), kWordWindow, 4, false});
  const auto key = razodaruvi::test::TestKeyBytes();
  razodaruvi::CipherContext context{};
  razodaruvi::Cipher_SetKey(context, key, razodaruvi::KeyBits::k128);
  for (int r = 0; r <= 10; ++r) {
    AddRoundKey(secrets, r == 0 ? "the key" : "round key " + std::to_string(r),
                &context.encKeys[static_cast<std::size_t>(4 * r)],
                r == 0 ? kWordWindow : kRunWindow);
  }
  for (int r = 1; r < 10; ++r) {
    AddRoundKey(secrets, "decryption round key " + std::to_string(r),
                &context.decKeys[static_cast<std::size_t>(4 * r)], kRunWindow);
  }
  const Bytes plain(password.begin(), password.end());
  if (plain.size() >= 8) {
    secrets.push_back({"the password", plain, kRunWindow, 4, false});
  }
  for (std::size_t at = 0; at < plain.size(); at += 16) {
    Bytes block(16, 0);
    std::copy_n(plain.begin() + static_cast<std::ptrdiff_t>(at),
                std::min<std::size_t>(16, plain.size() - at), block.begin());
    secrets.push_back({"password block " + std::to_string(at / 16), block, 16, 8, true});
    // As the table cipher's state holds it: four big-endian words, stored in
    // the processor's order.
    Bytes words(16);
    for (std::size_t i = 0; i < 16; ++i) {
      words[i] = block[(i & ~std::size_t{3}) + 3 - (i & 3)];
    }
    secrets.push_back(
        {"password block " + std::to_string(at / 16) + " (stored words)", words, 16, 8, true});
  }
  return secrets;
}

const Secret& Named(const std::vector<Secret>& secrets, std::string_view name) {
  return *std::find_if(secrets.begin(), secrets.end(),
                       [&](const Secret& secret) { return secret.name == name; });
}

// The capture of one call: registers and stack, checked against |secrets|.
// Kept out of the stack the capture scans.
ResidueCapture g_capture;

#if defined(__aarch64__) || defined(__arm__) || defined(__riscv) || defined(_WIN32)
extern "C" std::uintptr_t __stack_chk_guard;
#endif

// The stack protector's canary, which every protected frame stores: random
// bytes of the process, not the library's. Its top byte followed by the
// zeros of a cleared frame reads as a 1-byte password's block one run in
// 256, so its copies are taken out of the stack before the search.
std::uintptr_t StackCanary() noexcept {
#if defined(__x86_64__) && !defined(_WIN32)
  std::uintptr_t canary = 0;
  __asm__("movq %%fs:0x28, %0" : "=r"(canary));
  return canary;
#elif defined(__i386__) && !defined(_WIN32)
  std::uintptr_t canary = 0;
  __asm__("movl %%gs:0x14, %0" : "=r"(canary));
  return canary;
#elif defined(__powerpc64__)
  std::uintptr_t canary = 0;
  __asm__("ld %0, -28688(13)" : "=r"(canary));
  return canary;
#elif defined(__s390x__)
  // The C library keeps it 40 bytes into the thread's control block.
  std::uintptr_t canary = 0;
  std::memcpy(&canary, static_cast<const char*>(__builtin_thread_pointer()) + 40, sizeof canary);
  return canary;
#elif defined(__aarch64__) || defined(__arm__) || defined(__riscv) || defined(_WIN32)
  return __stack_chk_guard;
#else
  return 0;
#endif
}

// Overwrites each copy of the canary in |stack| with a filler of which no
// secret of the test holds eight bytes in a row.
void MaskCanary(std::span<std::uint8_t> stack) noexcept {
  const std::uintptr_t canary = StackCanary();
  if (canary == 0 || stack.size() < sizeof canary) {
    return;
  }
  for (std::size_t at = 0; at + sizeof canary <= stack.size(); ++at) {
    if (std::memcmp(stack.data() + at, &canary, sizeof canary) == 0) {
      std::memset(stack.data() + at, 0xA5, sizeof canary);
    }
  }
}

// The callee's home area, which the captured region takes in on Windows x64.
#if defined(__x86_64__) && defined(_WIN32)
constexpr std::ptrdiff_t kHomeAreaBytes = 32;
#else
constexpr std::ptrdiff_t kHomeAreaBytes = 0;
#endif

// A secret found in the dead stack, and how far below the caller's stack
// pointer it starts.
struct Hit {
  std::string name;
  std::ptrdiff_t below;
  bool block;  // a zero-padded block of the password (an anchored secret)
};

std::vector<Hit> InDeadStack(const std::vector<Secret>& secrets, const ResidueCapture& capture) {
  std::vector<Hit> hits;
  for (const Secret& secret : secrets) {
    const std::size_t at = Find(secret, capture.stack, sizeof capture.stack, /*gpr=*/false);
    if (at != std::string::npos) {
      // Signed: on Windows x64 the region's top lies above the stack pointer.
      hits.push_back({secret.name,
                      static_cast<std::ptrdiff_t>(sizeof capture.stack - at) - kHomeAreaBytes,
                      secret.anchored});
    }
  }
  return hits;
}

void ExpectNone(const std::vector<Hit>& hits) {
  for (const Hit& hit : hits) {
    ADD_FAILURE() << hit.name << " in the dead stack, " << hit.below
                  << " bytes below the caller's stack pointer";
  }
}

void ExpectNotInRegisters(const std::vector<Secret>& secrets, const ResidueCapture& capture) {
  const unsigned flags = ResidueCapture_Flags();
  const auto vectorBytes = static_cast<std::size_t>(ResidueCapture_VectorBytes(flags));
  for (const Secret& secret : secrets) {
    for (int n = 0; n < ResidueCapture_VectorCount(flags); ++n) {
      const std::size_t at = Find(secret, capture.vector[n], vectorBytes, /*gpr=*/false);
      if (at != std::string::npos) {
        ADD_FAILURE() << secret.name << " in vector register " << n << " at byte " << at;
      }
    }
    for (int n = 0; n < ResidueCapture_GprCount(); ++n) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(&capture.gpr[n]);
      if (Find(secret, bytes, sizeof capture.gpr[n], /*gpr=*/true) != std::string::npos) {
        ADD_FAILURE() << secret.name << " in general-purpose register slot " << n;
      }
    }
  }
}

// A one-byte password's block is its byte and fifteen zeros, which is also
// what the top byte of a random word followed by a cleared frame reads as,
// one run in 256. On Windows each module has a stack canary of its own, and
// the library's cannot be read and masked as the test's is. So the block of
// a one-byte password found in the dead stack counts only if |callWith| a
// second byte, which captures the same call with that password, leaves that
// byte's block too: a constant word cannot end in both.
constexpr std::string_view kSecondByte = "\x9B";

template <typename CallWith>
std::vector<Hit> DeadStackResidue(const std::string& password, const std::vector<Secret>& secrets,
                                  CallWith callWith) {
  std::vector<Hit> hits = InDeadStack(secrets, g_capture);
  const auto isBlock = [](const Hit& hit) { return hit.block; };
  if (password.size() != 1 || std::none_of(hits.begin(), hits.end(), isBlock)) {
    return hits;
  }
  const std::string second(kSecondByte);
  std::vector<Secret> blocks = SecretsFor(second);
  std::erase_if(blocks, [](const Secret& secret) { return !secret.anchored; });
  callWith(second);
  MaskCanary(g_capture.stack);
  if (InDeadStack(blocks, g_capture).empty()) {
    std::erase_if(hits, isBlock);
  }
  return hits;
}

// The scan covered every dead frame: the callee wrote below the caller's stack
// pointer, and not as deep as the bottom of the scanned region.
void ExpectStackCovered(const ResidueCapture& capture) {
  const auto* begin = std::begin(capture.stack);
  const auto* end = std::end(capture.stack);
  EXPECT_TRUE(std::all_of(begin, begin + 1024, [](std::uint8_t b) { return b == 0; }))
      << "the callee's frames reach the bottom of the scanned region";
  EXPECT_TRUE(std::any_of(begin, end, [](std::uint8_t b) { return b != 0; }))
      << "the callee left nothing on the stack: the scan did not see its frames";
}

// The registers the Windows x64 convention has a callee keep that did not come
// back as the capture set them, by name: a clear that zeroes them without
// restoring them breaks the caller, and would leave no secret for the search
// to find. None elsewhere.
std::vector<std::string> NotRestored(const ResidueCapture& capture) {
  std::vector<std::string> names;
#if defined(__x86_64__) && defined(_WIN32)
  std::array<std::uint8_t, 16> kept{};
  kept.fill(RESIDUE_KEPT_BYTE);
  constexpr std::array<std::pair<int, const char*>, 6> kGprs = {
      {{3, "rsi"}, {4, "rdi"}, {9, "rbx"}, {10, "r12"}, {11, "r13"}, {12, "r14"}}};
  for (const auto& [slot, name] : kGprs) {
    if (std::memcmp(&capture.gpr[slot], kept.data(), sizeof capture.gpr[slot]) != 0) {
      names.emplace_back(name);
    }
  }
  for (int n = 6; n <= 15; ++n) {
    if (std::memcmp(capture.vector[n], kept.data(), kept.size()) != 0) {
      names.push_back("xmm" + std::to_string(n));
    }
  }
#else
  (void)capture;
#endif
  return names;
}

template <typename T>
std::uintptr_t Arg(T* pointer) {
  return reinterpret_cast<std::uintptr_t>(pointer);
}

// ------------------------------------------------------------- The checks

TEST(Residue, TheCaptureSeesALeak) {
  const std::vector<Secret> secrets = SecretsFor("x");
  const Secret& roundKey = Named(secrets, "round key 3");
  ResidueCapture_Call(reinterpret_cast<void (*)()>(&ResidueCapture_Leak),
                      Arg(roundKey.bytes.data()), 0, 0, &g_capture, ResidueCapture_Flags());
#if defined(__x86_64__) && defined(_WIN32)
  // Registers the callee had to restore, and did not.
  EXPECT_EQ(Find(roundKey, g_capture.vector[15], 16, false), 0U);
  EXPECT_NE(Find(roundKey, reinterpret_cast<const std::uint8_t*>(&g_capture.gpr[3]), 8, true),
            std::string::npos);
  EXPECT_EQ(NotRestored(g_capture), (std::vector<std::string>{"rsi", "xmm15"}));
  // And those it may change.
  const int vector = 5;
  const int gpr = 8;  // r11
#elif defined(__x86_64__)
  const int vector = 7;
  const int gpr = 8;  // r11
#elif defined(__i386__)
  const int vector = 7;
  const int gpr = 1;  // ecx
#elif defined(__arm__)
  const int vector = 3;  // d6 and d7
  const int gpr = 4;     // r12
#elif defined(__riscv)
  const int vector = 6;  // fa2 and fa3
  const int gpr = 8;     // t0
#elif defined(__powerpc64__)
  const int vector = 17;  // vs34, as stored
  const int gpr = 7;      // r9
#elif defined(__s390x__)
  const int vector = 4;  // f4
  const int gpr = 1;     // r1
#else
  const int vector = 20;
  const int gpr = 9;  // x9
#endif
  EXPECT_EQ(Find(roundKey, g_capture.vector[vector], 16, false), 0U);
  EXPECT_NE(Find(roundKey, reinterpret_cast<const std::uint8_t*>(&g_capture.gpr[gpr]), 8, true),
            std::string::npos);
  EXPECT_NE(Find(roundKey, g_capture.stack, sizeof g_capture.stack, false), std::string::npos);
}

// A one-byte password's block that a callee leaves behind is found, since it
// leaves the second byte's too; one that leaves the same block whatever it is
// given does what a constant word does, and is not counted.
TEST(Residue, AOneByteBlockCountsWhenTheSecondByteLeavesItsToo) {
  const std::string password = "\xD7";
  const std::vector<Secret> secrets = SecretsFor(password);
  const auto leakBlockOf = [](const std::string& leaked) {
    const Bytes block = Named(SecretsFor(leaked), "password block 0").bytes;
    ResidueCapture_Call(reinterpret_cast<void (*)()>(&ResidueCapture_Leak), Arg(block.data()), 0, 0,
                        &g_capture, ResidueCapture_Flags());
  };
  leakBlockOf(password);
  const std::vector<Hit> hits = DeadStackResidue(password, secrets, leakBlockOf);
  ASSERT_FALSE(hits.empty());
  for (const Hit& hit : hits) {
    EXPECT_TRUE(hit.name.starts_with("password block 0")) << hit.name;
  }

  leakBlockOf(password);
  EXPECT_TRUE(DeadStackResidue(password, secrets, [&](const std::string&) {
                leakBlockOf(password);
              }).empty());
}

// The sealed text of |password| under |key|, from the cipher and the encoder
// linked into this test.
std::string SealedWith(const Bytes& key, const std::string& password) {
  std::array<char, VUDOV_SEALED_BUFFER_SIZE> sealed{'!', '@', '#', '$', '%', '^'};
  std::array<std::uint8_t, 32> plain{};
  std::copy(password.begin(), password.end(), plain.begin());
  std::array<std::uint8_t, 16> iv{};
  std::copy(key.begin(), key.end(), iv.begin());
  razodaruvi::CipherContext context{};
  razodaruvi::Cipher_SetKey(context, key, razodaruvi::KeyBits::k128);
  const auto length = static_cast<std::int32_t>(password.size());
  razodaruvi::Cipher_CbcEncrypt(context, iv, plain, plain, length);
  razodaruvi::B64_Encode(std::span{sealed}.subspan(6),
                         std::span{plain}.first(razodaruvi::Cipher_PaddedLength(length)));
  return sealed.data();
}

// The key the secrets are made from is the one that seals the known texts,
// which openssl computed from the seed.
TEST(Residue, TheTestsKeyIsTheSeeds) {
  const std::vector<Secret> secrets = SecretsFor("x");
  const Secret& key = Named(secrets, "the key");
  for (const auto& kat : razodaruvi::test::kSealedKat) {
    EXPECT_EQ(SealedWith(key.bytes, kat.Password()), kat.sealed);
  }
}

// The key derivation alone, as the codec calls it, on buffers outside the
// scanned stack. Its dead frames must hold no piece of the seed or the key
// once it returns: the 32-bit builds spill its 64-bit words to the stack.
// What it leaves in registers the exports clear, after the whole call.
std::array<std::uint8_t, 17> g_seedCopy;
std::array<std::uint8_t, 17> g_key;

extern "C" void DeriveKey(std::uintptr_t /*unused*/, std::uintptr_t /*unused*/,
                          std::uintptr_t /*unused*/) {
  razodaruvi::PWD_MakeKey(g_seedCopy, g_key);
}

TEST(Residue, TheKeyDerivationClearsItsDeadFrames) {
  const std::vector<Secret> secrets = SecretsFor("x");
  const Secret& seed = Named(secrets, "the seed");
  const Secret& key = Named(secrets, "the key");
  g_seedCopy.fill(0);
  std::copy(seed.bytes.begin(), seed.bytes.end(), g_seedCopy.begin());
  g_key.fill(0);
  ResidueCapture_Call(reinterpret_cast<void (*)()>(&DeriveKey), 0, 0, 0, &g_capture,
                      ResidueCapture_Flags());
  ASSERT_TRUE(std::equal(key.bytes.begin(), key.bytes.end(), g_key.begin()))
      << "the key derived is the test's";
  MaskCanary(g_capture.stack);
  ExpectNone(InDeadStack({seed, key}, g_capture));
}

enum class Entry { kEncrypt, kDecrypt, kHeaderSeal, kHeaderOpen, kHeaderOpenChecked };

struct Case {
  Entry entry;
  const char* password;
};

constexpr std::array kEntryNames = {"VUDOV_Encrypt", "VUDOV_Decrypt", "HeaderSeal", "HeaderOpen",
                                    "HeaderOpenChecked"};

void PrintTo(const Case& c, std::ostream* os) {
  *os << kEntryNames[static_cast<std::size_t>(c.entry)] << " with " << std::strlen(c.password)
      << " bytes";
}

// The header's functions, in place: the result is built where it lies, so
// that these add no copy of their own to what the header leaves.
void HeaderSeal(const char* password, std::size_t length, std::optional<std::string>* slot) {
  ::new (static_cast<void*>(slot))
      std::optional<std::string>(razodaruvi::seal(std::string_view{password, length}));
}

void HeaderOpen(const char* sealed, std::size_t length, std::optional<std::string>* slot) {
  ::new (static_cast<void*>(slot))
      std::optional<std::string>(razodaruvi::open(std::string_view{sealed, length}));
}

void HeaderOpenChecked(const char* sealed, std::size_t length, razodaruvi::open_result* slot) {
  ::new (static_cast<void*>(slot))
      razodaruvi::open_result(razodaruvi::open_checked(std::string_view{sealed, length}));
}

// Inputs and outputs live here, above any stack the capture scans. The bytes
// after each password are zeros, as in the zero-padded blocks.
std::array<char, 64> g_password;
std::array<char, 64> g_sealed;
std::array<char, 256> g_out;
alignas(std::optional<std::string>) unsigned char g_slot[sizeof(std::optional<std::string>)];
alignas(razodaruvi::open_result) unsigned char g_checked_slot[sizeof(razodaruvi::open_result)];

class ResidueAfterReturn : public ::testing::TestWithParam<Case> {};

// Calls |entry| with |password| (or its sealed text), captured into
// g_capture, and checks what it returned.
void CallAndCapture(Entry entry, const std::string& password) {
  g_password.fill(0);
  std::copy(password.begin(), password.end(), g_password.begin());
  // The sealed text, from the test's key. The library's results are checked
  // against it, so a key made wrongly, which would make every search pass,
  // fails the test. Nothing calls the library before the first captured
  // call, so that a lazily bound first call is bound inside it.
  const auto key = razodaruvi::test::TestKeyBytes();
  const std::string sealedText = SealedWith(Bytes(key.begin(), key.end()), password);
  std::array<char, VUDOV_SEALED_BUFFER_SIZE> expected{};
  std::copy(sealedText.begin(), sealedText.end(), expected.begin());
  const auto size = static_cast<int>(expected.size());
  g_sealed.fill(0);
  std::copy_n(expected.begin(), expected.size(), g_sealed.begin());
  g_out.fill(0);

  const auto slot = reinterpret_cast<std::optional<std::string>*>(g_slot);
  const unsigned flags = ResidueCapture_Flags();
  switch (entry) {
    case Entry::kEncrypt:
      ResidueCapture_Call(reinterpret_cast<void (*)()>(&VUDOV_Encrypt), Arg(g_password.data()),
                          Arg(g_out.data()), static_cast<std::uintptr_t>(size), &g_capture, flags);
      EXPECT_STREQ(g_out.data(), expected.data());
      break;
    case Entry::kDecrypt:
      ResidueCapture_Call(reinterpret_cast<void (*)()>(&VUDOV_Decrypt), Arg(g_sealed.data()),
                          Arg(g_out.data()), g_out.size(), &g_capture, flags);
      EXPECT_EQ(password, g_out.data());
      break;
    case Entry::kHeaderSeal:
      ResidueCapture_Call(reinterpret_cast<void (*)()>(&HeaderSeal), Arg(g_password.data()),
                          password.size(), Arg(slot), &g_capture, flags);
      ASSERT_TRUE(slot->has_value());
      EXPECT_EQ(**slot, expected.data());
      std::destroy_at(slot);
      break;
    case Entry::kHeaderOpen:
      ResidueCapture_Call(reinterpret_cast<void (*)()>(&HeaderOpen), Arg(g_sealed.data()),
                          std::strlen(g_sealed.data()), Arg(slot), &g_capture, flags);
      ASSERT_TRUE(slot->has_value());
      EXPECT_EQ(**slot, password);
      std::destroy_at(slot);
      break;
    case Entry::kHeaderOpenChecked: {
      const auto checked = reinterpret_cast<razodaruvi::open_result*>(g_checked_slot);
      ResidueCapture_Call(reinterpret_cast<void (*)()>(&HeaderOpenChecked), Arg(g_sealed.data()),
                          std::strlen(g_sealed.data()), Arg(checked), &g_capture, flags);
      // The one byte is not UTF-8 text: refused, after the library opened it.
      const bool text = razodaruvi::is_text(password);
      EXPECT_EQ(checked->status,
                text ? razodaruvi::open_status::ok : razodaruvi::open_status::foreign);
      EXPECT_EQ(checked->password, text ? password : "");
      std::destroy_at(checked);
      break;
    }
  }
}

TEST_P(ResidueAfterReturn, NoSecretInRegistersOrTheDeadStack) {
  const Case c = GetParam();
  const std::string password = c.password;
  const std::vector<Secret> secrets = SecretsFor(password);
  CallAndCapture(c.entry, password);
  ExpectStackCovered(g_capture);
  EXPECT_EQ(NotRestored(g_capture), std::vector<std::string>{}) << "registers not restored";
  MaskCanary(g_capture.stack);
  ExpectNotInRegisters(secrets, g_capture);
  ExpectNone(DeadStackResidue(password, secrets,
                              [&](const std::string& second) { CallAndCapture(c.entry, second); }));
}

// One block (1, 15 and 16 bytes) and two blocks (18 bytes). The one byte is
// not a small number that a register might hold by chance; 15 bytes is the
// longest a std::string holds in its own buffer, which a move copies.
constexpr std::array kPasswords = {"\xD7", "Pw-Scan-012345Z", "Pw-Scan-0123456Z",
                                   "Pw-Scan-0123456789"};

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Entry entry : {Entry::kEncrypt, Entry::kDecrypt, Entry::kHeaderSeal,
                            Entry::kHeaderOpen, Entry::kHeaderOpenChecked}) {
    for (const char* password : kPasswords) {
      cases.push_back({entry, password});
    }
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(kEntryNames[static_cast<std::size_t>(info.param.entry)]) + "_" +
         std::to_string(std::strlen(info.param.password)) + "bytes";
}

INSTANTIATE_TEST_SUITE_P(Calls, ResidueAfterReturn, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
