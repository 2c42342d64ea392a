// The module's entry points: each checks the sizes and calls the path this
// process takes (aes_paths.hpp) directly. The contract is in aes.hpp.
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "cipher/aes.hpp"
#include "cipher/aes_paths.hpp"
#include "cipher/cpu_features.hpp"
#include "cipher/once.hpp"
#include "razodaruvi_wipe.hpp"

#if defined(RAZODARUVI_CIPHER_TEST_HOOKS)
#include <atomic>
#include <string_view>

#include "cipher/aes_internal.hpp"
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
#endif

namespace razodaruvi {
namespace {

enum class Path : std::uint8_t { kTable, kHardware };

// Out of line, so that what each entry point inlines of the choice is a load
// and a branch.
[[gnu::noinline]] Path DetectPath() noexcept {
  return kHardwareBuilt && HardwareRuns(Cpu_Features()) ? Path::kHardware : Path::kTable;
}

#if defined(RAZODARUVI_CIPHER_TEST_HOOKS)
#if defined(_WIN32)
// A host of the test DLL reaches none of the hooks through its two exports,
// and under Wine the processor always has AES-NI. So the test DLL takes the
// table path when the process's environment has RAZODARUVI_CIPHER_PATH=table
// at its first cipher call, and says which path it took, asked or not, in
// RAZODARUVI_CIPHER_PATH_TAKEN ("table" or "hardware"), for the host to check.
constexpr const char* kAskedPathVariable = "RAZODARUVI_CIPHER_PATH";
constexpr const char* kTakenPathVariable = "RAZODARUVI_CIPHER_PATH_TAKEN";

Path PathFromEnvironment(Path detected) noexcept {
  std::array<char, 16> value{};
  const DWORD length =
      GetEnvironmentVariableA(kAskedPathVariable, value.data(), static_cast<DWORD>(value.size()));
  const bool tableAsked =
      length < value.size() && std::string_view{value.data(), length} == "table";
  const Path path = tableAsked ? Path::kTable : detected;
  SetEnvironmentVariableA(kTakenPathVariable, path == Path::kTable ? "table" : "hardware");
  return path;
}
#else
Path PathFromEnvironment(Path detected) noexcept {
  return detected;
}
#endif

// Detected on the first cipher call, like the fixed choice below (on Windows,
// as the environment asks), and changed afterwards only by
// Cipher_ForceImplementation.
std::atomic<Path>& Choice() noexcept {
  static constinit std::atomic<Path> choice{Path::kTable};
  static constinit Once detected;
  detected.Run([]() noexcept {
    choice.store(PathFromEnvironment(DetectPath()), std::memory_order_relaxed);
  });
  return choice;
}

bool OnHardware() noexcept {
  return kHardwareBuilt && Choice().load(std::memory_order_relaxed) == Path::kHardware;
}
#else
// Chosen on the first cipher call of the process (once.hpp: concurrent first
// calls agree) and fixed for the life of the process.
bool OnHardware() noexcept {
  if constexpr (kHardwareBuilt) {
    static constinit bool hardware = false;
    static constinit Once chosen;
    chosen.Run([]() noexcept { hardware = DetectPath() == Path::kHardware; });
    return hardware;
  }
  return false;
}
#endif

// The table functions keep the key, the round keys and the block in ordinary
// variables, which the compiler spills to their frames and the red zone below
// them; so do the AES-NI functions in 32-bit code, whose eight XMM registers
// cannot hold a schedule. Those frames are dead once the functions return,
// but still hold the bytes, and the dispatch clears them right after each
// call. The size covers their deepest chain twice over; the residue test
// checks it.
constexpr std::size_t kDeadFrameBytes = 512;

// After a call on the hardware path (|onHardware|) or the table path: the
// table path always spills, the hardware path only where kHardwareSpills says.
void ClearFramesAfter(bool onHardware) noexcept {
  if (!onHardware || kHardwareSpills) {
    detail::wipe_dead_frames<kDeadFrameBytes>();
  }
}

// Calls the same function of one path or the other, |onHardware| or
// |onTable|, whichever this process takes, then clears after it. The
// functions are template arguments and the helper is always inlined, so that
// the compiler sees direct calls with each caller's constant arguments (the
// seal's key size) from the start, as when the calls were written out;
// |args| pass by reference, since a copy of the context would hold the round
// keys.
template <auto* onHardware, auto* onTable, typename... Args>
[[gnu::always_inline]] inline void OnChosenPath(Args&&... args) noexcept {
  const bool takeHardware = OnHardware();
  if (takeHardware) {
    onHardware(std::forward<Args>(args)...);
  } else {
    onTable(std::forward<Args>(args)...);
  }
  ClearFramesAfter(takeHardware);
}

// The whole blocks Cipher_PaddedLength(length) gives, which |in| and |out|
// must hold.
std::size_t Blocks([[maybe_unused]] std::span<const std::uint8_t> in,
                   [[maybe_unused]] std::span<std::uint8_t> out, std::int32_t length) noexcept {
  const std::size_t padded = Cipher_PaddedLength(length);
  assert(in.size() >= padded && out.size() >= padded);
  return padded / kAesBlockSize;
}

}  // namespace

void Cipher_SetKey(CipherContext& context, std::span<const std::uint8_t> key,
                   KeyBits bits) noexcept {
  assert(key.size() >= static_cast<std::size_t>(bits) / 8);
  OnChosenPath<hardware::SetKey, table::SetKey>(context, key.data(), bits);
}

void Cipher_EncryptBlock(const CipherContext& context, std::span<const std::uint8_t, 16> in,
                         std::span<std::uint8_t, 16> out) noexcept {
  OnChosenPath<hardware::EncryptBlock, table::EncryptBlock>(context, in, out);
}

void Cipher_DecryptBlock(const CipherContext& context, std::span<const std::uint8_t, 16> in,
                         std::span<std::uint8_t, 16> out) noexcept {
  OnChosenPath<hardware::DecryptBlock, table::DecryptBlock>(context, in, out);
}

void Cipher_CbcEncrypt(const CipherContext& context, std::span<std::uint8_t, 16> iv,
                       std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                       std::int32_t length) noexcept {
  OnChosenPath<hardware::CbcEncrypt, table::CbcEncrypt>(context, iv, in.data(), out.data(),
                                                        Blocks(in, out, length));
}

void Cipher_CbcDecrypt(const CipherContext& context, std::span<std::uint8_t, 16> iv,
                       std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                       std::int32_t length) noexcept {
  OnChosenPath<hardware::CbcDecrypt, table::CbcDecrypt>(context, iv, in.data(), out.data(),
                                                        Blocks(in, out, length));
}

void Cipher_SetKeyCbcEncrypt(CipherContext& context, std::span<const std::uint8_t> key,
                             KeyBits bits, std::span<std::uint8_t, 16> iv,
                             std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                             std::int32_t length) noexcept {
  assert(key.size() >= static_cast<std::size_t>(bits) / 8);
  OnChosenPath<hardware::SetKeyCbcEncrypt, table::SetKeyCbcEncrypt>(
      context, key.data(), bits, iv, in.data(), out.data(), Blocks(in, out, length));
}

#if defined(RAZODARUVI_CIPHER_TEST_HOOKS)
// The hooks are kept ("used") in every test copy, even where nothing calls
// them, so that the symbol audit can tell such a copy from the installed one.

[[gnu::used]] bool Cipher_HardwareAvailable() noexcept {
  return DetectPath() == Path::kHardware;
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
  return OnHardware() ? CipherImplementation::kHardware : CipherImplementation::kTable;
}
#endif

}  // namespace razodaruvi
