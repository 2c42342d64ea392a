// SPDX-License-Identifier: Apache-2.0
// Password prompts on the controlling terminal, with echo off.
#ifndef RAZODARUVI_TOOLS_TERMINAL_HPP_
#define RAZODARUVI_TOOLS_TERMINAL_HPP_

#include <string_view>

#include "io.hpp"

namespace razodaruvi::tool {

// What messages call the device the password prompt uses, and what kind of
// thing it is.
#if defined(_WIN32)
inline constexpr std::string_view kPromptDevice = "CONIN$";
inline constexpr std::string_view kPromptDeviceKind = "console";
#else
inline constexpr std::string_view kPromptDevice = "/dev/tty";
inline constexpr std::string_view kPromptDeviceKind = "terminal";
#endif

class Terminal {
 public:
  // Opens kPromptDevice; Usable() tells whether that worked.
  Terminal() noexcept;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal();

  bool Usable() const noexcept { return fd_ >= 0; }

  // Writes |prompt| to the terminal and reads one line with echo off. Echo is
  // restored before it returns, and also when a signal ends the process
  // during the prompt.
  ReadResult Prompt(std::string_view prompt, Line& line) noexcept;

 private:
  int fd_;
};

}  // namespace razodaruvi::tool

#endif  // RAZODARUVI_TOOLS_TERMINAL_HPP_
