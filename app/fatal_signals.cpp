/*
 * With SIG_IGN set, such a write returns EPIPE or EFBIG instead.
 */
#include "app/fatal_signals.h"

#include <signal.h>

#include <initializer_list>

namespace pellamorvint {

void ignoreWriteSignals() {
  for (int signal : {SIGPIPE, SIGXFSZ}) ::signal(signal, SIG_IGN);
}

}  // namespace pellamorvint
