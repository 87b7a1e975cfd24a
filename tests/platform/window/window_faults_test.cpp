// The window back-end under stop signals and under a flood of keys, on a private X server
// (xvfb-run), driven by a small shell script: the program in the background, xdotool for the
// window and the keys, kill for the signals.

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
#include "support/test_files.h"

namespace pellamorvint {
namespace {

using testing::readFile;

class WindowFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xvfb-run", "xdotool"}) {
      ASSERT_EQ(std::system((std::string("command -v ") + tool + " >/dev/null").c_str()), 0)
          << tool << " is missing: make test-deps installs xvfb and xdotool";
    }
    folder_ = std::filesystem::temp_directory_path() /
              ("pellamorvint-window-faults-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Runs `body` in a shell on a fresh X server, after starting the program in a window in the
  // background ($pid) and waiting for its window ($window). Returns what the shell printed.
  std::string onXServer(const std::string& options, const std::string& body) const {
    std::ofstream script(folder_ / "run.sh");
    script << "cd '" << folder_.string() << "'\n"
           << "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 SDL_VIDEODRIVER=x11 '"
           << PELLAMORVINT_PROGRAM << "' --display=window " << options
           << " </dev/null >program.log 2>&1 &\n"
           << "pid=$!\n"
           << "window=$(timeout 20 xdotool search --sync --name '^Pellamorvint' | head -n 1)\n"
           << "[ -n \"$window\" ] || { echo no window; kill -KILL $pid; exit 1; }\n"
           << body << "\n";
    script.close();
    const std::string command =
        "timeout 120 xvfb-run -a -s '-screen 0 1600x1200x24 -nolisten tcp' sh '" +
        (folder_ / "run.sh").string() + "' 2>&1";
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

TEST_F(WindowFaults, StopSignalsEndTheRunAsEscDoesAndTheTraceIsWhole) {
  for (const char* signal : {"TERM", "HUP", "INT"}) {
    SCOPED_TRACE(signal);
    const std::string output =
        onXServer("--trace=lines.vcd",
                  std::string("sleep 1.5; kill -") + signal + " $pid; wait $pid; echo status $?");
    EXPECT_EQ(output, "status 0\n") << readFile(folder_ / "program.log");
    // The instant at time 0, then 45 accesses for each pass over one word, every one in the file;
    // the signal came after some passes, also on a loaded machine.
    const std::string vcd = readFile(folder_ / "lines.vcd");
    ASSERT_FALSE(vcd.empty());
    EXPECT_EQ(vcd.back(), '\n');
    long instants = 0;
    std::istringstream lines(vcd);
    for (std::string line; std::getline(lines, line);) instants += !line.empty() && line[0] == '#';
    EXPECT_GE(instants, 1 + 45);
    EXPECT_EQ((instants - 1) % 45, 0) << instants;
  }
}

TEST_F(WindowFaults, AFloodOfKeysKeepsFifteenEachTimeAndMemoryStaysFlat) {
  // Three floods of 1000 presses of W, typed while the program is stopped so that they all
  // wait together; 15 kept each time add 45 words: the chain ends at word 45 mod 16 = 13.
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
  EXPECT_EQ(highestWord, "  13");
}

}  // namespace
}  // namespace pellamorvint
