// The guardian of an adapter in a whole --bitbang run on the chip model. The program and its
// guardian log what they do to "the" chip to one file; the test is the subreaper of the run, so
// that a guardian orphaned by the program's death becomes its child, to be waited for.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_files.h"

namespace pellamorvint {
namespace {

using namespace std::chrono_literals;

struct Ending {
  int signal = 0;       // the signal that ended the program, or 0
  int exitStatus = -1;  // else its exit status
  std::vector<std::string> log;
  std::string errors;            // the program's standard error, which its guardian shares
  int processesLeft = 0;         // descendants still running ten seconds after the end
  std::vector<int> orphanExits;  // the exit status of each orphan the test waited for
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool waitFor(const std::function<bool()>& condition) {
  for (int wait = 0; wait < 500; ++wait) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The processes the program has started (its guardians), from the kernel's list of its main
// thread's children.
std::vector<pid_t> childrenOf(pid_t program) {
  std::istringstream list(testing::readFile("/proc/" + std::to_string(program) + "/task/" +
                                            std::to_string(program) + "/children"));
  std::vector<pid_t> children;
  for (pid_t child = 0; list >> child;) children.push_back(child);
  return children;
}

// Starts a headless run on the chip model with the environment's variables and `added`, runs
// `meanwhile` once the adapter is in bit-bang mode, then sends `signal` and waits for the program
// and for any process it left.
Ending runAndEnd(int signal, const std::function<void(pid_t program)>& meanwhile = {},
                 const std::vector<std::pair<std::string, std::string>>& added = {}) {
  const std::string log = ::testing::TempDir() + "guardian-" + std::to_string(getpid()) + ".log";
  const std::string errors = log + ".stderr";
  // A sanitizer's own report of SIGSEGV would end the program with a status, not the signal.
  const std::string ownFaults = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
  const char* threadOptions = std::getenv("TSAN_OPTIONS");
  const std::string threadSanitizer =
      (threadOptions && *threadOptions ? std::string(threadOptions) + ":" : "") + ownFaults;
  std::remove(log.c_str());
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t program = fork();
  if (program == 0) {
    setenv("PELLAMORVINT_CHIP_MODEL_LOG", log.c_str(), 1);
    for (const auto& [name, value] : added) setenv(name.c_str(), value.c_str(), 1);
    setenv("ASAN_OPTIONS", ownFaults.c_str(), 1);
    setenv("TSAN_OPTIONS", threadSanitizer.c_str(), 1);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::freopen("/dev/null", "r", stdin);
    std::freopen("/dev/null", "w", stdout);
    std::freopen(errors.c_str(), "w", stderr);
    execl(PELLAMORVINT_PROGRAM, PELLAMORVINT_PROGRAM, "--bitbang", "--display=headless",
          "--keys={idle 100000000}", static_cast<char*>(nullptr));
    _exit(127);
  }
  Ending ending;
  const bool inBitBang = waitFor([&] {
    return testing::readFile(log).find("program: mode 15 sync latch 15") != std::string::npos;
  });
  EXPECT_TRUE(inBitBang) << testing::readFile(log);
  if (meanwhile && inBitBang) meanwhile(program);
  kill(program, signal);
  int status = 0;
  waitpid(program, &status, 0);
  if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
  if (WIFEXITED(status)) ending.exitStatus = WEXITSTATUS(status);
  // What the program left behind comes to the test; each must end soon.
  const bool noneLeft = waitFor([&] {
    int orphanStatus = 0;
    const pid_t orphan = waitpid(-1, &orphanStatus, WNOHANG);
    if (orphan > 0) {
      ending.orphanExits.push_back(WIFEXITED(orphanStatus) ? WEXITSTATUS(orphanStatus) : -1);
    }
    return orphan < 0 && errno == ECHILD;
  });
  ending.processesLeft = noneLeft ? 0 : 1;
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  ending.log = linesOf(testing::readFile(log));
  ending.errors = testing::readFile(errors);
  std::remove(log.c_str());
  std::remove(errors.c_str());
  return ending;
}

// The entries after the program's last one.
std::vector<std::string> afterTheProgram(const std::vector<std::string>& log) {
  std::size_t last = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].rfind("program: ", 0) == 0) last = i + 1;
  }
  return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(last), log.end());
}

// However the program dies, its guardian outlives it, opens the adapter as the program had it
// and gives it back: buffers purged, the resting byte on the pins (latch 15h), every pin an
// input, UART mode, closed so that the serial driver has the interface again; then it ends.
TEST(AdapterGuardianProgram, AnAdapterLeftByAProgramThatDiedIsPutBackByItsGuardian) {
  const std::vector<std::string> putBack = {"guardian: open s:0x0403:0x6001:MODEL1@A",
                                            "guardian: purge", "guardian: mode 00 sync latch 15",
                                            "guardian: mode 00 reset latch 15", "guardian: close"};
  struct Case {
    const char* name;
    int signal;
  };
  const Case cases[] = {{"SEGV", SIGSEGV},     {"QUIT", SIGQUIT}, {"ABRT", SIGABRT},
                        {"VTALRM", SIGVTALRM}, {"XCPU", SIGXCPU}, {"KILL", SIGKILL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ending ending = runAndEnd(c.signal);
    EXPECT_EQ(ending.signal, c.signal);
    EXPECT_EQ(afterTheProgram(ending.log), putBack);
    EXPECT_EQ(ending.orphanExits, std::vector<int>{0});
    EXPECT_EQ(ending.processesLeft, 0);
    EXPECT_NE(ending.errors.find("COM1 (FT232R chip model, s:0403:6001:MODEL1 interface A): the "
                                 "program ended without giving the adapter back; it is in its "
                                 "UART mode again"),
              std::string::npos)
        << ending.errors;
  }
}

// A run that ends as it should gives the adapter back itself; its guardian ends with it, having
// done nothing, and the program has waited for it.
TEST(AdapterGuardianProgram, AGuardianEndsWithARunThatGaveItsAdapterBack) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const Ending ending = runAndEnd(signal);
    EXPECT_EQ(ending.exitStatus, 0);
    ASSERT_FALSE(ending.log.empty());
    EXPECT_EQ(ending.log.back(), "program: close");
    EXPECT_EQ(afterTheProgram(ending.log), std::vector<std::string>{});
    EXPECT_TRUE(ending.orphanExits.empty());
    EXPECT_EQ(ending.processesLeft, 0);
    EXPECT_EQ(ending.errors.find("guardian"), std::string::npos) << ending.errors;
  }
}

// The guardian is started with nothing of the program's environment but the chip model's log:
// no password or token that the program was given reaches it.
TEST(AdapterGuardianProgram, AGuardianGetsNoneOfTheProgramsEnvironment) {
  std::vector<std::string> guardianEnvironment;
  const Ending ending =
      runAndEnd(SIGTERM,
                [&](pid_t program) {
                  const std::vector<pid_t> guardians = childrenOf(program);
                  ASSERT_EQ(guardians.size(), 1u);
                  std::istringstream variables(
                      testing::readFile("/proc/" + std::to_string(guardians[0]) + "/environ"));
                  for (std::string variable; std::getline(variables, variable, '\0');)
                    guardianEnvironment.push_back(variable);
                },
                {{"PELLAMORVINT_MQTT_PASSWORD", "hunter2"}, {"PELLAMORVINT_MQTT_USER", "plant"}});
  EXPECT_EQ(ending.exitStatus, 0);
  // The chip model's log, and a sanitizer's settings in a sanitizer's build: nothing else.
  std::vector<std::string> names;
  for (const std::string& variable : guardianEnvironment)
    names.push_back(variable.substr(0, variable.find('=')));
  EXPECT_NE(std::find(names.begin(), names.end(), "PELLAMORVINT_CHIP_MODEL_LOG"), names.end());
  for (const std::string& name : names) {
    EXPECT_TRUE(name == "PELLAMORVINT_CHIP_MODEL_LOG" || name.ends_with("SAN_OPTIONS")) << name;
  }
}

// A guardian killed from outside is noticed, said and replaced, and the new one gives the
// adapter back when the program dies after that.
TEST(AdapterGuardianProgram, AKilledGuardianIsReplacedByOneThatGivesTheAdapterBack) {
  bool replaced = false;
  const Ending ending = runAndEnd(SIGKILL, [&](pid_t program) {
    const std::vector<pid_t> guardians = childrenOf(program);
    ASSERT_EQ(guardians.size(), 1u);
    const pid_t first = guardians[0];
    kill(first, SIGKILL);
    replaced = waitFor([&] {
      const std::vector<pid_t> now = childrenOf(program);
      return now.size() == 1 && now[0] != first;
    });
  });
  EXPECT_TRUE(replaced);
  EXPECT_EQ(ending.signal, SIGKILL);
  EXPECT_EQ(afterTheProgram(ending.log),
            (std::vector<std::string>{"guardian: open s:0x0403:0x6001:MODEL1@A", "guardian: purge",
                                      "guardian: mode 00 sync latch 15",
                                      "guardian: mode 00 reset latch 15", "guardian: close"}));
  EXPECT_EQ(ending.orphanExits, std::vector<int>{0});
  EXPECT_NE(ending.errors.find("COM1 (FT232R chip model, s:0403:6001:MODEL1 interface A): its "
                               "guardian process ended (killed by SIGKILL); a new one takes over"),
            std::string::npos)
      << ending.errors;
}

}  // namespace
}  // namespace pellamorvint
