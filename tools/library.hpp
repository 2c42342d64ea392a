// SPDX-License-Identifier: Apache-2.0
// The library, loaded at run time: the tool is a host like any other and
// reaches it only through its two exported functions.
#ifndef RAZODARUVI_TOOLS_LIBRARY_HPP_
#define RAZODARUVI_TOOLS_LIBRARY_HPP_

#include <climits>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "razodaruvi.h"

namespace razodaruvi::tool {

class Library {
 public:
  // Loads |path|, or, when it is empty, the library installed or built beside
  // the tool. On failure returns nothing and sets |error| to why.
  static std::optional<Library> Load(const std::string& path, std::string& error);

  // The two exports, with the buffer size taken from |out|.
  bool Seal(const char* password, std::span<char> out) const noexcept {
    return Call(seal_, password, out.data(), Size(out));
  }
  bool Open(const char* sealed, std::span<char> out) const noexcept {
    return Call(open_, sealed, out.data(), Size(out));
  }

  // The loaded file, with links resolved.
  std::string File() const;
  // The version in the loaded file's name (libRAZoDaRuvi.so.1.0.0 gives
  // 1.0.0; on Windows, in the DLL's version resource), or "unknown": the
  // library itself does not report one.
  std::string Version() const;

 private:
  using Function = bool(RAZODARUVI_CALL*)(const char*, char*, int);
  Library(Function seal, Function open) : seal_(seal), open_(open) {}
  // The exports take an int; a larger buffer is offered as INT_MAX bytes.
  static int Size(std::span<char> out) noexcept {
    return out.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(out.size());
  }
#if defined(_WIN32) && defined(__i386__)
  // A 32-bit DLL may be of either convention, whatever the tool was built
  // for: the call keeps the stack pointer whichever removes the arguments
  // (library_win32.cpp).
  static bool Call(Function function, const char* in, char* out, int size) noexcept;
#else
  static bool Call(Function function, const char* in, char* out, int size) noexcept {
    return function(in, out, size);
  }
#endif
  Function seal_;
  Function open_;
};

// What the loaders of both platforms share: the names they look up, and their
// words for a file without them and for how to name another library.
inline constexpr const char* kSealExport = "VUDOV_Encrypt";
inline constexpr const char* kOpenExport = "VUDOV_Decrypt";
inline std::string NotALibrary(std::string_view file) {
  return std::string{file} + ": not a RAZoDaRuvi library (" + kSealExport + " or " + kOpenExport +
         " is missing)";
}
inline constexpr const char* kNameTheLibrary = "; name the library with --library PATH";

}  // namespace razodaruvi::tool

#endif  // RAZODARUVI_TOOLS_LIBRARY_HPP_
