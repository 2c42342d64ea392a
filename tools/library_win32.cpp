// SPDX-License-Identifier: Apache-2.0
// Loading the library with LoadLibraryExW; see library.hpp.
#include <windows.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "library.hpp"
#include "text_win32.hpp"

#if defined(__i386__)
// bool CallEitherConvention(const void* function, const char* in, char* out,
// int size) calls function(in, out, size) with the arguments pushed right to
// left, as both conventions take them, and then puts the stack pointer back
// from EBX, which both conventions keep across a call: after a cdecl export
// the arguments are still on the stack, after a stdcall export they are gone,
// and either way they go. A caller of one fixed convention would leave the
// stack 12 bytes off after a DLL of the other, and crash later.
extern "C" bool CallEitherConvention(const void* function, const char* in, char* out,
                                     int size) noexcept;
__asm__(
    ".text\n"
    ".globl _CallEitherConvention\n"
    ".p2align 4\n"
    "_CallEitherConvention:\n"
    "  pushl %ebx\n"
    "  movl %esp, %ebx\n"
    "  pushl 20(%ebx)\n" /* size */
    "  pushl 16(%ebx)\n" /* out */
    "  pushl 12(%ebx)\n" /* in */
    "  call *8(%ebx)\n"  /* function */
    "  movl %ebx, %esp\n"
    "  popl %ebx\n"
    "  ret\n");
#endif

namespace razodaruvi::tool {
namespace {

constexpr std::wstring_view kDllName = L"RAZoDaRuvi.dll";

template <typename T, typename From>
T Cast(From from) noexcept {
  T to;
  static_assert(sizeof to == sizeof from);
  std::memcpy(&to, &from, sizeof to);
  return to;
}

// The full name of |module|, or of the tool when it is null.
std::wstring ModuleFile(HMODULE module) {
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) {
      return {};
    }
    if (length < name.size()) {
      return {name.data(), length};
    }
    name.resize(2 * name.size());
  }
}

std::wstring ToolDirectory() {
  const std::wstring self = ModuleFile(nullptr);
  const std::size_t slash = self.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring{} : self.substr(0, slash);
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) {
    return path;
  }
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  full.resize(length < needed ? length : 0);
  return full.empty() ? path : full;
}

HMODULE ModuleOf(const void* address) {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      static_cast<LPCWSTR>(address), &module);
  return module;
}

}  // namespace

#if defined(__i386__)
bool Library::Call(Function function, const char* in, char* out, int size) noexcept {
  return CallEitherConvention(Cast<const void*>(function), in, out, size);
}
#endif

std::optional<Library> Library::Load(const std::string& path, std::string& error) {
  HMODULE module = nullptr;
  std::wstring file;
  if (path.empty()) {
    // Never the current directory or PATH: the tool's own folder, then the
    // system folder.
    module = LoadLibraryExW(std::wstring{kDllName}.c_str(), nullptr,
                            LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
      error = "cannot load " + Narrow(kDllName) + " from the tool's folder (" +
              Narrow(ToolDirectory()) + "): " + SystemErrorText(GetLastError()) + kNameTheLibrary;
      return std::nullopt;
    }
  } else {
    // A relative name means the file from the current directory, as on the
    // command line; what the DLL itself imports comes from its own folder
    // or the system folder.
    file = FullPath(Wide(path));
    module = LoadLibraryExW(file.c_str(), nullptr,
                            LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
      error = "cannot load " + path + ": " + SystemErrorText(GetLastError());
      return std::nullopt;
    }
  }
  const FARPROC seal = GetProcAddress(module, kSealExport);
  const FARPROC open = GetProcAddress(module, kOpenExport);
  if (seal == nullptr || open == nullptr) {
    const std::string name = path.empty() ? Narrow(ModuleFile(module)) : path;
    FreeLibrary(module);
    error = NotALibrary(name);
    return std::nullopt;
  }
  // The module stays loaded for the life of the process.
  return Library{Cast<Function>(seal), Cast<Function>(open)};
}

std::string Library::File() const {
  const HMODULE module = ModuleOf(Cast<const void*>(seal_));
  const std::wstring name = module != nullptr ? ModuleFile(module) : std::wstring{};
  return name.empty() ? "unknown" : Narrow(name);
}

// From the DLL's version resource: its FILEVERSION, as major.minor.patch.
std::string Library::Version() const {
  const HMODULE module = ModuleOf(Cast<const void*>(seal_));
  const std::wstring name = module != nullptr ? ModuleFile(module) : std::wstring{};
  DWORD ignored = 0;
  const DWORD size = name.empty() ? 0 : GetFileVersionInfoSizeW(name.c_str(), &ignored);
  std::vector<char> info(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  if (size == 0 || !GetFileVersionInfoW(name.c_str(), 0, size, info.data()) ||
      !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
      fixedSize < sizeof *fixed) {
    return "unknown";
  }
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwFileVersionLS));
}

}  // namespace razodaruvi::tool
