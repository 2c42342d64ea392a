// SPDX-License-Identifier: Apache-2.0
// The tests' main in MinGW builds. GoogleTest on Windows gives each thread
// that reports through it a thread of its own that waits for its end, started
// at its first report. A test's process is short, and under 32-bit Wine one
// that ends while that thread is still starting dies of SIGSEGV in Wine's
// signal handling, after its tests have passed. So the main thread's watcher
// is started here, and the tests run once the system has started it.
#include <windows.h>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

// Set when a thread other than the main thread starts: a thread reaches the
// executable's TLS callbacks only once the system has finished starting it.
HANDLE g_threadStarted = nullptr;

void NTAPI OnThreadEvent(PVOID /*module*/, DWORD reason, PVOID /*reserved*/) {
  if (reason == DLL_THREAD_ATTACH && g_threadStarted != nullptr) {
    SetEvent(g_threadStarted);
  }
}

constexpr DWORD kWatcherStartMilliseconds = 60000;

}  // namespace

// The loader calls every callback between the C runtime's .CRT$XLA and
// .CRT$XLZ, in the order of their section names.
extern "C" __attribute__((section(".CRT$XLY"), used))
const PIMAGE_TLS_CALLBACK razodaruvi_test_on_thread_event = OnThreadEvent;

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  g_threadStarted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_threadStarted == nullptr) {
    std::fprintf(stderr, "test main: CreateEventW failed (%lu)\n", GetLastError());
    return 1;
  }
  {
    // The first report of this thread, which starts its watcher.
    const testing::ScopedTrace first(__FILE__, __LINE__, "the main thread's first report");
  }
  if (WaitForSingleObject(g_threadStarted, kWatcherStartMilliseconds) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "test main: GoogleTest's watcher thread did not start\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
