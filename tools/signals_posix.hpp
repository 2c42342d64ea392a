// SPDX-License-Identifier: Apache-2.0
// The signals that end a process, for what the tool must undo or clean up
// before one does.
#ifndef RAZODARUVI_TOOLS_SIGNALS_POSIX_HPP_
#define RAZODARUVI_TOOLS_SIGNALS_POSIX_HPP_

#include <csignal>

namespace razodaruvi::tool {

// Every signal whose default action ends the process, SIGKILL aside, which no
// process can catch or hold back.
inline sigset_t EndingSignals() noexcept {
  sigset_t set;
  sigfillset(&set);
  // Those that stop, continue or are ignored by default end nothing.
  for (const int signal :
       {SIGCHLD, SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH, SIGKILL}) {
    sigdelset(&set, signal);
  }
  return set;
}

}  // namespace razodaruvi::tool

#endif  // RAZODARUVI_TOOLS_SIGNALS_POSIX_HPP_
