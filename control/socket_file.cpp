#include "control/socket_file.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pellamorvint {

namespace {

std::string systemError() {
  return std::strerror(errno);
}

bool addressOf(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A socket file at the path: whether a run listens on it (connect goes through) or it is one
// that a run left behind when it died (connect is refused).
enum class Found { nothing, stale, listening, notASocket, unreachable };

Found whatIsAt(const sockaddr_un& address, std::string& why) {
  struct stat facts {};
  if (lstat(address.sun_path, &facts) != 0) {
    if (errno == ENOENT) return Found::nothing;
    why = systemError();
    return Found::unreachable;
  }
  if (!S_ISSOCK(facts.st_mode)) return Found::notASocket;
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) {
    why = systemError();
    return Found::unreachable;
  }
  const int connected = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int connectError = errno;
  ::close(probe);
  if (connected == 0) return Found::listening;
  if (connectError == ECONNREFUSED) return Found::stale;
  why = std::strerror(connectError);
  return Found::unreachable;
}

// Made with mode 0600 from the start: bind creates the file under the umask, and the umask is
// 0177 for that one call (the program has one thread while it starts).
bool bindPrivately(int listener, const sockaddr_un& address) {
  const mode_t earlier = umask(0177);
  const int bound = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bindError = errno;
  umask(earlier);
  errno = bindError;
  return bound == 0;
}

}  // namespace

SocketFile listenOnSocketFile(const std::string& path, const char* option, const char* what,
                              std::string& error) {
  sockaddr_un address;
  if (!addressOf(path, address)) {
    error = std::string(option) + " needs a path of 1 to " + std::to_string(longestSocketPath) +
            " bytes, not \"" + path + "\"";
    return {};
  }
  std::string why;
  switch (whatIsAt(address, why)) {
    case Found::nothing:
      break;
    case Found::stale:
      // Left by a run that is gone: nobody listens, so it is replaced.
      unlink(address.sun_path);
      break;
    case Found::listening:
      error = "another run listens on " + path + ": give another path, or stop that run";
      return {};
    case Found::notASocket:
      error = path + " exists and is no socket: it is left as it is; give a path for the socket";
      return {};
    case Found::unreachable:
      error = std::string("cannot use the ") + what + " " + path + ": " + why;
      return {};
  }
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    error = std::string("cannot make the ") + what + ": " + systemError();
    return {};
  }
  struct stat made {};
  if (!bindPrivately(listener, address) || ::listen(listener, 16) != 0 ||
      lstat(address.sun_path, &made) != 0) {
    error = "cannot listen on " + path + ": " + systemError();
    ::close(listener);
    return {};
  }
  return SocketFile{listener, made.st_dev, made.st_ino};
}

void closeSocketFile(SocketFile& socket, const std::string& path) {
  if (socket.listener >= 0) ::close(socket.listener);
  socket.listener = -1;
  struct stat facts {};
  if (lstat(path.c_str(), &facts) == 0 && facts.st_dev == socket.device &&
      facts.st_ino == socket.inode)
    unlink(path.c_str());
}

}  // namespace pellamorvint
