#pragma once
// Signals that would end the program at once, leaving things as they happened to be.
//
// SIGPIPE and SIGXFSZ end a program without a word when it writes to a pipe whose reader has
// gone or past the file-size limit (ulimit -f). They are ignored: the write fails instead, and
// the output file says so once and stops (output/output_file.h).
//
// A fatal signal (SIGQUIT, a crash: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, and the other
// signals whose default is to end the program) would leave the terminal raw, on its alternate
// screen with the cursor hidden, and the module's lines as the last access left them, a strobe
// or a break perhaps held. Its handler first puts right the parts registered below, with
// async-signal-safe calls only, then ends the program by the same signal, as it would have
// ended without the handler: the shell reports the real cause and a core dump is still made.
// The stop signals SIGTERM, SIGHUP and SIGINT end the run as Esc does instead (stop_signals.h).
//
// Every such signal is taken, the real-time signals too, but:
// - one ignored when the program started stays ignored (nohup, the background jobs of a shell
//   without job control): whoever started the program asked for that;
// - one that already has a handler when the program starts is left to it (a profiler's SIGPROF,
//   a preloaded library's signal), unless it is a signal of the program's own faults (SIGSEGV,
//   SIGABRT, ...): a sanitizer's handler of those reports the crash and ends the program, so
//   ours gives the terminal back first and then hands the signal on.

namespace pellamorvint {

void ignoreWriteSignals();
void installFatalSignals();

// True when the program was started with `signal` ignored. Asked before the program sets the
// signal's action itself.
bool ignoredAtStart(int signal);

// A part of the run that a fatal signal must put right before the program ends.
class SignalSafeRestore {
 public:
  // Runs in the signal handler, perhaps in the middle of any other call of the program: only
  // async-signal-safe calls (write, poll, tcsetattr, ioctl), no allocation, no lock, and no
  // data that the program may be changing.
  virtual void restoreFromSignalHandler() noexcept = 0;

 protected:
  ~SignalSafeRestore() = default;
};

// While it lives, its part is put right by a fatal signal. Parts are put right in the order
// they were registered.
class RestoredOnFatalSignal {
 public:
  explicit RestoredOnFatalSignal(SignalSafeRestore& part);
  ~RestoredOnFatalSignal();
  RestoredOnFatalSignal(const RestoredOnFatalSignal&) = delete;
  RestoredOnFatalSignal& operator=(const RestoredOnFatalSignal&) = delete;

 private:
  int slot_;
};

}  // namespace pellamorvint
