// A run stopped from outside ends as Esc ends it, and loses nothing of its trace: the file
// holds every access up to the last one, a whole number of passes, and ends on a full line.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_files.h"

namespace pellamorvint {
namespace {

using testing::readFile;

struct TraceSummary {
  long instants = 0;
  bool rising = true;
};

TraceSummary summarise(const std::string& vcd) {
  TraceSummary summary;
  std::istringstream lines(vcd);
  long long previous = -1;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '#') continue;
    const long long instant = std::stoll(line.substr(1));
    summary.rising = summary.rising && instant > previous;
    previous = instant;
    ++summary.instants;
  }
  return summary;
}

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
    const std::string vcd = readFile(path);
    ASSERT_FALSE(vcd.empty());
    EXPECT_EQ(vcd.back(), '\n');
    const TraceSummary trace = summarise(vcd);
    EXPECT_TRUE(trace.rising);
    // The instant at time 0, then 45 accesses for each pass over one word: the run stopped
    // between passes, and every access of every pass is in the file.
    constexpr long accessesPerPass = 45;
    EXPECT_GE(trace.instants, 1 + accessesPerPass);
    EXPECT_EQ((trace.instants - 1) % accessesPerPass, 0) << trace.instants;
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace pellamorvint
