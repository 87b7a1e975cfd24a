#pragma once
// The program run in the background as other programs drive it, and a client of its control
// socket, line by line; for the program tests and the benchmarks that run the program.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace pellamorvint::testing {

using namespace std::chrono_literals;

// A folder of its own in /tmp, whose paths fit a Unix socket's address wherever the build is.
class SocketFolder {
 public:
  SocketFolder() {
    std::string pattern = "/tmp/pellamorvint-control-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~SocketFolder() { std::filesystem::remove_all(path_); }
  std::string file(const char* name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The program started in the background, its standard error kept in a file.
class RunningProgram {
 public:
  // `environment`: variables set for the program alone, NAME=VALUE each.
  RunningProgram(const std::vector<std::string>& arguments, const std::string& errors,
                 const std::vector<std::string>& environment = {}) {
    std::vector<std::string> words{PELLAMORVINT_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const std::vector<char*> argv = pointersTo(words);
    child_ = fork();
    if (child_ == 0) {
      for (const std::string& variable : environment) putenv(const_cast<char*>(variable.c_str()));
      std::freopen("/dev/null", "r", stdin);
      std::freopen("/dev/null", "w", stdout);
      std::freopen(errors.c_str(), "w", stderr);
      const rlimit noCore{0, 0};  // the fatal signals that tests send leave no core files
      setrlimit(RLIMIT_CORE, &noCore);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      execv(PELLAMORVINT_PROGRAM, argv.data());
      _exit(127);
    }
  }
  ~RunningProgram() {
    if (child_ > 0 && !status_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
  }
  void signal(int number) const { kill(child_, number); }
  pid_t pid() const { return child_; }
  // The exit status, or 128 + the signal that ended it; -1 when it still runs after `longest`.
  int wait(std::chrono::milliseconds longest = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + longest;
    while (!status_) {
      int status = 0;
      if (waitpid(child_, &status, WNOHANG) == child_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else if (std::chrono::steady_clock::now() > deadline) {
        return -1;
      } else {
        std::this_thread::sleep_for(5ms);
      }
    }
    return *status_;
  }

 private:
  pid_t child_ = -1;
  std::optional<int> status_;
};

// One client of the socket, line by line.
class Client {
 public:
  // Waits until the program listens on path.
  explicit Client(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return;
      ::close(fd_);
      fd_ = -1;
      std::this_thread::sleep_for(10ms);
    }
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  // Ends the connection both ways: a line() waiting on another thread returns nothing.
  void shutdown() const { ::shutdown(fd_, SHUT_RDWR); }
  void send(const std::string& line) {
    const std::string whole = line + "\n";
    for (std::size_t sent = 0; sent < whole.size();) {
      const ssize_t wrote = ::send(fd_, whole.data() + sent, whole.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) return;
      sent += static_cast<std::size_t>(wrote);
    }
  }
  // The next line, without its end; nothing when the connection ended or none came in time.
  std::optional<std::string> line(std::chrono::milliseconds longest = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + longest;
    for (;;) {
      if (const std::size_t end = input_.find('\n'); end != std::string::npos) {
        std::string line = input_.substr(0, end);
        input_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return {};
      char buffer[65536];
      const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return {};
      input_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // The reply with this id, passing over events.
  nlohmann::json reply(int id) {
    while (const std::optional<std::string> got = line()) {
      const nlohmann::json parsed = nlohmann::json::parse(*got);
      if (parsed.contains("id") && parsed["id"] == id) return parsed;
    }
    return nlohmann::json();
  }
  nlohmann::json ask(nlohmann::json request, int id) {
    request["id"] = id;
    send(request.dump());
    return reply(id);
  }

 private:
  int fd_ = -1;
  std::string input_;
};

}  // namespace pellamorvint::testing
