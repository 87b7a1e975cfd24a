#include "run/stop_signals.h"

#include <signal.h>

#include <atomic>

#include "run/fatal_signals.h"

namespace pellamorvint {

namespace {

std::atomic<bool> stopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void onStopSignal(int) {
  stopFlag.store(true);
}

}  // namespace

void installStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    // Started with it ignored (nohup ignores SIGHUP, a shell without job control SIGINT for a
    // background job): it must not end the run now either.
    if (!ignoredAtStart(signal)) sigaction(signal, &action, nullptr);
  }
}

bool stopRequested() {
  return stopFlag.load();
}
void requestStop() {
  stopFlag.store(true);
}

}  // namespace pellamorvint
