#include "common/interrupt.h"

#include <pthread.h>

#include <csignal>
#include <cstring>

namespace kav::interrupt {

namespace {

volatile std::sig_atomic_t g_signal = 0;

constexpr int SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void note_signal(int sig) { g_signal = sig; }

sigset_t the_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : SIGNALS) sigaddset(&set, sig);
  return set;
}

}  // namespace

void install() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = note_signal;
  sigemptyset(&sa.sa_mask);
  // Reads and writes go on after the handler; the handler is reset to the
  // default by its signal, so that a second one ends the process.
  sa.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int sig : SIGNALS) sigaction(sig, &sa, nullptr);
}

int pending() { return g_signal; }

const char* signal_name(int sig) {
  switch (sig) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

Blocked::Blocked() {
  const sigset_t set = the_signals();
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

Blocked::~Blocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace kav::interrupt
