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

#include "test_files.h"

namespace pellamorvint {
namespace {

using testing::readFile;

using namespace std::chrono_literals;


int runCommand(const std::string& command, std::string* output = nullptr) {
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    if (output) output->append(buffer, got);
  }
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The program in a 100 x 30 tmux pane, its terminal modes noted before and after.
class TmuxRun {
 public:
  explicit TmuxRun(const std::string& options) {
    socket_ = "pellamorvint-faults-" + std::to_string(getpid()) + "-" + std::to_string(++runs_);
    directory_ = std::filesystem::temp_directory_path() / socket_;
    std::filesystem::create_directories(directory_);
    std::ofstream script(directory_ / "run.sh");
    script << "cd '" << directory_.string() << "'\n"
           << "stty -g > before\n"
           << "sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' env -u COLORTERM LANG=C.UTF-8 '"
           << PELLAMORVINT_PROGRAM << "' --display=terminal " << options << "\n"
           << "echo $? > status.tmp; stty -g > after; mv status.tmp status\n"
           << "exec sleep 1000\n";
    script.close();
    started_ = tmux(
                   "start-server \\; set-option -g default-terminal tmux-256color \\; new-session "
                   "-d -x 100 -y 30 -s run 'sh " +
                   (directory_ / "run.sh").string() + "'") == 0;
  }
  ~TmuxRun() {
    std::string socketPath;
    tmux("display-message -p '#{socket_path}'", &socketPath);
    while (!socketPath.empty() && socketPath.back() == '\n') socketPath.pop_back();
    tmux("kill-server");
    if (socketPath.find(socket_) != std::string::npos) std::filesystem::remove(socketPath);
    std::filesystem::remove_all(directory_);
  }

  int tmux(const std::string& arguments, std::string* output = nullptr) const {
    return runCommand("env LANG=C.UTF-8 tmux -u -L " + socket_ + " -f /dev/null " + arguments,
                      output);
  }
  std::string text() const {
    std::string shown;
    tmux("capture-pane -p -t run", &shown);
    return shown;
  }
  bool started() const { return started_; }
  bool showsTheScreen() const { return text().find("Pellamorvint") != std::string::npos; }
  bool ended() const { return std::filesystem::exists(directory_ / "status"); }
  int exitStatus() const { return std::stoi(readFile(directory_ / "status")); }
  bool modesKept() const {
    return readFile(directory_ / "before") == readFile(directory_ / "after");
  }
  pid_t pid() const { return std::stoi(readFile(directory_ / "pid")); }
  const std::filesystem::path& directory() const { return directory_; }

  // The program's peak resident memory so far, in KiB.
  long peakKib() const {
    std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
  }

 private:
  static inline int runs_ = 0;
  std::string socket_;
  std::filesystem::path directory_;
  bool started_ = false;
};

// The text of row `row` (1-based) of the pane.
std::string rowText(const std::string& text, int row) {
  std::istringstream lines(text);
  std::string line;
  for (int i = 0; i < row && std::getline(lines, line); ++i) {
  }
  return line;
}

// The number shown after the label of the highest word (row 6), or -1.
int highestWordShown(const TmuxRun& run) {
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
  TmuxRun run("");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(waitFor([&] { return run.showsTheScreen(); })) << run.text();
  // 1000 presses of W at once: the program is stopped while tmux types them, so that they all
  // wait in the terminal together. Each W adds a word; 15 of them kept take the chain from
  // word w to word w + 15 (mod 16): one word less each flood, whatever the buffer did before.
  const std::string flood(1000, 'w');
  long peakAfterFirst = 0;
  constexpr int floods = 10;
  for (int i = 1; i <= floods; ++i) {
    SCOPED_TRACE("flood " + std::to_string(i));
    ASSERT_EQ(kill(run.pid(), SIGSTOP), 0);
    run.tmux("send-keys -t run -l " + flood);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(kill(run.pid(), SIGCONT), 0);
    const int expected = (16 - i % 16) % 16;
    ASSERT_TRUE(waitFor([&] { return highestWordShown(run) == expected; })) << run.text();
    std::this_thread::sleep_for(200ms);  // some 20 passes more: no key was left over
    ASSERT_EQ(highestWordShown(run), expected) << run.text();
    if (i == 1) peakAfterFirst = run.peakKib();
  }
  const long peakAfterLast = run.peakKib();
  RecordProperty("peakKibAfterFirstFlood", static_cast<int>(peakAfterFirst));
  RecordProperty("peakKibAfterLastFlood", static_cast<int>(peakAfterLast));
  EXPECT_GT(peakAfterFirst, 0);
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer holds freed memory back for a while: it grows
  EXPECT_LE(peakAfterLast, peakAfterFirst + peakAfterFirst / 100)
      << peakAfterFirst << " KiB after the first flood";
#endif

  run.tmux("send-keys -t run Escape");
  ASSERT_TRUE(waitFor([&] { return run.ended(); })) << run.text();
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_TRUE(run.modesKept());
}

TEST(TerminalFaults, ARunStoppedBySigtermKeepsItsWholeTraceAndTheTerminal) {
  TmuxRun run("--trace=lines.vcd");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(waitFor([&] { return run.showsTheScreen(); })) << run.text();
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
  ASSERT_TRUE(waitFor([&] { return run.ended(); })) << run.text();
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_TRUE(run.modesKept());

  // The instant at time 0, then 45 accesses for each pass over one word, every one in the file.
  const std::string vcd = readFile(run.directory() / "lines.vcd");
  ASSERT_FALSE(vcd.empty());
  EXPECT_EQ(vcd.back(), '\n');
  long instants = 0;
  long long previous = -1;
  std::istringstream lines(vcd);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '#') continue;
    const long long instant = std::stoll(line.substr(1));
    EXPECT_GT(instant, previous);
    previous = instant;
    ++instants;
  }
  EXPECT_GT(instants, 1 + 10 * 45);
  EXPECT_EQ((instants - 1) % 45, 0) << instants;
}

}  // namespace
}  // namespace pellamorvint
