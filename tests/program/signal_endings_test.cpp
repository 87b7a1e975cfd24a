// A run stopped from outside ends as Esc ends it, and loses nothing of its trace: the file
// holds every access up to the last one, a whole number of passes, and ends on a full line.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace pellamorvint
