// SPDX-License-Identifier: Apache-2.0
// No heap allocation at run time: this process counts every allocation made
// while the counter is on, and switches it on before its first call into the
// library, on the cipher path the processor picks. Run again on a processor
// without AES instructions, where the first call builds the lookup tables
// inside the counted region.
//
// In a plain build malloc, calloc, realloc, free and operator new/delete are
// replaced here (the library's calls bind to them like any other). Under a
// sanitizer that owns the allocator, the runtime's allocation hooks count
// instead, which see the same calls.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string_view>

#include "razodaruvi.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void Count() {
  if (counting.load(std::memory_order_relaxed)) {
    allocations.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

#if defined(RAZODARUVI_ALLOC_HOOKS)
// The sanitizer runtime's interface (its header is not shipped with every
// compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));
#else
// Replacements for a plain build, forwarding to glibc's own entry points.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) {
  Count();
  return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
  Count();
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
  Count();
  return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** p, std::size_t alignment, std::size_t size) {
  Count();
  *p = __libc_memalign(alignment, size);
  return *p != nullptr ? 0 : ENOMEM;
}
void free(void* p) {
  __libc_free(p);
}
}  // extern "C"

void* operator new(std::size_t size) {
  Count();
  if (void* p = __libc_malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc{};
}
void* operator new[](std::size_t size) {
  return ::operator new(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
  Count();
  if (void* p = __libc_memalign(static_cast<std::size_t>(align), size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc{};
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return ::operator new(size, align);
}
void operator delete(void* p) noexcept {
  __libc_free(p);
}
void operator delete[](void* p) noexcept {
  __libc_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  __libc_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  __libc_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  __libc_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  __libc_free(p);
}
#endif

namespace {

// The sealed forms of these passwords and a set of hostile texts; every call
// goes through both functions' checks, successful and failing paths alike.
constexpr std::array<std::string_view, 6> kPasswords = {"a",
                                                        "hunter2",
                                                        "0123456789abcdef",
                                                        "0123456789abcdefg",
                                                        "0123456789abcdefgh",
                                                        "0123456789abcdefghi"};
constexpr std::array<std::string_view, 7> kHostile = {
    "!@#$%^",
    "!@#$",
    "!@#$%&jysNlBpRUY+UrIuM3otDJw==",
    "!@#$%^+ jysNlBpRUY+UrIuM3otDJw==\r\n",
    "!@#$%^ not base64",
    "!@#$%^QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVpbXF1eX2A=",
    "!@#$%^QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJD"
    "QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJD"
    "QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJD"};
constexpr int kRounds = 2000;

// Runs every call once and returns the number that succeeded.
int CallEverything() {
  int succeeded = 0;
  for (const std::string_view password : kPasswords) {
    std::array<char, VUDOV_SEALED_BUFFER_SIZE> sealed{};
    std::array<char, VUDOV_OPENED_BUFFER_SIZE> opened{};
    const bool ok = VUDOV_Encrypt(password.data(), sealed.data(), VUDOV_SEALED_BUFFER_SIZE);
    succeeded += ok ? 1 : 0;
    succeeded += VUDOV_Decrypt(sealed.data(), opened.data(), VUDOV_OPENED_BUFFER_SIZE) ? 1 : 0;
    succeeded += VUDOV_Encrypt(password.data(), sealed.data(), 8) ? 1 : 0;
  }
  for (const std::string_view text : kHostile) {
    std::array<char, VUDOV_OPENED_BUFFER_SIZE> opened{};
    succeeded += VUDOV_Decrypt(text.data(), opened.data(), VUDOV_OPENED_BUFFER_SIZE) ? 1 : 0;
    succeeded += VUDOV_Decrypt(text.data(), opened.data(), 0) ? 1 : 0;
  }
  succeeded += VUDOV_Encrypt(nullptr, nullptr, 0) ? 1 : 0;
  succeeded += VUDOV_Decrypt("", nullptr, -1) ? 1 : 0;
  return succeeded;
}

TEST(AllocationAudit, NoHeapAllocationInSealOrOpenFromTheFirstCallOn) {
#if defined(RAZODARUVI_ALLOC_HOOKS)
  ASSERT_EQ(__sanitizer_install_malloc_and_free_hooks(
                [](const volatile void*, std::size_t) { Count(); }, [](const volatile void*) {}),
            1)
      << "the " << RAZODARUVI_SANITIZE << " runtime accepts allocation hooks";
#endif

  // The counter sees allocations of both kinds, or a zero would prove nothing.
  void* (*volatile allocate)(std::size_t) = std::malloc;
  counting = true;
  void* block = allocate(24);
  void* object = ::operator new(24);
  counting = false;
  std::free(block);
  ::operator delete(object);
  ASSERT_EQ(allocations.exchange(0), 2) << "malloc and operator new are counted";

  counting = true;
  int succeeded = 0;
  for (int round = 0; round < kRounds; ++round) {
    succeeded += CallEverything();
  }
  counting = false;
  EXPECT_EQ(allocations.load(), 0) << "heap allocations during " << kRounds << " rounds";
  // 5 passwords seal and open, the sixth is too long; 4 hostile texts open.
  EXPECT_EQ(succeeded, kRounds * (5 * 2 + 4));
}

}  // namespace
