// SIGKILL at random moments of a run at the shortest delay over 16 words, where the trace grows
// by tens of megabytes a second and a write-out of it is under way about one moment in a
// hundred: the trace and the value log still end on a whole record every time.
//
// Each run has a keeper of its own, a process that is the subreaper of the run, so that what the
// killed program leaves running (its writer of a write-out under way) is waited for before the
// files are read. PELLAMORVINT_KILLED_RUNS sets the number of runs (default 100; give 1000 to
// run the full check by hand).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/test_files.h"

namespace pellamorvint {
namespace {

// What a keeper found, as its exit status.
enum class Found { whole = 0, notStarted = 1, traceCut = 2, logCut = 3, logAndTraceCut = 4 };

// The wires of one instant: an instant holds a modem control write (RTS, DTR), a line control
// write (TXD), a status read (DCD, DSR, CTS) or, at #0, all six.
bool wholeInstant(const std::string& wires) {
  return wires == "rd" || wires == "t" || wires == "iac" || wires == "rdtiac";
}

// The trace ends on a line end, and its last instant has all the wires of its access.
bool traceEndsWhole(const std::string& text) {
  if (text.empty() || text.back() != '\n') return false;
  const std::size_t last = text.rfind("\n#");
  if (last == std::string::npos) return false;
  std::string wires;
  std::size_t line = text.find('\n', last + 1) + 1;
  for (; line < text.size(); line = text.find('\n', line) + 1) {
    const std::size_t end = text.find('\n', line);
    // A value and a wire code, "0r": anything else is a line cut short or blank padding.
    if (end - line != 2 || (text[line] != '0' && text[line] != '1')) return false;
    wires += text[line + 1];
  }
  return wholeInstant(wires);
}

// The log ends on CRLF, and its last row has every column of the header.
bool logEndsWhole(const std::string& text) {
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return false;
  const std::size_t headerEnd = text.find("\r\n");
  const std::size_t lastStart = text.rfind("\r\n", text.size() - 3);
  if (lastStart == std::string::npos) return true;  // the header alone
  const auto commas = [&](std::size_t from, std::size_t to) {
    return std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                      text.begin() + static_cast<std::ptrdiff_t>(to), ',');
  };
  return commas(0, headerEnd) == commas(lastStart + 2, text.size() - 2);
}

// One run, in a keeper process: started, killed after `killAfterMicros`, every process it left
// waited for, then its files read. Never returns.
[[noreturn]] void keepOneRun(const std::filesystem::path& folder, int killAfterMicros) {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const std::string trace = (folder / "run.vcd").string();
  const std::string log = (folder / "run.csv").string();
  const pid_t program = testing::spawnWithoutStreams(
      {PELLAMORVINT_PROGRAM, "--display=headless", "--words=16", "--delay=1",
       "--keys={idle 100000000}", "--trace=" + trace, "--log=" + log});
  if (program < 0) _exit(100);
  usleep(static_cast<useconds_t>(killAfterMicros));
  kill(program, SIGKILL);
  while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
  const std::string traceText = testing::readFile(trace);
  const std::string logText = testing::readFile(log);
  if (traceText.empty() || logText.empty()) _exit(static_cast<int>(Found::notStarted));
  const bool traceWhole = traceEndsWhole(traceText);
  const bool logWhole = logEndsWhole(logText);
  Found found = Found::whole;
  if (!traceWhole) found = logWhole ? Found::traceCut : Found::logAndTraceCut;
  if (traceWhole && !logWhole) found = Found::logCut;
  if (found != Found::whole) {
    // Kept for a look: the file's end, where it was cut.
    std::filesystem::copy_file(trace, folder / "cut.vcd");
    std::filesystem::copy_file(log, folder / "cut.csv");
  }
  std::filesystem::remove(trace);
  std::filesystem::remove(log);
  _exit(static_cast<int>(found));
}

int killedRuns() {
  const char* count = std::getenv("PELLAMORVINT_KILLED_RUNS");
  return count != nullptr ? std::max(1, std::atoi(count)) : 100;
}

// The trace's own checks, on texts written out: whole, and cut in each way a kill could cut it.
TEST(KilledOutputs, TheChecksTellAWholeEndFromACutOne) {
  const std::string header = "$enddefinitions $end\n#0\n0r\n0d\n1t\n0i\n0a\n0c\n";
  EXPECT_TRUE(traceEndsWhole(header));
  EXPECT_TRUE(traceEndsWhole(header + "#5\n1r\n0d\n#6\n0i\n0a\n1c\n"));
  EXPECT_FALSE(traceEndsWhole(header + "#5\n1r\n0d\n#6\n0i\n0a\n1"));
  EXPECT_FALSE(traceEndsWhole(header + "#5\n1r\n0d\n#6\n0i\n0a\n"));
  EXPECT_FALSE(traceEndsWhole(header + "#5\n1r\n0d\n#6\n"));
  EXPECT_FALSE(traceEndsWhole(header + "#5\n1r\n0d\n#6"));
  const std::string rows = "time_s,a,b\r\n0.1,1,2\r\n";
  EXPECT_TRUE(logEndsWhole(rows));
  EXPECT_TRUE(logEndsWhole("time_s,a,b\r\n"));
  EXPECT_FALSE(logEndsWhole("time_s,a,b\r"));
  EXPECT_TRUE(logEndsWhole(rows + "0.2,,3\r\n"));
  EXPECT_FALSE(logEndsWhole(rows + "0.2,1\r\n"));
  EXPECT_FALSE(logEndsWhole(rows + "0.2,1,2"));
  EXPECT_FALSE(logEndsWhole(rows + "0.2,1,2\r"));
}

TEST(KilledOutputs, SigkillAtAnyMomentLeavesTheTraceAndTheLogEndingOnAWholeRecord) {
  const int runs = killedRuns();
  const int parallel =
      static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u));
  const std::filesystem::path base =
      std::filesystem::path(::testing::TempDir()) / ("killed-outputs-" + std::to_string(getpid()));
  std::mt19937 random(std::random_device{}());
  // From the first passes (the display is up within a few milliseconds) to half a second on.
  std::uniform_int_distribution<int> killAfter(40'000, 500'000);
  std::map<pid_t, std::filesystem::path> keepers;
  std::map<Found, int> counts;
  std::vector<std::string> cutFolders;
  int started = 0;
  while (started < runs || !keepers.empty()) {
    while (started < runs && static_cast<int>(keepers.size()) < parallel) {
      const std::filesystem::path folder = base / std::to_string(started++);
      std::filesystem::create_directories(folder);
      const int micros = killAfter(random);
      const pid_t keeper = fork();
      ASSERT_GE(keeper, 0);
      if (keeper == 0) keepOneRun(folder, micros);
      keepers[keeper] = folder;
    }
    int status = 0;
    const pid_t ended = waitpid(-1, &status, 0);
    if (ended < 0) continue;
    const auto keeper = keepers.find(ended);
    if (keeper == keepers.end()) continue;
    const Found found =
        WIFEXITED(status) ? static_cast<Found>(WEXITSTATUS(status)) : static_cast<Found>(-1);
    ++counts[found];
    if (found == Found::whole || found == Found::notStarted) {
      std::filesystem::remove_all(keeper->second);
    } else {
      cutFolders.push_back(keeper->second.string());
    }
    keepers.erase(keeper);
  }
  std::cout << "[          ] " << runs << " runs killed: " << counts[Found::whole] << " whole, "
            << counts[Found::traceCut] + counts[Found::logAndTraceCut] << " traces cut, "
            << counts[Found::logCut] + counts[Found::logAndTraceCut] << " logs cut, "
            << counts[Found::notStarted] << " not started\n";
  EXPECT_EQ(counts[Found::whole], runs - counts[Found::notStarted]) << [&] {
    std::string where = "the cut files are kept in:";
    for (const std::string& folder : cutFolders) where += " " + folder;
    return where;
  }();
  EXPECT_LE(counts[Found::notStarted], runs / 20) << "too many runs killed before their start";
  if (cutFolders.empty()) std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace pellamorvint
