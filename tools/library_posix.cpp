// SPDX-License-Identifier: Apache-2.0
// Loading the library with dlopen; see library.hpp.
#include "library.hpp"

#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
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

bool InGroup(const char* user, gid_t primary, const group& members) {
  if (primary == members.gr_gid) {
    return true;
  }
  for (char** member = members.gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (user != nullptr && std::strcmp(*member, user) == 0) {
      return true;
    }
  }
  return false;
}

// A user's or group's name, or its number when it has none.
std::string UserName(uid_t uid) {
  const passwd* user = getpwuid(uid);
  return user != nullptr ? user->pw_name : std::to_string(uid);
}

// Why |file| cannot be loaded when it is that this user may not read it, or
// nothing. An installed library is often readable by one group only, since it
// holds the key; the user is then told how to join it.
std::optional<std::string> NotReadable(const std::string& file) {
  if (access(file.c_str(), R_OK) == 0 || errno != EACCES) {
    return std::nullopt;
  }
  std::string why = file + ": this user may not read the library";
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) {
    return why + " (a folder on its path may not be searched)";
  }
  std::array<char, 8> mode{};
  std::snprintf(mode.data(), mode.size(), "%04o", static_cast<unsigned>(info.st_mode & 07777));
  const group* owners = getgrgid(info.st_gid);
  const std::string group = owners != nullptr ? owners->gr_name : std::to_string(info.st_gid);
  why += std::string{" (mode "} + mode.data() + ", owner " + UserName(info.st_uid) + ", group " +
         group + ")";
  if ((info.st_mode & S_IRGRP) == 0 || owners == nullptr) {
    return why;
  }
  const passwd* user = getpwuid(getuid());
  if (user != nullptr && InGroup(user->pw_name, user->pw_gid, *owners)) {
    return why + "; this user is in group " + group +
           ", but this session started before it joined: log in again";
  }
  return why + "; it holds the key, so only group " + group +
         " may read it: add this user to that group (adduser " + UserName(getuid()) + " " + group +
         ") and log in again";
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
    if (std::optional<std::string> unreadable = NotReadable(file)) {
      error = *std::move(unreadable);
    }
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
