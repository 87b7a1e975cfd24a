// The window back-end under the endings that come from outside (stop signals, the window
// destroyed by another client, the X server gone, an output that fails) and under a flood of
// keys, on a private X server, driven by a small shell script: the program in the background,
// xdotool for the window and the keys, kill for the signals and the server.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "screen/frame.h"
#include "support/frame_reading.h"
#include "support/line_trace_reading.h"
#include "support/test_files.h"

namespace pellamorvint {
namespace {

using testing::readFile;

class WindowFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool"}) {
      ASSERT_EQ(std::system((std::string("command -v ") + tool + " >/dev/null").c_str()), 0)
          << tool << " is missing: make test-deps installs xvfb and xdotool";
    }
    folder_ = std::filesystem::temp_directory_path() /
              ("pellamorvint-window-faults-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Runs `body` in a shell, after starting a fresh X server ($xvfb, its display in the file
  // `display`) and the program in a window on it in the background ($pid), after the shell
  // commands `before`, and waiting for its window ($window). Returns what the shell printed.
  std::string onXServer(const std::string& options, const std::string& body,
                        const std::string& before = "") const {
    std::ofstream script(folder_ / "run.sh");
    // Several X servers starting at once on a loaded machine can race for one display number,
    // and the loser goes away after naming it: a server that does not answer is started again.
    script << "cd '" << folder_.string() << "'\n"
           << "trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT INT TERM\n"
           << "for attempt in 1 2 3 4; do\n"
           << "  rm -f display\n"
           << "  Xvfb -displayfd 5 -screen 0 1600x1200x24 -nolisten tcp 5>display 2>xvfb.log &\n"
           << "  xvfb=$!\n"
           << "  i=0; until grep -q . display 2>/dev/null || ! kill -0 $xvfb 2>/dev/null; do\n"
           << "    i=$((i + 1)); [ $i -le 400 ] || break; sleep 0.05\n"
           << "  done\n"
           << "  DISPLAY=:$(cat display 2>/dev/null); export DISPLAY\n"
           << "  i=0; until xdotool getdisplaygeometry >/dev/null 2>&1; do\n"
           << "    i=$((i + 1)); [ $i -le 150 ] && kill -0 $xvfb 2>/dev/null || break; sleep 0.1\n"
           << "  done\n"
           << "  xdotool getdisplaygeometry >/dev/null 2>&1 && break\n"
           << "  kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; sleep 0.2\n"
           << "done\n"
           << "xdotool getdisplaygeometry >/dev/null 2>&1 || { echo no X server; exit 1; }\n"
           // A background job of a shell without job control starts with SIGINT ignored, and
           // the program keeps it ignored: this one starts with it at its default, as from a
           // terminal, so that SIGINT can end it.
           << "(" << before
           << " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 SDL_VIDEODRIVER=x11 "
           << "exec env --default-signal=INT '" << PELLAMORVINT_PROGRAM << "' --display=window "
           << options << ") </dev/null >program.log 2>&1 &\n"
           << "pid=$!\n"
           << "window=$(timeout 20 xdotool search --sync --name '^Pellamorvint' | head -n 1)\n"
           << "[ -n \"$window\" ] || { echo no window; kill -KILL $pid; exit 1; }\n"
           << body << "\n";
    script.close();
    const std::string command = "timeout 120 sh '" + (folder_ / "run.sh").string() + "' 2>&1";
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      output.append(buffer, got);
    pclose(pipe);
    return output;
  }

  std::filesystem::path folder_;
};

TEST_F(WindowFaults, EndingsFromOutsideEndTheRunInOrderAndKeepTheWholeTrace) {
  struct Case {
    std::string name;
    std::string ending;  // shell commands; the program runs as $pid, its window is $window
    int status;
    std::string said;  // what the program says on standard error; {display} for its display
  };
  const Case cases[] = {
      {"SIGTERM", "kill -TERM $pid", 0, ""},
      {"SIGHUP", "kill -HUP $pid", 0, ""},
      {"SIGINT", "kill -INT $pid", 0, ""},
      // As a window manager's kill does: no WM_DELETE_WINDOW asked, the window just destroyed.
      {"window destroyed", "xdotool windowclose $window", 0, ""},
      {"X server gone", "kill $xvfb", 1,
       "pellamorvint: lost the display {display}: its X server closed the connection, so the run "
       "ended there\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // After some passes, also on a loaded machine.
    const std::string output =
        onXServer("--trace=lines.vcd", "sleep 1.5; " + c.ending + "; wait $pid; echo status $?");
    EXPECT_EQ(output, "status " + std::to_string(c.status) + "\n");
    std::string said = c.said;
    if (const std::size_t at = said.find("{display}"); at != std::string::npos) {
      std::string display = readFile(folder_ / "display");
      display.erase(display.find_last_not_of("\n") + 1);
      said.replace(at, 9, ":" + display);
    }
    EXPECT_EQ(readFile(folder_ / "program.log"), said);
    testing::expectWholeOneWordPasses(readFile(folder_ / "lines.vcd"));
  }
}

// A message of the run (here the trace's, past the file-size limit) goes with the window's
// title; it is said again on standard error once the window is gone, and the run ends with
// status 1.
TEST_F(WindowFaults, AMessageInTheTitleIsRepeatedOnStandardErrorAtTheEnd) {
  const std::string output = onXServer(
      "--trace=lines.vcd", "sleep 1.5; kill -TERM $pid; wait $pid; echo status $?", "ulimit -f 4;");
  EXPECT_EQ(output, "status 1\n");
  EXPECT_EQ(readFile(folder_ / "program.log"),
            "pellamorvint: Cannot write the trace file lines.vcd: File too large (it reached the "
            "file-size limit, ulimit -f); nothing more is written to it.\n");
}

TEST_F(WindowFaults, AFloodOfKeysKeepsFifteenEachTimeAndMemoryStaysFlat) {
  // Three floods of 1000 presses of W, typed while the program is stopped so that they all
  // wait together; 15 kept each time add 45 words: the chain ends at word 45 mod 16 = 13. On a
  // loaded machine the X server may hand a flood over in two parts, and a key that comes after
  // the program has taken one finds a free place, as on the PC: up to one more per flood.
  const std::string body =
      "xdotool windowfocus --sync $window\n"
      "keys=$(printf 'w%.0s' $(seq 1000))\n"
      "for flood in 1 2 3; do\n"
      "  kill -STOP $pid; xdotool type --delay 0 --window $window \"$keys\"; sleep 2; kill -CONT "
      "$pid\n"
      "  sleep 2.5; grep VmHWM /proc/$pid/status\n"
      "done\n"
      "xdotool key --window $window Escape; wait $pid; echo status $?";
  const std::string output = onXServer("--screenshot=end.png", body);
  std::istringstream lines(output);
  std::vector<long> peaks;
  std::string line;
  for (; std::getline(lines, line) && line.rfind("VmHWM:", 0) == 0;)
    peaks.push_back(std::stol(line.substr(6)));
  EXPECT_EQ(line, "status 0") << output << readFile(folder_ / "program.log");
  ASSERT_EQ(peaks.size(), 3u) << output;
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer holds freed memory back for a while: it grows
  EXPECT_LE(peaks[2], peaks[0] + peaks[0] / 100) << peaks[0] << " KiB after the first flood";
#endif
  RecordProperty("peakKibAfterFirstFlood", static_cast<int>(peaks[0]));
  RecordProperty("peakKibAfterLastFlood", static_cast<int>(peaks[2]));

  const std::unique_ptr<Frame> screenshot = testing::readScreenshot((folder_ / "end.png").string());
  ASSERT_TRUE(screenshot) << "no screenshot";
  const Frame& frame = *screenshot;
  std::string highestWord;
  for (int column = 29; column <= 32; ++column)
    highestWord += testing::readCell(frame, 6, column).character;
  EXPECT_TRUE(highestWord == "  13" || highestWord == "  14" || highestWord == "  15")
      << highestWord;
}

}  // namespace
}  // namespace pellamorvint
