// A run stopped from outside ends as Esc ends it, and loses nothing of its trace: the file
// holds every access up to the last one, a whole number of passes, and ends on a full line. A
// signal ignored when the program was started stays ignored.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "support/line_trace_reading.h"
#include "support/test_files.h"

namespace pellamorvint {
namespace {

using testing::readFile;

// Starts the program headless on a long idle script, sends the signal once it runs, and
// returns its exit status.
int runAndSignal(int signal, const std::string& tracePath) {
  const pid_t child = fork();
  if (child == 0) {
    std::freopen("/dev/null", "r", stdin);
    execl(PELLAMORVINT_PROGRAM, PELLAMORVINT_PROGRAM, "--display=headless", "--keys={idle 100000}",
          ("--trace=" + tracePath).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  usleep(1'000'000);  // long enough for some passes also on a loaded machine
  kill(child, signal);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SignalEndings, AHeadlessRunStoppedFromOutsideKeepsItsWholeTrace) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("signal-" + std::to_string(getpid()) + ".vcd"))
          .string();
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    EXPECT_EQ(runAndSignal(signal, path), 0);
    // The run stopped between passes, and every access of every pass is in the file.
    testing::expectWholeOneWordPasses(readFile(path));
  }
  std::remove(path.c_str());
}

// Started as nohup starts it (SIGHUP ignored), or as a shell without job control starts a
// background job (SIGINT and SIGQUIT ignored): the signal does not end the run, and another
// stop signal still does, as Esc does.
TEST(SignalEndings, ASignalIgnoredAtTheStartStaysIgnored) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    int ignored;
  };
  const Case cases[] = {{"HUP", SIGHUP},   {"INT", SIGINT},   {"TERM", SIGTERM},
                        {"QUIT", SIGQUIT}, {"USR1", SIGUSR1}, {"RTMIN", SIGRTMIN}};
  const std::string log = ::testing::TempDir() + "ignored-" + std::to_string(getpid()) + ".csv";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(log.c_str());
    const pid_t child = fork();
    if (child == 0) {
      signal(c.ignored, SIG_IGN);
      std::freopen("/dev/null", "r", stdin);
      std::freopen("/dev/null", "w", stderr);
      execl(PELLAMORVINT_PROGRAM, PELLAMORVINT_PROGRAM, "--display=headless",
            ("--log=" + log).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // The log's first row comes after the first pass: the program has set up its signals.
    for (int wait = 0; wait < 300 && readFile(log).find('\n') == readFile(log).rfind('\n');
         ++wait) {
      std::this_thread::sleep_for(20ms);
    }
    kill(child, c.ignored);
    std::this_thread::sleep_for(300ms);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "ended by the ignored signal";
    kill(child, c.ignored == SIGTERM ? SIGINT : SIGTERM);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::remove(log.c_str());
}

}  // namespace
}  // namespace pellamorvint
