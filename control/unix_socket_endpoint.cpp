/*
 * Serves several clients of one listening Unix socket from a single thread. Each pass polls the
 * listener and the clients without waiting, serves the clients that are ready or due, drops the
 * finished ones and then accepts new ones. The hub and the event lines are shared by all clients,
 * so attach must come before the first pass. The device and inode taken at the start decide, both
 * in the regular check and at removal, whether the file at the path is still this run's.
 */
#include "control/unix_socket_endpoint.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "control/socket_file.h"

namespace pellamorvint {

std::unique_ptr<UnixSocketEndpoint> UnixSocketEndpoint::listen(const std::string& path,
                                                               std::string& error) {
  const SocketFile made = listenOnSocketFile(path, "--control=unix:PATH", "control socket", error);
  if (made.listener < 0) return nullptr;
  return std::unique_ptr<UnixSocketEndpoint>(
      new UnixSocketEndpoint(made.listener, path, made.device, made.inode));
}

UnixSocketEndpoint::UnixSocketEndpoint(int listener, std::string path, dev_t device, ino_t inode)
    : listener_(listener), path_(std::move(path)), device_(device), inode_(inode) {
  // The + 1 copies the terminating zero too. The array is as large as sun_path, so a path of
  // longestSocketPath bytes just fits.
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
  // Nothing to do before attach, or once closeEverything has set the listener to -1.
  if (hub_ == nullptr || listener_ < 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastPathCheck_ >= pathCheckInterval) {
    lastPathCheck_ = now;
    checkThePath();
  }
  std::vector<pollfd>& ready = ready_;
  // Entry 0 is the listener; the clients follow from entry 1 in list order, which the loop below
  // relies on to pair them.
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
    // poll reports a hang-up or an error even for a client with no events asked for, so any bit
    // counts.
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
      // The loop header advances index here too: with the second of three clients erased at index
      // 2, the third is still matched with entry 3.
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
    // Refused clients are counted too, so the numbers in messages can skip: if the 65th is turned
    // away, the next one is 66.
    ++clientsAccepted_;
    if (clients_.size() >= maxClients) {
      const std::string refusal =
          errorLine("too many clients: at most " + std::to_string(maxClients)) + "\n";
      // One attempt that neither waits nor raises SIGPIPE if the client has already gone; the
      // result does not matter, as the descriptor is closed next.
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

// The line client goes first, while its descriptor is still open. The entry stays in the list, so
// the caller must erase it.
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

// The listener's -1 marks the work as done: when the destructor runs after finish, it returns
// before the file is looked at again.
void UnixSocketEndpoint::closeEverything() {
  for (Client& client : clients_) close(client);
  clients_.clear();
  if (listener_ < 0) return;
  ::close(listener_);
  listener_ = -1;
  // Only the socket file this run made: one that replaced it meanwhile belongs to someone else.
  if (stillOurs()) unlink(path_.c_str());
}

// lstat does not follow a symbolic link, so a link put at the path does not count as this run's
// socket. The path is read from the plain array because a signal handler calls this as well.
bool UnixSocketEndpoint::stillOurs() const noexcept {
  struct stat facts {};
  return lstat(pathForSignal_, &facts) == 0 && facts.st_dev == device_ && facts.st_ino == inode_;
}

void UnixSocketEndpoint::checkThePath() {
  const bool lost = !stillOurs();
  // Only the change from present to lost is told; a path that comes back and is lost again is told
  // again.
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
