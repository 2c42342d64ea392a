// SPDX-License-Identifier: Apache-2.0
// Text at the edge of the Windows API: the tool's strings are bytes, the API's
// file names are wide, and the system's error codes become messages.
#ifndef RAZODARUVI_TOOLS_TEXT_WIN32_HPP_
#define RAZODARUVI_TOOLS_TEXT_WIN32_HPP_

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace razodaruvi::tool {

// Wide converts |text|, UTF-8 as the tool's strings are (the command line is
// taken wide and converted by Utf8Arguments), to UTF-16; text that is not
// UTF-8 gives an empty string, which names no file.
std::wstring Wide(std::string_view text);

// Narrow converts |text| to UTF-8, for a message; a unit that is no
// character (a lone surrogate) becomes U+FFFD.
std::string Narrow(std::wstring_view text);

// Utf8Arguments converts the arguments after the program name to UTF-8, or
// returns nothing and sets |bad| to the number of the first one that cannot
// be converted exactly (it holds a lone surrogate): the file it names would
// be another file's name.
std::optional<std::vector<std::string>> Utf8Arguments(int argc, wchar_t** argv, int& bad);

// HasReplacementCharacter tells whether |name| holds U+FFFD, which Windows
// and Wine put in place of what a name cannot be converted from: such a name
// may lead to another file than the one the user meant, so it is refused.
bool HasReplacementCharacter(std::wstring_view name);

// SystemErrorText is the system's message for |code|, without the final
// period and line break, and with "the file" for the insert some messages
// have where a file's name would go ("%1 is not a valid Win32 application",
// "Bad EXE format for %1"); it sets errno to EIO so that a caller reporting
// errno afterwards does not show a stale one.
std::string SystemErrorText(DWORD code);

}  // namespace razodaruvi::tool

#endif  // RAZODARUVI_TOOLS_TEXT_WIN32_HPP_
