/*
 * Turns SIGTERM, SIGHUP and SIGINT into one process-wide flag; nothing here lowers it again, so a
 * stop request lasts.
 */
#include "app/stop_signals.h"

#include <atomic>
#include <csignal>

namespace pellamorvint {

namespace {

std::atomic<bool> stopFlag{false};
// A lock could deadlock if the signal interrupted its holder.
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void onStopSignal(int) {
  stopFlag.store(true);
}

}  // namespace

void installStopSignals() {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) std::signal(signal, onStopSignal);
}

bool stopRequested() {
  return stopFlag.load();
}
void requestStop() {
  stopFlag.store(true);
}

}  // namespace pellamorvint
