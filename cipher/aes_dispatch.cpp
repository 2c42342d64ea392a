// The choice between the cipher's paths, and the module's entry points, which
// take the path chosen; the contract is in aes.hpp.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "cipher/aes.hpp"
#include "cipher/aes_arm64.hpp"
#include "cipher/aes_table.hpp"
#include "cipher/aes_x86.hpp"
#include "cipher/cbc.hpp"

#if defined(RAZODARUVI_CIPHER_TEST_HOOKS)
#include <atomic>

#include "cipher/aes_internal.hpp"
#endif

namespace razodaruvi {
namespace {

using InBlock = std::span<const std::uint8_t, 16>;
using OutBlock = std::span<std::uint8_t, 16>;
using Chain = std::span<std::uint8_t, 16>;
using In = std::span<const std::uint8_t>;
using Out = std::span<std::uint8_t>;

// Every path offers the same five functions, so that each entry point below is
// written once for all of them.

// Out of line: inlined into the entry points, the table path's code gave
// every call, on either path, its larger frame and register saves.
struct TablePath {
  [[gnu::noinline]] static void SetKey(CipherContext& c, In key, KeyBits bits) noexcept {
    Table_SetKey(c, key, bits);
  }
  [[gnu::noinline]] static void EncryptBlock(const CipherContext& c, InBlock in,
                                             OutBlock out) noexcept {
    Table_EncryptBlock(c, in, out);
  }
  [[gnu::noinline]] static void DecryptBlock(const CipherContext& c, InBlock in,
                                             OutBlock out) noexcept {
    Table_DecryptBlock(c, in, out);
  }
  [[gnu::noinline]] static void CbcEncrypt(const CipherContext& c, Chain iv, In in, Out out,
                                           std::size_t blocks) noexcept {
    Cbc_Encrypt(Table_EncryptBlock, c, iv, in, out, blocks);
  }
  [[gnu::noinline]] static void CbcDecrypt(const CipherContext& c, Chain iv, In in, Out out,
                                           std::size_t blocks) noexcept {
    Cbc_Decrypt(Table_DecryptBlock, c, iv, in, out, blocks);
  }
  static void SetKeyCbcEncrypt(CipherContext& c, In key, KeyBits bits, Chain iv, In in, Out out,
                               std::size_t blocks) noexcept {
    SetKey(c, key, bits);
    CbcEncrypt(c, iv, in, out, blocks);
  }
};

// Keeps its own CBC loops, which hold the round keys in registers for the
// whole call: about twice as fast as chaining over its block functions.
struct AesNiPath {
  static constexpr bool kBuilt = kAesNiBuilt;
  static bool Supported() noexcept { return AesNi_Supported(); }
  static void SetKey(CipherContext& c, In key, KeyBits bits) noexcept {
    AesNi_SetKey(c, key, bits);
  }
  static void EncryptBlock(const CipherContext& c, InBlock in, OutBlock out) noexcept {
    AesNi_EncryptBlock(c, in.data(), out.data());
  }
  static void DecryptBlock(const CipherContext& c, InBlock in, OutBlock out) noexcept {
    AesNi_DecryptBlock(c, in.data(), out.data());
  }
  static void CbcEncrypt(const CipherContext& c, Chain iv, In in, Out out,
                         std::size_t blocks) noexcept {
    AesNi_CbcEncrypt(c, iv.data(), in.data(), out.data(), blocks);
  }
  static void CbcDecrypt(const CipherContext& c, Chain iv, In in, Out out,
                         std::size_t blocks) noexcept {
    AesNi_CbcDecrypt(c, iv.data(), in.data(), out.data(), blocks);
  }
  static void SetKeyCbcEncrypt(CipherContext& c, In key, KeyBits bits, Chain iv, In in, Out out,
                               std::size_t blocks) noexcept {
    AesNi_SetKeyCbcEncrypt(c, key, bits, iv.data(), in.data(), out.data(), blocks);
  }
};

// Keeps its own CBC loops, for the same reason.
struct Arm64Path {
  static constexpr bool kBuilt = kAesArm64Built;
  static bool Supported() noexcept { return AesArm64_Supported(); }
  static void SetKey(CipherContext& c, In key, KeyBits bits) noexcept {
    AesArm64_SetKey(c, key, bits);
  }
  static void EncryptBlock(const CipherContext& c, InBlock in, OutBlock out) noexcept {
    AesArm64_EncryptBlock(c, in.data(), out.data());
  }
  static void DecryptBlock(const CipherContext& c, InBlock in, OutBlock out) noexcept {
    AesArm64_DecryptBlock(c, in.data(), out.data());
  }
  static void CbcEncrypt(const CipherContext& c, Chain iv, In in, Out out,
                         std::size_t blocks) noexcept {
    AesArm64_CbcEncrypt(c, iv.data(), in.data(), out.data(), blocks);
  }
  static void CbcDecrypt(const CipherContext& c, Chain iv, In in, Out out,
                         std::size_t blocks) noexcept {
    AesArm64_CbcDecrypt(c, iv.data(), in.data(), out.data(), blocks);
  }
  static void SetKeyCbcEncrypt(CipherContext& c, In key, KeyBits bits, Chain iv, In in, Out out,
                               std::size_t blocks) noexcept {
    SetKey(c, key, bits);
    CbcEncrypt(c, iv, in, out, blocks);
  }
};

// The path on the processor's AES instructions, for the processor this build
// is for; a build has code for at most one. Where it has none, or the
// processor lacks the instructions, the table path runs.
static_assert(!(Arm64Path::kBuilt && AesNiPath::kBuilt));
using HardwarePath = std::conditional_t<Arm64Path::kBuilt, Arm64Path, AesNiPath>;

enum class Path : std::uint8_t { kTable, kHardware };

// One CPUID question (or its equivalent) per call.
Path DetectPath() noexcept {
  return HardwarePath::kBuilt && HardwarePath::Supported() ? Path::kHardware : Path::kTable;
}

#if defined(RAZODARUVI_CIPHER_TEST_HOOKS)
// Detected on the first cipher call, like the fixed choice below, and changed
// afterwards only by Cipher_ForceImplementation.
std::atomic<Path>& Choice() noexcept {
  static std::atomic<Path> choice{DetectPath()};
  return choice;
}

Path ActivePath() noexcept {
  return Choice().load(std::memory_order_relaxed);
}
#else
// Asked of the processor on the first cipher call of the process (a
// function-local static, so concurrent first calls agree) and fixed for the
// life of the process.
Path ActivePath() noexcept {
  static const Path path = DetectPath();
  return path;
}
#endif

// Runs |call| with the path this process takes. A build without hardware code
// never instantiates |call| for it.
template <typename Call>
void OnActivePath(Call call) noexcept {
  if constexpr (HardwarePath::kBuilt) {
    if (ActivePath() == Path::kHardware) {
      return call(HardwarePath{});
    }
  }
  call(TablePath{});
}

}  // namespace

void Cipher_SetKey(CipherContext& context, std::span<const std::uint8_t> key,
                   KeyBits bits) noexcept {
  assert(key.size() >= static_cast<std::size_t>(bits) / 8);
  OnActivePath([&](auto path) { path.SetKey(context, key, bits); });
}

void Cipher_EncryptBlock(const CipherContext& context, std::span<const std::uint8_t, 16> in,
                         std::span<std::uint8_t, 16> out) noexcept {
  OnActivePath([&](auto path) { path.EncryptBlock(context, in, out); });
}

void Cipher_DecryptBlock(const CipherContext& context, std::span<const std::uint8_t, 16> in,
                         std::span<std::uint8_t, 16> out) noexcept {
  OnActivePath([&](auto path) { path.DecryptBlock(context, in, out); });
}

void Cipher_CbcEncrypt(const CipherContext& context, std::span<std::uint8_t, 16> iv,
                       std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                       std::int32_t length) noexcept {
  const std::size_t padded = Cipher_PaddedLength(length);
  assert(in.size() >= padded && out.size() >= padded);
  OnActivePath([&](auto path) { path.CbcEncrypt(context, iv, in, out, padded / kAesBlockSize); });
}

void Cipher_SetKeyCbcEncrypt(CipherContext& context, std::span<const std::uint8_t> key,
                             KeyBits bits, std::span<std::uint8_t, 16> iv,
                             std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                             std::int32_t length) noexcept {
  assert(key.size() >= static_cast<std::size_t>(bits) / 8);
  const std::size_t padded = Cipher_PaddedLength(length);
  assert(in.size() >= padded && out.size() >= padded);
  OnActivePath([&](auto path) {
    path.SetKeyCbcEncrypt(context, key, bits, iv, in, out, padded / kAesBlockSize);
  });
}

void Cipher_CbcDecrypt(const CipherContext& context, std::span<std::uint8_t, 16> iv,
                       std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                       std::int32_t length) noexcept {
  const std::size_t padded = Cipher_PaddedLength(length);
  assert(in.size() >= padded && out.size() >= padded);
  OnActivePath([&](auto path) { path.CbcDecrypt(context, iv, in, out, padded / kAesBlockSize); });
}

#if defined(RAZODARUVI_CIPHER_TEST_HOOKS)
// The hooks are kept ("used") in every test copy, even where nothing calls
// them, so that the symbol audit can tell such a copy from the installed one.

[[gnu::used]] bool Cipher_HardwareAvailable() noexcept {
  static const bool available = DetectPath() == Path::kHardware;
  return available;
}

[[gnu::used]] bool Cipher_ForceImplementation(CipherImplementation implementation) noexcept {
  Path path = Path::kTable;
  switch (implementation) {
    case CipherImplementation::kHardware:
      if (!Cipher_HardwareAvailable()) {
        return false;
      }
      path = Path::kHardware;
      break;
    case CipherImplementation::kAutomatic:
      path = DetectPath();
      break;
    case CipherImplementation::kTable:
      break;
  }
  Choice().store(path, std::memory_order_relaxed);
  return true;
}

[[gnu::used]] CipherImplementation Cipher_ActiveImplementation() noexcept {
  return ActivePath() == Path::kHardware ? CipherImplementation::kHardware
                                         : CipherImplementation::kTable;
}
#endif

}  // namespace razodaruvi
