// Text at the edge of the Windows API: the tool's strings are bytes, the API's
// file names are wide, and the system's error codes become messages.
#ifndef RAZODARUVI_TOOLS_TEXT_WIN32_HPP_
#define RAZODARUVI_TOOLS_TEXT_WIN32_HPP_

#include <windows.h>

#include <string>
#include <string_view>

namespace razodaruvi::tool {

// Wide converts |text|, in the ANSI code page the command line arrives in (the
// tool's manifest makes that UTF-8 where Windows allows), to UTF-16.
std::wstring Wide(std::string_view text);

// Narrow converts |text| back, for a message.
std::string Narrow(std::wstring_view text);

// SystemErrorText is the system's message for |code|, without the final
// period and line break, and sets errno to EIO so that a caller reporting
// errno afterwards does not show a stale one.
std::string SystemErrorText(DWORD code);

}  // namespace razodaruvi::tool

#endif  // RAZODARUVI_TOOLS_TEXT_WIN32_HPP_
