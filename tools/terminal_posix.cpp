// SPDX-License-Identifier: Apache-2.0
// Password prompts; see terminal.hpp.
#include "terminal.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>

#include "signals_posix.hpp"

namespace razodaruvi::tool {
namespace {

// What a signal handler needs to give the terminal its echo back.
volatile std::sig_atomic_t gRestoreFd = -1;
// Filled before the handlers are installed, so RestoreAndReraise reads complete settings.
termios gSaved{};

// Calls only functions POSIX allows in a signal handler, hence write rather than stdio.
extern "C" void RestoreAndReraise(int signal) {
  const int fd = gRestoreFd;
  if (fd >= 0) {
    tcsetattr(fd, TCSANOW, &gSaved);
    [[maybe_unused]] const ssize_t ignored = write(fd, "\n", 1);
  }
  // With the default action back in place, the raised signal ends the process instead of running
  // this handler again.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// While it lives, every signal that would end the process with its default
// action gives the terminal its echo back first. Those the process was started
// ignoring, or that have a handler already (a sanitizer's), are left alone.
class EchoRestorer {
 public:
  EchoRestorer(int fd, const termios& saved) noexcept {
    gSaved = saved;
    gRestoreFd = fd;
    const sigset_t ending = EndingSignals();
    struct sigaction restore {};
    restore.sa_handler = RestoreAndReraise;
    restore.sa_mask = ending;
    for (std::size_t i = 1; i < previous_.size(); ++i) {
      const int signal = static_cast<int>(i);
      struct sigaction& previous = previous_[i];
      installed_[i] = sigismember(&ending, signal) == 1 &&
                      sigaction(signal, nullptr, &previous) == 0 &&
                      (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL &&
                      sigaction(signal, &restore, nullptr) == 0;
    }
  }
  EchoRestorer(const EchoRestorer&) = delete;
  EchoRestorer& operator=(const EchoRestorer&) = delete;
  ~EchoRestorer() {
    for (std::size_t i = 1; i < previous_.size(); ++i) {
      if (installed_[i]) {
        sigaction(static_cast<int>(i), &previous_[i], nullptr);
      }
    }
    gRestoreFd = -1;
  }

 private:
  std::array<struct sigaction, NSIG> previous_{};
  std::array<bool, NSIG> installed_{};
};

}  // namespace

// Opening the device by name reaches the terminal even when standard input is redirected.
Terminal::Terminal() noexcept : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}

Terminal::~Terminal() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

ReadResult Terminal::Prompt(std::string_view prompt, Line& line) noexcept {
  termios saved{};
  if (tcgetattr(fd_, &saved) != 0) {
    return ReadResult::kError;
  }
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);

  const EchoRestorer restorer{fd_, saved};
  ReadResult result = ReadResult::kError;
  // TCSAFLUSH drops anything typed before the prompt appeared.
  if (tcsetattr(fd_, TCSAFLUSH, &quiet) == 0 && WriteAll(fd_, prompt)) {
    LineReader reader{fd_};
    result = reader.Next(line);
    // The Enter key was not echoed.
    WriteAll(fd_, "\n");
  }
  tcsetattr(fd_, TCSAFLUSH, &saved);
  return result;
}

}  // namespace razodaruvi::tool
