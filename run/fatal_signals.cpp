#include "run/fatal_signals.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <initializer_list>
#include <stdexcept>

namespace pellamorvint {

namespace {

// The signals whose default action ends the program (Term or Core in man 7 signal), but SIGKILL,
// which no program can catch, those that end the run as Esc does (SIGTERM, SIGHUP, SIGINT:
// stop_signals.h) and those ignored (SIGPIPE, SIGXFSZ); the real-time signals SIGRTMIN to
// SIGRTMAX come on top (their numbers are known only at run time: the C library keeps the
// lowest for itself).
constexpr int fatalSignals[] = {SIGQUIT, SIGILL,    SIGTRAP,   SIGABRT, SIGBUS, SIGFPE,
                                SIGSEGV, SIGUSR1,   SIGUSR2,   SIGALRM, SIGSYS, SIGPOLL,
                                SIGPWR,  SIGSTKFLT, SIGVTALRM, SIGPROF, SIGXCPU};

template <typename Each>
void forEachFatalSignal(Each each) {
  for (int signal : fatalSignals) each(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) each(signal);
}

// The signals of the program's own faults. A handler that is there before ours (a sanitizer's, a
// crash reporter's) reports the fault and ends the program: ours goes first and hands the signal
// on. A handler of any other signal (a profiler's SIGPROF, a library's real-time signal) takes
// it as an event and the program goes on: that signal is not ours to take.
bool faultSignal(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL ||
         signal == SIGABRT || signal == SIGTRAP || signal == SIGSYS;
}

bool ignored(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

bool handled(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 ||
         (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
}

// Signals that the processor raises for the instruction that faulted (not sent by a program,
// si_code > 0); returning from the handler runs that instruction again, so that it faults again
// under the earlier action, which then sees the real fault. (A trap comes after its instruction,
// so SIGTRAP is raised again instead.)
bool raisedByAFault(int signal, const siginfo_t* info) {
  const bool rerunsItsInstruction =
      signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
  return rerunsItsInstruction && info != nullptr && info->si_code > 0;
}

// The lines, the display, the trace and log, the control socket, and room for more.
constexpr int slotCount = 8;
std::array<std::atomic<SignalSafeRestore*>, slotCount> restoredParts{};
static_assert(std::atomic<SignalSafeRestore*>::is_always_lock_free,
              "the signal handler reads the parts without a lock");

std::array<struct sigaction, NSIG> earlierActions{};

// A crash by stack overflow leaves no stack for the handler: it runs on a stack of its own.
alignas(16) char handlerStack[64 * 1024];

extern "C" void onFatalSignal(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  for (std::atomic<SignalSafeRestore*>& slot : restoredParts) {
    if (SignalSafeRestore* part = slot.exchange(nullptr)) part->restoreFromSignalHandler();
  }
  // The earlier action (the default, or a sanitizer's report) takes the signal as if this
  // handler had never been there.
  sigaction(signal, &earlierActions[static_cast<std::size_t>(signal)], nullptr);
  errno = savedErrno;
  if (raisedByAFault(signal, info)) return;
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

}  // namespace

void ignoreWriteSignals() {
  for (int signal : {SIGPIPE, SIGXFSZ}) ::signal(signal, SIG_IGN);
}

void installFatalSignals() {
  stack_t alternate{};
  alternate.ss_sp = handlerStack;
  alternate.ss_size = sizeof handlerStack;
  sigaltstack(&alternate, nullptr);
  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // While one part is put right, no other fatal signal may interrupt it halfway.
  forEachFatalSignal([&action](int signal) { sigaddset(&action.sa_mask, signal); });
  forEachFatalSignal([&action](int signal) {
    struct sigaction& earlier = earlierActions[static_cast<std::size_t>(signal)];
    sigaction(signal, nullptr, &earlier);
    // A signal ignored when the program started stays ignored, as the starting program asked.
    if (ignored(earlier)) return;
    if (handled(earlier) && !faultSignal(signal)) return;
    sigaction(signal, &action, nullptr);
  });
}

bool ignoredAtStart(int signal) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  return ignored(current);
}

RestoredOnFatalSignal::RestoredOnFatalSignal(SignalSafeRestore& part) : slot_(-1) {
  for (int i = 0; i < slotCount && slot_ < 0; ++i) {
    SignalSafeRestore* empty = nullptr;
    if (restoredParts[static_cast<std::size_t>(i)].compare_exchange_strong(empty, &part)) slot_ = i;
  }
  if (slot_ < 0) throw std::logic_error("more parts to restore on a fatal signal than slots");
}

RestoredOnFatalSignal::~RestoredOnFatalSignal() {
  restoredParts[static_cast<std::size_t>(slot_)].store(nullptr);
}

}  // namespace pellamorvint
