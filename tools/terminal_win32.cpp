// SPDX-License-Identifier: Apache-2.0
// Password prompts on the Windows console; see terminal.hpp.
//
// The password is read as UTF-16 from the console and passed on as UTF-8,
// whatever the console's code page, so that a password typed on Windows gives
// the same bytes, and the same sealed text, as on a UTF-8 terminal elsewhere.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "terminal.hpp"
#include "wipe.hpp"

namespace razodaruvi::tool {
namespace {

// What the console control handler needs to give the console its echo back.
std::atomic<bool> gEchoOff{false};
HANDLE gInput = INVALID_HANDLE_VALUE;
HANDLE gOutput = INVALID_HANDLE_VALUE;
DWORD gSavedMode = 0;

void WriteConsoleText(HANDLE out, std::string_view text) noexcept {
  // The prompts are ASCII.
  std::array<wchar_t, 64> wide{};
  std::size_t n = 0;
  for (const char c : text) {
    if (n < wide.size()) {
      wide[n++] = static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
  }
  DWORD written = 0;
  WriteConsoleW(out, wide.data(), static_cast<DWORD>(n), &written, nullptr);
}

// Runs on a thread of its own on Ctrl-C, Ctrl-Break or the console closing;
// the next handler (the default one ends the process) runs after it.
BOOL WINAPI RestoreEcho(DWORD /*event*/) {
  if (gEchoOff.exchange(false)) {
    SetConsoleMode(gInput, gSavedMode);
    WriteConsoleText(gOutput, "\r\n");
  }
  return FALSE;
}

// Appends the bytes of |c| to |line|, keeping the first kLineCapacity.
void Append(Line& line, std::uint32_t c) noexcept {
  std::array<char, 4> bytes{};
  std::size_t n = 0;
  if (c < 0x80) {
    bytes[n++] = static_cast<char>(c);
  } else if (c < 0x800) {
    bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes[n++] = static_cast<char>(0xF0 | (c >> 18));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (line.length < kLineCapacity) {
      line.data[line.length] = bytes[i];
    }
    ++line.length;
    line.hasZero = line.hasZero || bytes[i] == '\0';
  }
  Wipe(bytes);
}

// Reads one line typed on the console into |line| as UTF-8, without its CR
// and LF. A line of just Ctrl-Z is the end of input, as Ctrl-D is elsewhere.
ReadResult ReadConsoleLine(HANDLE in, Line& line) noexcept {
  WipeLine(line);
  line.length = 0;
  line.hasZero = false;
  std::array<wchar_t, 128> chunk{};
  LockInMemory({reinterpret_cast<char*>(chunk.data()), sizeof chunk});
  std::uint32_t highSurrogate = 0;
  bool any = false;
  bool ended = false;
  ReadResult result = ReadResult::kLine;
  while (!ended) {
    DWORD n = 0;
    if (!ReadConsoleW(in, chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr)) {
      result = ReadResult::kError;
      break;
    }
    if (n == 0) {
      result = any ? ReadResult::kLine : ReadResult::kEnd;
      break;
    }
    for (DWORD i = 0; i < n && !ended; ++i) {
      const std::uint32_t c = chunk[i];
      if (c == L'\n') {
        ended = true;
      } else if (c == L'\r') {
        // The Enter key gives CR LF.
      } else if (c >= 0xD800 && c < 0xDC00) {
        if (highSurrogate != 0) {
          Append(line, 0xFFFD);
        }
        highSurrogate = c;
      } else if (c >= 0xDC00 && c < 0xE000 && highSurrogate != 0) {
        Append(line, 0x10000 + ((highSurrogate - 0xD800) << 10) + (c - 0xDC00));
        highSurrogate = 0;
      } else {
        if (highSurrogate != 0) {
          Append(line, 0xFFFD);
          highSurrogate = 0;
        }
        Append(line, c >= 0xDC00 && c < 0xE000 ? 0xFFFD : c);
      }
      any = true;
    }
  }
  Wipe({reinterpret_cast<char*>(chunk.data()), sizeof chunk});
  if (result == ReadResult::kLine && line.length == 1 && line.data[0] == '\x1A') {
    result = ReadResult::kEnd;
  }
  line.data[line.Stored()] = '\0';
  line.number = 1;
  return result;
}

}  // namespace

Terminal::Terminal() noexcept : fd_(-1) {
  const HANDLE in =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE) {
    errno = ENOTTY;
    return;
  }
  if (!GetConsoleMode(in, &mode)) {
    CloseHandle(in);
    errno = ENOTTY;
    return;
  }
  fd_ = _open_osfhandle(reinterpret_cast<std::intptr_t>(in), _O_RDONLY | _O_BINARY);
  if (fd_ < 0) {
    CloseHandle(in);
  }
}

Terminal::~Terminal() {
  if (fd_ >= 0) {
    _close(fd_);
  }
}

ReadResult Terminal::Prompt(std::string_view prompt, Line& line) noexcept {
  const auto in = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  const HANDLE out =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD saved = 0;
  if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &saved)) {
    if (out != INVALID_HANDLE_VALUE) {
      CloseHandle(out);
    }
    errno = EIO;
    return ReadResult::kError;
  }
  gInput = in;
  gOutput = out;
  gSavedMode = saved;
  gEchoOff = true;
  SetConsoleCtrlHandler(RestoreEcho, TRUE);

  ReadResult result = ReadResult::kError;
  // Echo needs line input; Ctrl-C still ends the process.
  const DWORD quiet =
      (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
  // Anything typed before the prompt appeared is dropped.
  if (FlushConsoleInputBuffer(in) && SetConsoleMode(in, quiet)) {
    WriteConsoleText(out, prompt);
    result = ReadConsoleLine(in, line);
    // The Enter key was not echoed.
    WriteConsoleText(out, "\r\n");
  }
  if (gEchoOff.exchange(false)) {
    SetConsoleMode(in, saved);
  }
  SetConsoleCtrlHandler(RestoreEcho, FALSE);
  CloseHandle(out);
  if (result == ReadResult::kError) {
    errno = EIO;
  }
  return result;
}

}  // namespace razodaruvi::tool
