// SPDX-License-Identifier: Apache-2.0
// Text at the edge of the Windows API; see text_win32.hpp.
#include "text_win32.hpp"

#include <cerrno>
#include <climits>
#include <utility>

namespace razodaruvi::tool {

namespace {

// What a system message's file insert becomes: the message follows the name.
constexpr std::string_view kInsertedName = "the file";

// UTF-16 to UTF-8 with |flags| (WC_ERR_INVALID_CHARS: fail on a lone
// surrogate); nothing when that fails.
std::optional<std::string> ToUtf8(std::wstring_view text, DWORD flags) {
  if (text.empty()) {
    return std::string{};
  }
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::nullopt;
  }
  const int length = static_cast<int>(text.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) {
    return std::nullopt;
  }
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, flags, text.data(), length, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

}  // namespace

std::wstring Wide(std::string_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
    return {};
  }
  const int length = static_cast<int>(text.size());
  const int needed =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed > 0 ? needed : 0), L'\0');
  if (needed > 0) {
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed);
  }
  return wide;
}

std::string Narrow(std::wstring_view text) {
  return ToUtf8(text, 0).value_or(std::string{});
}

std::optional<std::vector<std::string>> Utf8Arguments(int argc, wchar_t** argv, int& bad) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    std::optional<std::string> argument = ToUtf8(argv[i], WC_ERR_INVALID_CHARS);
    if (!argument) {
      bad = i;
      return std::nullopt;
    }
    arguments.push_back(std::move(*argument));
  }
  return arguments;
}

bool HasReplacementCharacter(std::wstring_view name) {
  return name.find(L'\uFFFD') != std::wstring_view::npos;
}

std::string SystemErrorText(DWORD code) {
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length > 0 && buffer != nullptr ? std::string{buffer, length}
                                                     : "error " + std::to_string(code);
  LocalFree(buffer);
  // The messages that name a file do so as an insert, which is not filled in
  // (FORMAT_MESSAGE_IGNORE_INSERTS: there is nothing to fill it with).
  for (std::size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at)) {
    text.replace(at, 2, kInsertedName);
    at += kInsertedName.size();
  }
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  errno = EIO;
  return text;
}

}  // namespace razodaruvi::tool
