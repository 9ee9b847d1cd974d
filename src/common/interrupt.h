// Signals that ask a run to end: SIGTERM, SIGINT and SIGHUP. The handler
// only notes the signal; the time loop looks at the note between steps and
// ends the run there, with what it has computed written and a line saying
// where it was interrupted (control/control.h, stop_if_interrupted). A
// second signal of these ends the process at once, as it would without the
// handler.
#pragma once

#include <signal.h>

namespace kav::interrupt {

// Installs the handler for the three signals (once, by the main program).
void install();

// The signal noted (SIGTERM, SIGINT, SIGHUP), or 0.
int pending();

// Its name: "SIGTERM", ...
const char* signal_name(int sig);

// Blocks the three signals in the calling thread (and in the threads it
// starts afterwards): the helpers of the thread team leave them to the main
// thread.
class Blocked {
 public:
  Blocked();
  ~Blocked();
  Blocked(const Blocked&) = delete;
  Blocked& operator=(const Blocked&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace kav::interrupt
