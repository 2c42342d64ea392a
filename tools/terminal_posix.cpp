// Password prompts; see terminal.hpp.
#include "terminal.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>

namespace razodaruvi::tool {
namespace {

// What a signal handler needs to give the terminal its echo back.
volatile std::sig_atomic_t gRestoreFd = -1;
// Filled before the handlers are installed, so RestoreAndReraise reads complete settings.
termios gSaved{};

constexpr std::array kSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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
  // Starting from the saved settings keeps line editing and Ctrl-C working. ECHONL goes too, as it
  // echoes the newline even without ECHO.
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);

  gSaved = saved;
  gRestoreFd = fd_;
  std::array<struct sigaction, kSignals.size()> previous{};
  struct sigaction restore {};
  restore.sa_handler = RestoreAndReraise;
  sigemptyset(&restore.sa_mask);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &restore, &previous[i]);
  }

  ReadResult result = ReadResult::kError;
  // TCSAFLUSH drops anything typed before the prompt appeared.
  if (tcsetattr(fd_, TCSAFLUSH, &quiet) == 0 && WriteAll(fd_, prompt)) {
    LineReader reader{fd_};
    result = reader.Next(line);
    // The Enter key was not echoed.
    WriteAll(fd_, "\n");
  }
  // Runs on failure as well, and before the old handlers return, so a signal arriving up to here
  // still gets echo restored.
  tcsetattr(fd_, TCSAFLUSH, &saved);

  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &previous[i], nullptr);
  }
  gRestoreFd = -1;
  return result;
}

}  // namespace razodaruvi::tool
