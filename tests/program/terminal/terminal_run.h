#pragma once
// The real program in a real terminal: a tmux server of the test's own, one pane running the
// program between `stty -g` before and after, so that a test can send keys, read the pane and
// see that the terminal's modes came back. With job control, the pane's shell runs the program
// as an interactive shell does, as a job that SIGTSTP stops and `fg` continues.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/test_files.h"

namespace pellamorvint::testing {

using namespace std::chrono_literals;

struct CommandResult {
  int status = -1;
  std::string output;
};

inline CommandResult runCommand(const std::string& command) {
  CommandResult result;
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer;
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
    result.output.append(buffer.data(), got);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The program running in a tmux pane of its own, between `stty -g` before and after.
class TerminalRun {
 public:
  enum class Jobs { none, jobControl };

  TerminalRun(const std::string& environment, int columns = 100, int rows = 30,
              const std::string& options = "--display=terminal", Jobs jobs = Jobs::none) {
    static int runs = 0;
    socket_ = "pellamorvint-test-" + std::to_string(getpid()) + "-" + std::to_string(++runs);
    directory_ = std::filesystem::temp_directory_path() / socket_;
    std::filesystem::create_directories(directory_);
    std::ofstream script(directory_ / "run.sh");
    script << "cd '" << directory_.string() << "'\n"
           << "stty -g > before\n"
           << "ulimit -c 0\n"  // the fatal signals that tests send leave no core files
           << (jobs == Jobs::jobControl ? "set -m\n" : "")
           << "sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' env " << environment << " '"
           << PELLAMORVINT_PROGRAM << "' " << options << "\n"
           << "s=$?\n";
    if (jobs == Jobs::jobControl) {
      // Stopped (128 + SIGTSTP): the terminal's modes as the shell has them back, then `fg`
      // when the test says so.
      script << "while [ $s -eq " << 128 + SIGTSTP << " ]; do\n"
             << "  stty -g > stopped.tmp; mv stopped.tmp stopped\n"
             << "  while [ ! -e resume ]; do sleep 0.05; done; rm -f resume stopped\n"
             << "  fg >/dev/null; s=$?\n"
             << "done\n";
    }
    script << "echo $s > status.tmp; stty -g > after; mv status.tmp status\n"
           << "exec sleep 1000\n";
    script.close();
    started_ =
        tmux(
            "start-server \\; set-option -g default-terminal tmux-256color \\; new-session -d -x " +
            std::to_string(columns) + " -y " + std::to_string(rows) + " -s run 'sh " +
            (directory_ / "run.sh").string() + "'")
            .status == 0;
  }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;
  ~TerminalRun() {
    std::string socketPath = tmux("display-message -p '#{socket_path}'").output;
    while (!socketPath.empty() && socketPath.back() == '\n') socketPath.pop_back();
    tmux("kill-server");
    if (socketPath.find(socket_) != std::string::npos)
      std::filesystem::remove(socketPath);  // tmux leaves it
    std::filesystem::remove_all(directory_);
  }

  bool started() const { return started_; }
  CommandResult tmux(const std::string& arguments) const {
    return runCommand("env LANG=C.UTF-8 tmux -u -L " + socket_ + " -f /dev/null " + arguments);
  }
  void keys(const std::string& keyNames) const { tmux("send-keys -t run " + keyNames); }
  std::string text() const { return tmux("capture-pane -p -t run").output; }
  std::string paneFlag(const std::string& name) const {
    std::string value = tmux("display-message -p -t run '#{" + name + "}'").output;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  bool ended() const { return std::filesystem::exists(directory_ / "status"); }
  int exitStatus() const { return std::stoi(readFile(directory_ / "status")); }
  std::string modesBefore() const { return readFile(directory_ / "before"); }
  std::string modesAfter() const { return readFile(directory_ / "after"); }
  // With job control: the program is stopped and the shell has the terminal, in these modes.
  bool stopped() const { return std::filesystem::exists(directory_ / "stopped"); }
  std::string modesWhileStopped() const { return readFile(directory_ / "stopped"); }
  // The shell's `fg`.
  void resume() const { std::ofstream(directory_ / "resume").close(); }
  int pid() const { return std::stoi(readFile(directory_ / "pid")); }
  const std::filesystem::path& directory() const { return directory_; }

  // The program's peak resident memory so far, in KiB; -1 when it cannot be read.
  long peakKib() const {
    std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
  }

  // Polls, since the program and tmux run at their own pace; generous for loaded machines.
  static bool waitFor(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

 private:
  std::string socket_;
  std::filesystem::path directory_;
  bool started_ = false;
};

}  // namespace pellamorvint::testing
