// Loading the library with dlopen; see library.hpp.
#include "library.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

namespace razodaruvi::tool {
namespace {

// Set by the build: the library's file name as its SONAME gives it, and where
// the installed library lives relative to the installed tool (or absolutely).
constexpr std::string_view kSoname = RAZODARUVI_TOOL_SONAME;
constexpr std::string_view kInstalledLibDir = RAZODARUVI_TOOL_LIBDIR;

std::string ToolDirectory() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string{} : self.parent_path().string();
}

// Where to look when no --library is given: beside the tool (the build tree),
// then the library directory of the install the tool belongs to.
std::vector<std::string> DefaultCandidates() {
  const std::string dir = ToolDirectory();
  std::vector<std::string> candidates;
  if (dir.empty()) {
    return candidates;
  }
  candidates.push_back(dir + "/" + std::string{kSoname});
  const std::filesystem::path libdir{std::string{kInstalledLibDir}};
  const std::filesystem::path installed =
      (libdir.is_absolute() ? libdir : std::filesystem::path{dir} / libdir) / std::string{kSoname};
  candidates.push_back(installed.lexically_normal().string());
  return candidates;
}

template <typename T>
T Cast(void* symbol) noexcept {
  T function;
  static_assert(sizeof function == sizeof symbol);
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

}  // namespace

std::optional<Library> Library::Load(const std::string& path, std::string& error) {
  std::string file = path;
  if (file.empty()) {
    const std::vector<std::string> candidates = DefaultCandidates();
    for (const std::string& candidate : candidates) {
      if (access(candidate.c_str(), F_OK) == 0) {
        file = candidate;
        break;
      }
    }
    if (file.empty()) {
      error = "cannot find " + std::string{kSoname} + " beside the tool";
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        error += (i == 0 ? " (looked for " : " and ") + candidates[i];
      }
      error += candidates.empty() ? "" : ")";
      error += kNameTheLibrary;
      return std::nullopt;
    }
  } else if (file.find('/') == std::string::npos) {
    // dlopen would search the system's library path for a bare name; the
    // user means the file in the current directory.
    file = "./" + file;
  }

  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : ("cannot load " + file);
    return std::nullopt;
  }
  void* seal = dlsym(handle, kSealExport);
  void* open = dlsym(handle, kOpenExport);
  if (seal == nullptr || open == nullptr) {
    dlclose(handle);
    error = NotALibrary(file);
    return std::nullopt;
  }
  // The handle stays open for the life of the process.
  return Library{Cast<Function>(seal), Cast<Function>(open)};
}

std::string Library::File() const {
  Dl_info info{};
  void* address = nullptr;
  static_assert(sizeof address == sizeof seal_);
  std::memcpy(&address, &seal_, sizeof address);
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
    return "unknown";
  }
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(info.dli_fname, error);
  return error ? std::string{info.dli_fname} : resolved.string();
}

std::string Library::Version() const {
  const std::string name = std::filesystem::path{File()}.filename().string();
  const std::size_t at = name.rfind(".so.");
  if (at == std::string::npos || at + 4 == name.size()) {
    return "unknown";
  }
  const std::string version = name.substr(at + 4);
  if (version.find_first_not_of("0123456789.") != std::string::npos) {
    return "unknown";
  }
  return version;
}

}  // namespace razodaruvi::tool
