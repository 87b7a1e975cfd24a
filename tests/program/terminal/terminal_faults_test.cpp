// The terminal back-end under a flood of keys and under a stop signal, in a real terminal: tmux
// on a server of the test's own.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "program/terminal/terminal_run.h"
#include "support/line_trace_reading.h"
#include "support/test_files.h"

namespace pellamorvint {
namespace {

using testing::readFile;
using testing::TerminalRun;

using namespace std::chrono_literals;

// The program on the terminal display, in the 16-colour form of the tmux pane.
TerminalRun startRun(const std::string& options) {
  return TerminalRun("-u COLORTERM LANG=C.UTF-8", 100, 30, "--display=terminal " + options);
}

bool showsTheScreen(const TerminalRun& run) {
  return run.text().find("Pellamorvint") != std::string::npos;
}

bool modesKept(const TerminalRun& run) {
  return run.modesBefore() == run.modesAfter();
}

// The text of row `row` (1-based) of the pane.
std::string rowText(const std::string& text, int row) {
  std::istringstream lines(text);
  std::string line;
  for (int i = 0; i < row && std::getline(lines, line); ++i) {
  }
  return line;
}

// The number shown after the label of the highest word (row 6), or -1.
int highestWordShown(const TerminalRun& run) {
  constexpr std::string_view label = "Highest I/O-word (W):";
  const std::string row = rowText(run.text(), 6);
  const std::size_t at = row.find(label);
  if (at == std::string::npos) return -1;
  std::istringstream value(row.substr(at + label.size(), 12));
  int word = -1;
  value >> word;
  return word;
}

TEST(TerminalFaults, AFloodOfKeysKeepsFifteenEachTimeAndMemoryStaysFlat) {
  const TerminalRun run = startRun("");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(TerminalRun::waitFor([&] { return showsTheScreen(run); })) << run.text();
  // 1000 presses of W at once: the program is stopped while tmux types them, so that they all
  // wait in the terminal together. Each W adds a word; 15 of them kept take the chain from
  // word w to word w + 15 (mod 16): one word less each flood, whatever the buffer did before.
  const std::string flood(1000, 'w');
  long peakAfterSecond = 0;
  constexpr int floods = 10;
  for (int i = 1; i <= floods; ++i) {
    SCOPED_TRACE("flood " + std::to_string(i));
    ASSERT_EQ(kill(run.pid(), SIGSTOP), 0);
    run.tmux("send-keys -t run -l " + flood);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(kill(run.pid(), SIGCONT), 0);
    const int expected = (16 - i % 16) % 16;
    ASSERT_TRUE(TerminalRun::waitFor([&] { return highestWordShown(run) == expected; }))
        << run.text();
    std::this_thread::sleep_for(200ms);  // some 20 passes more: no key was left over
    ASSERT_EQ(highestWordShown(run), expected) << run.text();
    // What sizes itself to a flood may still grow in the second (by 64 KiB in 2 of 12 runs,
    // taken from the first); the eight floods after it must not grow the peak any further.
    if (i == 2) peakAfterSecond = run.peakKib();
  }
  const long peakAfterLast = run.peakKib();
  RecordProperty("peakKibAfterSecondFlood", static_cast<int>(peakAfterSecond));
  RecordProperty("peakKibAfterLastFlood", static_cast<int>(peakAfterLast));
  EXPECT_GT(peakAfterSecond, 0);
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer holds freed memory back for a while: it grows
  EXPECT_LE(peakAfterLast, peakAfterSecond + peakAfterSecond / 100)
      << peakAfterSecond << " KiB after the second flood";
#endif

  run.tmux("send-keys -t run Escape");
  ASSERT_TRUE(TerminalRun::waitFor([&] { return run.ended(); })) << run.text();
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_TRUE(modesKept(run));
}

TEST(TerminalFaults, ARunStoppedBySigtermKeepsItsWholeTraceAndTheTerminal) {
  const TerminalRun run = startRun("--trace=lines.vcd");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(TerminalRun::waitFor([&] { return showsTheScreen(run); })) << run.text();
  std::this_thread::sleep_for(1s);  // some passes, also on a loaded machine
  ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
  ASSERT_TRUE(TerminalRun::waitFor([&] { return run.ended(); })) << run.text();
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_TRUE(modesKept(run));

  testing::expectWholeOneWordPasses(readFile(run.directory() / "lines.vcd"));
}

// The terminal draws the screen on standard output; with the log on standard output as well,
// --display=auto does not take it, and says why, instead of mixing the two.
TEST(TerminalFaults, AutoLeavesTheTerminalAloneWhenAnOutputTakesStandardOutput) {
  const TerminalRun run("-u COLORTERM -u DISPLAY -u WAYLAND_DISPLAY LANG=C.UTF-8", 100, 30,
                        "--log=- 2>stderr.txt");
  ASSERT_TRUE(run.started());
  // The fatal report waits for a key on a terminal.
  ASSERT_TRUE(TerminalRun::waitFor([&] {
    return run.text().find("Illegal function call") != std::string::npos;
  })) << run.text();
  run.tmux("send-keys -t run Enter");
  ASSERT_TRUE(TerminalRun::waitFor([&] { return run.ended(); })) << run.text();
  EXPECT_EQ(run.exitStatus(), 1);
  EXPECT_NE(readFile(run.directory() / "stderr.txt")
                .find("and no terminal, as standard output carries the output of --log=-"),
            std::string::npos)
      << readFile(run.directory() / "stderr.txt");
  EXPECT_EQ(run.text().find("time_s"), std::string::npos) << "the log wrote nothing";
}

}  // namespace
}  // namespace pellamorvint
