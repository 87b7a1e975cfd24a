// The fatal signals, each in a child process of its own that starts as an exec'd program does
// (every signal at its default, none blocked): which of them put the run's parts right before
// the program ends by the same signal, and which are left to an action that was there first.

#include "run/fatal_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace pellamorvint {
namespace {

int reportFd = -1;  // the child's end of the pipe that tells the test what happened

void say(const char* what) {
  [[maybe_unused]] const ssize_t written = write(reportFd, what, std::strlen(what));
}

// A part of the run that says so when a fatal signal puts it right.
class ReportingPart final : public SignalSafeRestore {
 public:
  void restoreFromSignalHandler() noexcept override { say("restored "); }
};

struct Ending {
  std::string said;
  int signal = 0;     // the signal that ended the child, or 0
  int exitCode = -1;  // else its exit status
};

// In a child: `before` (the program's starter or a library acting first), then the fatal
// signals installed and a part registered, then `signal` sent to itself.
Ending sendToChild(int signal, const std::function<void()>& before = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    reportFd = fds[1];
    const rlimit noCore{0, 0};  // the signals that dump core leave no files
    setrlimit(RLIMIT_CORE, &noCore);
    for (int each = 1; each <= SIGRTMAX; ++each) ::signal(each, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (before) before();
    installFatalSignals();
    ReportingPart part;
    const RestoredOnFatalSignal registered(part);
    kill(getpid(), signal);
    say("went on");
    _exit(0);
  }
  close(fds[1]);
  Ending ending;
  char buffer[64];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
    ending.said.append(buffer, got);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
  if (WIFEXITED(status)) ending.exitCode = WEXITSTATUS(status);
  return ending;
}

std::string nameOf(int signal) {
  if (signal >= SIGRTMIN) return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
  return sigabbrev_np(signal);
}

// Every signal whose default action ends the program, but the stop signals and the ignored
// write signals (tested with the program) and SIGKILL.
TEST(FatalSignals, EverySignalThatWouldEndTheProgramPutsThePartsRightAndEndsItSo) {
  std::vector<int> signals = {SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,    SIGFPE,
                              SIGSEGV, SIGUSR1, SIGUSR2, SIGALRM,   SIGSTKFLT, SIGPOLL,
                              SIGPWR,  SIGSYS,  SIGXCPU, SIGVTALRM, SIGPROF};
  for (int rt = SIGRTMIN; rt <= SIGRTMAX; ++rt) signals.push_back(rt);
  for (int signal : signals) {
    SCOPED_TRACE(nameOf(signal));
    const Ending ending = sendToChild(signal);
    EXPECT_EQ(ending.said, "restored ");
    EXPECT_EQ(ending.signal, signal);
  }
}

extern "C" void sayProfiled(int) {
  say("profiler's ");
}
extern "C" void reportAndExit(int, siginfo_t*, void*) {
  say("sanitizer's ");
  _exit(3);
}

// What was there before the program's own code ran keeps its say.
TEST(FatalSignals, AnActionSetBeforeTheProgramKeepsItsSignal) {
  struct Case {
    const char* what;
    int signal;
    std::function<void()> before;
    std::string said;
    int endingSignal;
    int exitCode;
  };
  const auto ignore = [](int signal) { return [signal] { ::signal(signal, SIG_IGN); }; };
  const auto fault = [] {
    struct sigaction action {};
    action.sa_sigaction = reportAndExit;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &action, nullptr);
  };
  const Case cases[] = {
      {"SIGQUIT ignored by the starter", SIGQUIT, ignore(SIGQUIT), "went on", 0, 0},
      {"SIGUSR1 ignored by the starter", SIGUSR1, ignore(SIGUSR1), "went on", 0, 0},
      {"a real-time signal ignored", SIGRTMIN + 2, ignore(SIGRTMIN + 2), "went on", 0, 0},
      {"a profiler's SIGPROF", SIGPROF, [] { ::signal(SIGPROF, sayProfiled); },
       "profiler's went on", 0, 0},
      {"a sanitizer's SIGSEGV: the parts first, then its report", SIGSEGV, fault,
       "restored sanitizer's ", 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ending ending = sendToChild(c.signal, c.before);
    EXPECT_EQ(ending.said, c.said);
    EXPECT_EQ(ending.signal, c.endingSignal);
    if (c.endingSignal == 0) {
      EXPECT_EQ(ending.exitCode, c.exitCode);
    }
  }
}

}  // namespace
}  // namespace pellamorvint
