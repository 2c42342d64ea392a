// SPDX-License-Identifier: Apache-2.0
// A set-up that runs once per process, for the library's lazily computed
// state: the cipher path the process takes, and the table cipher's tables.
//
// Not a function-local static with a dynamic initialiser, nor std::call_once:
// under MinGW both reach the threads library of the compiler runtime, linked
// into the DLL, whose first use takes a thread-local storage index that
// nothing gives back. A host that loads the DLL, calls it and frees it, again
// and again, would lose one index each time until none is left. This one is a
// single atomic word: it allocates nothing and asks the system for nothing, so
// that nothing of it outlives the unloading of the DLL. A 32-bit word rather
// than a byte, since processors whose atomic instructions work on whole words
// only (RISC-V) would need libatomic for a byte's compare-and-swap.
#ifndef RAZODARUVI_CIPHER_ONCE_HPP_
#define RAZODARUVI_CIPHER_ONCE_HPP_

#include <atomic>
#include <cstdint>
#include <thread>

namespace razodaruvi {

class Once {
 public:
  constexpr Once() noexcept = default;
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;

  // Run calls setUp on the first call for this object in the process. A call
  // that comes while it runs waits until it has finished, so that every
  // caller sees what setUp wrote; once it has, a call costs one acquire load.
  template <typename SetUp>
  void Run(SetUp setUp) noexcept {
    if (state_.load(std::memory_order_acquire) == kDone) {
      return;
    }
    std::uint32_t expected = kNotStarted;
    if (state_.compare_exchange_strong(expected, kRunning, std::memory_order_acquire)) {
      static_assert(noexcept(setUp()), "a set-up that throws would leave the others waiting");
      setUp();
      state_.store(kDone, std::memory_order_release);
      return;
    }
    // The set-ups are short and run once: a waiter spins, rather than sleep
    // on something that would have to be created.
    while (state_.load(std::memory_order_acquire) != kDone) {
      Pause();
    }
  }

 private:
  // The processor's spin-wait hint, not std::this_thread::yield: under MinGW
  // that is the threads library's sched_yield, which brings the whole library
  // in, and elsewhere it is one more import.
  static void Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ volatile("yield");  // the hint, not sched_yield: the library imports nothing for it
#elif defined(__riscv)
    __asm__ volatile(".insn i 0x0F, 0, x0, x0, 0x010");  // pause, a fence every RISC-V accepts
#elif defined(__powerpc__)
    __asm__ volatile("or 27, 27, 27");  // the yield hint
#elif defined(__s390x__)
    // No such hint: a plain spin.
#else
    std::this_thread::yield();
#endif
  }

  static constexpr std::uint32_t kNotStarted = 0;
  static constexpr std::uint32_t kRunning = 1;
  static constexpr std::uint32_t kDone = 2;
  std::atomic<std::uint32_t> state_{kNotStarted};
  static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
};

}  // namespace razodaruvi

#endif  // RAZODARUVI_CIPHER_ONCE_HPP_
