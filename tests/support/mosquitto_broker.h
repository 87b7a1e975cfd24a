#pragma once
// A real MQTT broker for the tests: Debian's mosquitto started as a child with a configuration
// of the test's own (a listener on 127.0.0.1 and a free port, no persistence), never the
// system's service, and killed by its pid; and the broker's own command-line clients,
// mosquitto_pub and mosquitto_sub, as other programs on the plant network would talk to it.
// For the program tests and the benchmarks.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace pellamorvint::testing {

using namespace std::chrono_literals;

inline constexpr const char* mosquittoProgram = "/usr/sbin/mosquitto";

// In a child just forked: standard output on `output`, standard input and error on /dev/null,
// and then the program argv[0], looked for on PATH.
[[noreturn]] inline void execWithOutputOn(int output, const std::vector<char*>& argv) {
  dup2(output, STDOUT_FILENO);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  dup2(null, STDERR_FILENO);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Runs a program with these words as its arguments (no shell), standard input /dev/null; its
// exit status (-1 when it did not exit) and standard output.
struct CommandRun {
  int status = -1;
  std::string output;
};
inline CommandRun runCommand(const std::vector<std::string>& words) {
  const std::vector<char*> argv = pointersTo(words);
  int out[2];
  CommandRun run;
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  const pid_t child = fork();
  if (child == 0) execWithOutputOn(out[1], argv);
  close(out[1]);
  char buffer[4096];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<std::size_t>(got));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A port on 127.0.0.1 that nothing listens on just now.
inline int freeLoopbackPort() {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(probe);
  return port;
}

inline bool acceptsConnections(int port) {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected =
      connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  return connected;
}

class MosquittoBroker {
 public:
  // `listenerSettings`: the lines after the listener's, e.g. its TLS files or a password file.
  explicit MosquittoBroker(std::string listenerSettings = "allow_anonymous true\n")
      : settings_(std::move(listenerSettings)) {
    std::string pattern = "/tmp/pellamorvint-mqtt-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }
  ~MosquittoBroker() {
    stop();
    std::filesystem::remove_all(folder_);
  }
  MosquittoBroker(const MosquittoBroker&) = delete;
  MosquittoBroker& operator=(const MosquittoBroker&) = delete;

  // Starts the broker, again on the same port after stop(); false, and problem() saying why,
  // when it does not listen.
  bool start() {
    if (!std::filesystem::exists(mosquittoProgram)) {
      problem_ = std::string(mosquittoProgram) + " is missing: make test-deps installs it";
      return false;
    }
    problem_ = "the broker did not listen within 5 s: " + file("broker.log") + " says why";
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (port_ == 0) port_ = freeLoopbackPort();
      writeConfiguration();
      child_ = fork();
      if (child_ == 0) {
        // A test or benchmark that dies takes its broker with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const std::string log = file("broker.log");
        std::freopen("/dev/null", "r", stdin);
        std::freopen(log.c_str(), "a", stdout);
        std::freopen(log.c_str(), "a", stderr);
        execl(mosquittoProgram, mosquittoProgram, "-c", file("broker.conf").c_str(), nullptr);
        _exit(127);
      }
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      while (std::chrono::steady_clock::now() < deadline) {
        if (acceptsConnections(port_)) return true;
        if (waitpid(child_, nullptr, WNOHANG) == child_) break;  // the port was taken meanwhile
        std::this_thread::sleep_for(10ms);
      }
      stop();
      if (restarted_) return false;
      port_ = 0;
    }
    return false;
  }
  // The broker killed, as a crash or a pulled plug would leave it: no goodbye to any client.
  void stop() {
    if (child_ <= 0) return;
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
    child_ = -1;
    restarted_ = true;
  }

  // For settings that name files in the broker's folder, made after it.
  void setListenerSettings(std::string settings) { settings_ = std::move(settings); }
  // The broker stopped where it is, as an overloaded or swapped-out one would be: connections
  // stay open and nothing is read from them; and going on again.
  void pause() const { kill(child_, SIGSTOP); }
  void resume() const { kill(child_, SIGCONT); }
  int port() const { return port_; }
  std::string url(const std::string& prefix, const char* scheme = "mqtt") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + "/" + prefix;
  }
  std::string file(const std::string& name) const { return folder_ + "/" + name; }
  // What every client gives besides its own options: the broker's address, and the user, the
  // password or the CA file of a broker that asks for them.
  std::vector<std::string> clientOptions{};
  std::vector<std::string> client(const char* program) const {
    std::vector<std::string> words{program, "-h", "127.0.0.1", "-p", std::to_string(port_)};
    words.insert(words.end(), clientOptions.begin(), clientOptions.end());
    return words;
  }

  const std::string& problem() const { return problem_; }

  // mosquitto_pub at QoS 1; an empty payload is sent as such. False when it failed.
  bool publish(const std::string& topic, const std::string& payload, bool retain = false) const {
    std::vector<std::string> words = client("mosquitto_pub");
    words.insert(words.end(), {"-q", "1", "-t", topic});
    if (payload.empty()) {
      words.push_back("-n");
    } else {
      const std::string path = file("payload");
      std::ofstream(path, std::ios::binary) << payload;
      words.insert(words.end(), {"-f", path});
    }
    if (retain) words.push_back("-r");
    return runCommand(words).status == 0;
  }
  // The retained message of a topic, or nothing when none comes within a second (or a message
  // published meanwhile comes first).
  std::optional<std::string> retained(const std::string& topic) const {
    std::vector<std::string> words = client("mosquitto_sub");
    words.insert(words.end(), {"-t", topic, "-C", "1", "-W", "1", "--retained-only", "-N"});
    const CommandRun run = runCommand(words);
    if (run.status != 0 || run.output.empty()) return std::nullopt;
    return run.output;
  }
  // Polls the retained message until it is `wanted`; how long that took, or nothing.
  std::optional<std::chrono::milliseconds> waitForRetained(
      const std::string& topic, const std::string& wanted,
      std::chrono::milliseconds longest = 10s) const {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < longest) {
      if (retained(topic) == wanted) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

 private:
  void writeConfiguration() const {
    std::ofstream conf(file("broker.conf"));
    conf << "persistence false\n";
    // As root, mosquitto would drop to its own user, who cannot read the test's files.
    if (geteuid() == 0) conf << "user root\n";
    conf << "listener " << port_ << " 127.0.0.1\n" << settings_;
  }

  std::string settings_;
  std::string problem_;
  std::string folder_;
  int port_ = 0;
  pid_t child_ = -1;
  bool restarted_ = false;
};

// mosquitto_sub in the background, each message a line "TOPIC PAYLOAD".
class Subscriber {
 public:
  Subscriber(const MosquittoBroker& broker, const std::vector<std::string>& filters)
      : broker_(broker) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> words = broker.client("mosquitto_sub");
    words.insert(words.end(), {"-v", "-q", "1", "-t", probeTopic});
    for (const std::string& filter : filters) words.insert(words.end(), {"-t", filter});
    const std::vector<char*> argv = pointersTo(words);
    child_ = fork();
    if (child_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execWithOutputOn(out[1], argv);
    }
    close(out[1]);
    fd_ = out[0];
  }
  ~Subscriber() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  Subscriber(const Subscriber&) = delete;
  Subscriber& operator=(const Subscriber&) = delete;

  // Until the subscriptions are in place: a probe published on a topic of its own comes back.
  // The messages before it (the retained ones of the filters, and what the run publishes
  // meanwhile) are passed over. False when no probe came back within 10 s.
  bool ready() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (int probe = 0; std::chrono::steady_clock::now() < deadline; ++probe) {
      const std::string mark = std::string(probeTopic) + " probe-" + std::to_string(probe);
      broker_.publish(probeTopic, mark.substr(mark.find(' ') + 1));
      const auto probeDeadline = std::chrono::steady_clock::now() + 200ms;
      while (std::chrono::steady_clock::now() < probeDeadline) {
        const std::optional<std::string> got = line(200ms);
        if (!got) break;
        if (*got == mark) return true;
      }
    }
    return false;
  }
  // The next message, or nothing when none comes in time.
  std::optional<std::string> line(std::chrono::milliseconds longest = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + longest;
    for (;;) {
      if (const std::size_t end = input_.find('\n', taken_); end != std::string::npos) {
        std::string got = input_.substr(taken_, end - taken_);
        taken_ = end + 1;
        return got;
      }
      // What was taken goes only now and then: a run publishing on every pass sends thousands
      // of lines a second, and moving the rest up after each would fall behind them.
      input_.erase(0, taken_);
      taken_ = 0;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return {};
      char buffer[65536];
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) return {};
      input_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // The payload of the next message on `topic`, passing over others.
  std::optional<std::string> next(const std::string& topic,
                                  std::chrono::milliseconds longest = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + longest;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::optional<std::string> got =
          line(std::chrono::duration_cast<std::chrono::milliseconds>(
              deadline - std::chrono::steady_clock::now()));
      if (got && got->rfind(topic + " ", 0) == 0) return got->substr(topic.size() + 1);
    }
    return std::nullopt;
  }

 private:
  static constexpr const char* probeTopic = "pellamorvint-test/probe";
  const MosquittoBroker& broker_;
  pid_t child_ = -1;
  int fd_ = -1;
  std::string input_;
  std::size_t taken_ = 0;  // input_ up to here has been handed out
};

}  // namespace pellamorvint::testing
