#include "control/socket_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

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

int newSocket() {
  return socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whoever can write the folder can remove the socket and bind another in its place, unless the
// sticky bit keeps each file to its owner; empty when the folder is safe.
std::string folderProblem(const std::string& path, const std::string& what) {
  const std::string folder = folderOf(path);
  struct stat facts {};
  if (stat(folder.c_str(), &facts) != 0)
    return "cannot use the folder " + folder + " for the " + what + ": " + systemError();
  if ((facts.st_mode & S_IWOTH) != 0 && (facts.st_mode & S_ISVTX) == 0) {
    return "the folder " + folder + " of the " + what +
           " can be written by others and has no sticky bit: anyone could "
           "put a socket of their own in its place; give a path in a folder of your own, or "
           "chmod o-w or +t " +
           folder;
  }
  return {};
}

bool sameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// flock(2) on PATH.lock around the look at the path and the bind: a second run started at the
// same moment waits, and then finds the first one listening. The file is removed while it is
// still locked; a run that waited on the removed file sees that it is no longer the one at its
// path, and takes the lock again on the new one.
class PathLock {
 public:
  PathLock(const std::string& socketPath, std::string what)
      : path_(socketPath + ".lock"), what_(std::move(what)) {}
  ~PathLock() {
    if (fd_ < 0) return;
    unlink(path_.c_str());
    ::close(fd_);
  }
  PathLock(const PathLock&) = delete;
  PathLock& operator=(const PathLock&) = delete;

  // Empty once locked; else why not.
  std::string take() {
    const auto deadline = std::chrono::steady_clock::now() + longestSocketLockWait;
    for (;;) {
      fd_ = open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ < 0)
        return "cannot make the lock " + path_ + " of the " + what_ + ": " + systemError();
      if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        struct stat locked {
        }, atPath{};
        if (fstat(fd_, &locked) == 0 && lstat(path_.c_str(), &atPath) == 0 &&
            sameFile(locked, atPath))
          return {};
      } else if (errno != EWOULDBLOCK && errno != EINTR) {
        const std::string why = systemError();
        ::close(fd_);
        fd_ = -1;
        return "cannot lock " + path_ + ": " + why;
      }
      ::close(fd_);
      fd_ = -1;
      if (std::chrono::steady_clock::now() > deadline) {
        return "another program has held " + path_ + " locked for more than " +
               std::to_string(longestSocketLockWait.count() / 1000) +
               " s: it is making the socket there, or hangs";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  std::string path_;
  std::string what_;
  int fd_ = -1;
};

// A socket file at the path: whether a run listens on it (connect goes through) or it is one
// that a run left behind when it died (connect is refused).
enum class Found { nothing, stale, listening, notASocket, unreachable };

struct Look {
  Found found = Found::nothing;
  std::string why;     // unreachable
  pid_t listener = 0;  // listening: the process that listens, where the system says
};

Look whatIsAt(const sockaddr_un& address) {
  Look look;
  struct stat facts {};
  if (lstat(address.sun_path, &facts) != 0) {
    if (errno == ENOENT) return look;
    look.why = systemError();
    look.found = Found::unreachable;
    return look;
  }
  if (!S_ISSOCK(facts.st_mode)) {
    look.found = Found::notASocket;
    return look;
  }
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) {
    look.why = systemError();
    look.found = Found::unreachable;
    return look;
  }
  const int connected = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int connectError = errno;
  if (connected == 0) {
    look.found = Found::listening;
#ifdef SO_PEERCRED
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) look.listener = peer.pid;
#endif
  } else if (connectError == ECONNREFUSED) {
    look.found = Found::stale;
  } else {
    look.found = Found::unreachable;
    look.why = std::strerror(connectError);
  }
  ::close(probe);
  return look;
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
  if (error = folderProblem(path, what); !error.empty()) return {};
  PathLock lock(path, what);
  if (error = lock.take(); !error.empty()) return {};
  const Look look = whatIsAt(address);
  switch (look.found) {
    case Found::nothing:
      break;
    case Found::stale:
      // Left by a run that is gone: nobody listens, so it is replaced.
      unlink(address.sun_path);
      break;
    case Found::listening:
      error =
          "another run" +
          (look.listener > 0 ? " (process " + std::to_string(look.listener) + ")" : std::string()) +
          " listens on " + path + ": give another path, or stop that run";
      return {};
    case Found::notASocket:
      error = path + " exists and is no socket: it is left as it is; give a path for the socket";
      return {};
    case Found::unreachable:
      error = std::string("cannot use the ") + what + " " + path + ": " + look.why;
      return {};
  }
  const int listener = newSocket();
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
