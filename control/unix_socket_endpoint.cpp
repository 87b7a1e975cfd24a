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
  std::memcpy(pathForSignal_, path_.c_str(), path_.size() + 1);
}

UnixSocketEndpoint::~UnixSocketEndpoint() {
  closeEverything();
}

void UnixSocketEndpoint::attach(ControlHub& hub, MessageSink showMessage) {
  hub_ = &hub;
  showMessage_ = std::move(showMessage);
}

// One poll(2) for the listener and every client, so that a pass with nothing new costs one call.
void UnixSocketEndpoint::takeArrived() {
  if (hub_ == nullptr || listener_ < 0) return;
  std::vector<pollfd>& ready = ready_;
  ready.assign(1, pollfd{listener_, POLLIN, 0});
  const auto now = std::chrono::steady_clock::now();
  for (const Client& client : clients_) {
    const bool waiting = client.channel.due(now);
    ready.push_back(pollfd{client.fd, static_cast<short>(POLLIN | (waiting ? POLLOUT : 0)), 0});
  }
  if (poll(ready.data(), ready.size(), 0) < 0) return;  // interrupted: the next pass looks again
  std::size_t index = 1;
  for (auto client = clients_.begin(); client != clients_.end(); ++index) {
    bool closeIt = false;
    if (ready[index].revents != 0 || client->overflowed) serve(*client, closeIt);
    if (closeIt) {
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
          ControlHub::errorLine("too many clients: at most " + std::to_string(maxClients)) + "\n";
      [[maybe_unused]] const ssize_t sent =
          send(fd, refusal.data(), refusal.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      ::close(fd);
      continue;
    }
    Client& client = clients_.emplace_back(Client{fd, clientsAccepted_, LineChannel(fd, fd)});
    client.source = hub_->addSource(
        [&client](const std::string& line) {
          if (!client.overflowed && !client.channel.send(line)) client.overflowed = true;
        },
        [&client](const std::string& event) {
          if (!client.overflowed && !client.channel.queue(event)) client.overflowed = true;
        });
  }
}

void UnixSocketEndpoint::serve(Client& client, bool& closeIt) {
  if (client.overflowed) {
    if (showMessage_) {
      showMessage_("control client " + std::to_string(client.number) + " on " + path_ +
                   " does not read its replies: closed with more than 1 MiB of them waiting");
    }
    closeIt = true;
    return;
  }
  if (client.channel.due(std::chrono::steady_clock::now()) &&
      client.channel.writeWaiting() == LineChannel::Output::failed) {
    closeIt = true;
    return;
  }
  const LineChannel::Input input = client.channel.readWaiting(
      [this, &client](std::string line) { hub_->submit(client.source, std::move(line)); });
  if (input == LineChannel::Input::lineTooLong) {
    client.channel.send(ControlHub::errorLine(lineTooLongError));
    closeIt = true;
  }
  if (input == LineChannel::Input::ended || input == LineChannel::Input::failed) closeIt = true;
}

void UnixSocketEndpoint::close(Client& client) {
  if (hub_ != nullptr) hub_->removeSource(client.source);
  ::close(client.fd);
}

void UnixSocketEndpoint::finish(std::chrono::milliseconds longest) {
  const auto deadline = std::chrono::steady_clock::now() + longest;
  for (;;) {
    std::vector<pollfd> waiting;
    for (Client& client : clients_) {
      if (!client.overflowed && client.channel.writeWaiting() == LineChannel::Output::waiting)
        waiting.push_back(pollfd{client.fd, POLLOUT, 0});
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (waiting.empty() || left.count() <= 0) break;
    poll(waiting.data(), waiting.size(), static_cast<int>(left.count()));
  }
  closeEverything();
}

void UnixSocketEndpoint::closeEverything() {
  for (Client& client : clients_) close(client);
  clients_.clear();
  if (listener_ < 0) return;
  // Only the socket file this run made: one that replaced it meanwhile belongs to someone else.
  SocketFile made{listener_, device_, inode_};
  closeSocketFile(made, path_);
  listener_ = -1;
}

void UnixSocketEndpoint::removeFromSignalHandler() noexcept {
  unlink(pathForSignal_);
}

}  // namespace pellamorvint
