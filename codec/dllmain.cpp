// SPDX-License-Identifier: Apache-2.0
// The DLL's load and unload handler. The library has no per-process or
// per-thread state to set up or tear down, so every notification succeeds.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) {
  return TRUE;
}
