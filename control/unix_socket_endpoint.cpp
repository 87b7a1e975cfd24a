#include "control/unix_socket_endpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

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
std::string folderProblem(const std::string& path) {
  const std::string folder = folderOf(path);
  struct stat facts {};
  if (stat(folder.c_str(), &facts) != 0)
    return "cannot use the folder " + folder + " for the control socket: " + systemError();
  if ((facts.st_mode & S_IWOTH) != 0 && (facts.st_mode & S_ISVTX) == 0) {
    return "the folder " + folder +
           " of the control socket can be written by others and has no sticky bit: anyone could "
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
  explicit PathLock(const std::string& socketPath) : path_(socketPath + ".lock") {}
  ~PathLock() {
    if (fd_ < 0) return;
    unlink(path_.c_str());
    ::close(fd_);
  }
  PathLock(const PathLock&) = delete;
  PathLock& operator=(const PathLock&) = delete;

  // Empty once locked; else why not.
  std::string take() {
    const auto deadline = std::chrono::steady_clock::now() + UnixSocketEndpoint::longestLockWait;
    for (;;) {
      fd_ = open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ < 0)
        return "cannot make the lock " + path_ + " of the control socket: " + systemError();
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
               std::to_string(UnixSocketEndpoint::longestLockWait.count() / 1000) +
               " s: it is making the socket there, or hangs";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  std::string path_;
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

std::unique_ptr<UnixSocketEndpoint> UnixSocketEndpoint::listen(const std::string& path,
                                                               std::string& error) {
  sockaddr_un address;
  if (!addressOf(path, address)) {
    error = "--control=unix:PATH needs a path of 1 to " +
            std::to_string(sizeof address.sun_path - 1) + " bytes, not \"" + path + "\"";
    return nullptr;
  }
  if (error = folderProblem(path); !error.empty()) return nullptr;
  PathLock lock(path);
  if (error = lock.take(); !error.empty()) return nullptr;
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
      return nullptr;
    case Found::notASocket:
      error = path + " exists and is no socket: it is left as it is; give a path for the socket";
      return nullptr;
    case Found::unreachable:
      error = "cannot use the control socket " + path + ": " + look.why;
      return nullptr;
  }
  const int listener = newSocket();
  if (listener < 0) {
    error = "cannot make the control socket: " + systemError();
    return nullptr;
  }
  struct stat made {};
  if (!bindPrivately(listener, address) || ::listen(listener, 16) != 0 ||
      lstat(address.sun_path, &made) != 0) {
    error = "cannot listen on " + path + ": " + systemError();
    ::close(listener);
    return nullptr;
  }
  return std::unique_ptr<UnixSocketEndpoint>(
      new UnixSocketEndpoint(listener, path, made.st_dev, made.st_ino));
}

UnixSocketEndpoint::UnixSocketEndpoint(int listener, std::string path, dev_t device, ino_t inode)
    : listener_(listener), path_(std::move(path)), device_(device), inode_(inode) {
  std::memcpy(pathForSignal_, path_.c_str(), path_.size() + 1);
}

UnixSocketEndpoint::~UnixSocketEndpoint() {
  closeEverything();
}

void UnixSocketEndpoint::attach(ControlHub& hub, MessageSink showMessage) {
  hub_ = &hub;
  showMessage_ = std::move(showMessage);
  lastPathCheck_ = std::chrono::steady_clock::now();
}

// One poll(2) for the listener and every client, so that a pass with nothing new costs one call.
void UnixSocketEndpoint::takeArrived() {
  if (hub_ == nullptr || listener_ < 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastPathCheck_ >= pathCheckInterval) {
    lastPathCheck_ = now;
    checkThePath();
  }
  std::vector<pollfd>& ready = ready_;
  ready.assign(1, pollfd{listener_, POLLIN, 0});
  for (const Client& client : clients_) {
    const short events = static_cast<short>((client.line->reading() ? POLLIN : 0) |
                                            (client.line->due(now) ? POLLOUT : 0));
    ready.push_back(pollfd{client.fd, events, 0});
  }
  if (poll(ready.data(), ready.size(), 0) < 0) return;  // interrupted: the next pass looks again
  std::size_t index = 1;
  for (auto client = clients_.begin(); client != clients_.end(); ++index) {
    bool closeIt = false;
    if (ready[index].revents != 0 || client->line->due(now)) {
      if (client->line->serve(now) == LineClient::Trouble::notReading) {
        if (showMessage_) {
          showMessage_("control client " + std::to_string(client->number) + " on " + path_ +
                       " does not read its replies: closed with more than 1 MiB of them waiting");
        }
        closeIt = true;
      }
    }
    // A client whose input ended goes once everything it asked is answered and written.
    if (closeIt || client->line->done()) {
      close(*client);
      client = clients_.erase(client);
    } else {
      ++client;
    }
  }
  // Taken last, so that the clients polled above are the ones served.
  if (ready[0].revents != 0) acceptWaiting();
}

void UnixSocketEndpoint::acceptWaiting() {
  for (;;) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // none waiting (EAGAIN), or a client gone before it was taken
    }
    ++clientsAccepted_;
    if (clients_.size() >= maxClients) {
      const std::string refusal =
          errorLine("too many clients: at most " + std::to_string(maxClients)) + "\n";
      [[maybe_unused]] const ssize_t sent =
          send(fd, refusal.data(), refusal.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      ::close(fd);
      continue;
    }
    clients_.push_back(Client{fd, clientsAccepted_,
                              std::make_unique<LineClient>(fd, fd, *hub_, events_,
                                                           LineClient::AtEndOfInput::clientEnds)});
  }
}

void UnixSocketEndpoint::close(Client& client) {
  client.line.reset();
  ::close(client.fd);
}

void UnixSocketEndpoint::finish(std::chrono::milliseconds longest) {
  std::vector<LineClient*> lines;
  for (Client& client : clients_) lines.push_back(client.line.get());
  LineClient::writeOut(lines, longest);
  closeEverything();
}

void UnixSocketEndpoint::closeEverything() {
  for (Client& client : clients_) close(client);
  clients_.clear();
  if (listener_ < 0) return;
  ::close(listener_);
  listener_ = -1;
  // Only the socket file this run made: one that replaced it meanwhile belongs to someone else.
  if (stillOurs()) unlink(path_.c_str());
}

bool UnixSocketEndpoint::stillOurs() const noexcept {
  struct stat facts {};
  return lstat(pathForSignal_, &facts) == 0 && facts.st_dev == device_ && facts.st_ino == inode_;
}

void UnixSocketEndpoint::checkThePath() {
  const bool lost = !stillOurs();
  if (lost && !pathLost_ && showMessage_) {
    showMessage_("the control socket " + path_ +
                 " was removed or replaced by another: clients that connect there no longer "
                 "reach this run");
  }
  pathLost_ = lost;
}

void UnixSocketEndpoint::removeFromSignalHandler() noexcept {
  if (stillOurs()) unlink(pathForSignal_);
}

}  // namespace pellamorvint
