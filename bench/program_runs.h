#pragma once
// Whole runs of the program itself, started as a user starts it, for the benchmarks that
// measure them: the wall time from the start to the end, the processor time (user and system,
// all threads, from the kernel's account of the finished child) and the peak memory; and the
// passes of a run's value log.
//
// The peak memory is the high-water mark of the program's own address space (VmHWM in
// /proc/PID/status), read every two milliseconds while it runs. The kernel's ru_maxrss of a
// child cannot serve: it also counts the memory of the process the child was started from, up
// to its exec (posix_spawn shares the benchmark's own, some 8 MB), so that a program smaller than
// the benchmark would show the benchmark's size. A run shorter than a few milliseconds has its
// peak read seldom or never.

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace pellamorvint::bench {

using Clock = std::chrono::steady_clock;

struct RunCost {
  double wallSeconds = 0;
  double cpuSeconds = 0;  // user and system, all threads
  long wakeUps = 0;       // voluntary context switches, all threads: each sleep ends in one
  double peakMegabytes = 0;
  bool ok = false;  // ended with exit status 0
};

inline double secondsOf(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

// VmHWM of a running process in KiB; 0 when it cannot be read (the process has ended).
inline double peakKibibytesOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6));
  }
  return 0;
}

// Waits for the child, reading its peak memory meanwhile; `terminal`, when not -1, is the
// controlling side of its pseudo-terminal, whose output is read and dropped as a terminal
// emulator would take it. The child's exit is seen at once through its pidfd, so the wall time
// has no polling in it.
inline RunCost watchedUntilEnd(pid_t child, Clock::time_point started, int terminal = -1) {
  RunCost cost;
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  constexpr auto sampleInterval = std::chrono::milliseconds(2);
  double peakKibibytes = 0;
  Clock::time_point nextSample = started + sampleInterval;
  std::vector<pollfd> watched{{exited, POLLIN, 0}};
  if (terminal >= 0) watched.push_back({terminal, POLLIN, 0});
  while (exited >= 0) {
    poll(watched.data(), watched.size(), static_cast<int>(sampleInterval.count()));
    if (const Clock::time_point now = Clock::now(); now >= nextSample) {
      peakKibibytes = std::max(peakKibibytes, peakKibibytesOf(child));
      nextSample = now + sampleInterval;
    }
    if (terminal >= 0 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buffer[4096];
      if (read(terminal, buffer, sizeof buffer) <= 0) watched.pop_back();  // EIO: it let go
    }
    if (watched[0].revents & POLLIN) break;
  }
  int status = 0;
  rusage usage{};
  const pid_t reaped = wait4(child, &status, 0, &usage);
  cost.wallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (exited >= 0) close(exited);
  if (reaped != child) return cost;
  cost.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
  cost.wakeUps = usage.ru_nvcsw;
  cost.peakMegabytes = peakKibibytes * 1024.0 / 1e6;
  cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return cost;
}

// `arguments[0]` is the program's path; standard input, output and error are /dev/null.
inline RunCost runProgram(const std::vector<std::string>& arguments) {
  const Clock::time_point started = Clock::now();
  const pid_t child = testing::spawnWithoutStreams(arguments);
  if (child < 0) return {};
  return watchedUntilEnd(child, started);
}

// In a pseudo-terminal of 80 x 25, as a terminal emulator gives one.
inline RunCost runInTerminal(const std::vector<std::string>& arguments) {
  const std::vector<char*> argv = testing::pointersTo(arguments);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int controller = -1;
  const Clock::time_point started = Clock::now();
  const pid_t child = forkpty(&controller, nullptr, nullptr, &size);
  if (child < 0) return {};
  if (child == 0) {
    setenv("TERM", "xterm-256color", 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const RunCost cost = watchedUntilEnd(child, started, controller);
  close(controller);
  return cost;
}

// The time_s of each row of a value log (--log): the end of each pass that changed a shown value,
// in seconds from when the display was up. On the simulated module every pass has its row, as
// its analogue input moves on every pass.
inline std::vector<double> passEndSeconds(const std::string& logPath) {
  std::ifstream log(logPath);
  std::vector<double> ends;
  std::string row;
  std::getline(log, row);  // the header
  while (std::getline(log, row)) ends.push_back(std::stod(row.substr(0, row.find(','))));
  return ends;
}

}  // namespace pellamorvint::bench
