#pragma once
// A socket where an X server of this machine would listen, that takes connections and answers
// nothing: enough for a check that looks for a server on its socket, and a trap for anything
// that would talk X to it. It listens on Linux's abstract name, so that no file is left behind.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

namespace pellamorvint::testing {

class FakeXServerSocket {
 public:
  FakeXServerSocket() {
    for (int number = 4100 + getpid() % 500; number < 6000; ++number) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) continue;
      if (listenAs(number)) return;
    }
  }
  ~FakeXServerSocket() {
    if (fd_ >= 0) close(fd_);
  }
  FakeXServerSocket(const FakeXServerSocket&) = delete;
  FakeXServerSocket& operator=(const FakeXServerSocket&) = delete;

  bool listening() const { return fd_ >= 0; }
  // As DISPLAY names it: ":4123".
  std::string display() const {
    std::string name(":");
    return name.append(std::to_string(number_));
  }

 private:
  bool listenAs(int number) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // abstract: a zero byte first
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0) {
      close(fd);
      return false;
    }
    fd_ = fd;
    number_ = number;
    return true;
  }

  int fd_ = -1;
  int number_ = -1;
};

}  // namespace pellamorvint::testing
