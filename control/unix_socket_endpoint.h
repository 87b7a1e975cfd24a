#pragma once
// --control=unix:PATH: a Unix stream socket that several clients use at once, each with its own
// requests and replies (line_client.h). POSIX only (Linux and the BSDs).
//
// - The socket file is made with mode 0600 whatever the umask (the umask is 0177 around bind,
//   so it is never wider, not even for a moment): only its owner (and root) can connect.
// - Its folder must not be writable by others unless it has the sticky bit (as /tmp has):
//   otherwise anyone could remove the socket and bind one of their own in its place, and answer
//   this run's clients with forged replies.
// - A path that exists and is no socket is refused and never removed. A socket that a dead run
//   left behind (connect is refused) is replaced; one that a live run listens on is refused,
//   naming that run's process. The look and the bind are done under a lock (flock(2) on
//   PATH.lock, removed once the socket listens), so that of two runs started at once on one
//   stale socket exactly one gets it.
// - The socket file is removed at every ending, and only while it is still the one this run
//   bound (its device and inode): the destructor, and a fatal signal through
//   removeFromSignalHandler(), which only calls lstat(2) and unlink(2) on a path copied at the
//   start. While the run goes on, a socket at the path that is gone or another is said on the
//   message line, once: clients that connect there no longer reach this run.
// - Clients are served without waiting: at most maxClients at once (more are told so and
//   closed); one whose replies pile up beyond replyQueueBound is closed with a message. A client
//   whose input ends (a half-close, a full close, a line longer than a request may be) is closed
//   once its requests are answered.
// No TCP: whoever can reach a port could switch a plant's outputs. Remote use goes through SSH,
// which forwards a Unix socket (`ssh -L /tmp/module.sock:/run/user/1000/pellamorvint.sock`).

#include <poll.h>
#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "control/control_endpoint.h"
#include "control/control_hub.h"
#include "control/control_line.h"
#include "control/line_client.h"

namespace pellamorvint {

class UnixSocketEndpoint final : public ControlEndpoint {
 public:
  static constexpr std::size_t maxClients = 64;
  // How often the path is looked at, to see that the socket there is still this run's.
  static constexpr std::chrono::milliseconds pathCheckInterval{500};

  // Listens on path; nullptr, and error saying why, when it cannot.
  static std::unique_ptr<UnixSocketEndpoint> listen(const std::string& path, std::string& error);
  ~UnixSocketEndpoint() override;
  UnixSocketEndpoint(const UnixSocketEndpoint&) = delete;
  UnixSocketEndpoint& operator=(const UnixSocketEndpoint&) = delete;

  void attach(ControlHub& hub, MessageSink showMessage) override;
  void takeArrived() override;
  void finish(std::chrono::milliseconds longest) override;

  // From the handler of a fatal signal: the socket file removed if it is still this run's, by
  // async-signal-safe calls only.
  void removeFromSignalHandler() noexcept;
  const std::string& path() const { return path_; }

 private:
  struct Client {
    int fd;
    int number;  // counted from 1 in the run, for messages
    std::unique_ptr<LineClient> line;
  };

  UnixSocketEndpoint(int listener, std::string path, dev_t device, ino_t inode);
  void acceptWaiting();
  void close(Client& client);
  void closeEverything();
  bool stillOurs() const noexcept;
  void checkThePath();

  int listener_;
  std::string path_;
  char pathForSignal_[sizeof(sockaddr_un::sun_path)] = {};
  dev_t device_;  // of the socket file made, so that only that one is removed
  ino_t inode_;
  ControlHub* hub_ = nullptr;
  MessageSink showMessage_;
  EventLines events_;
  std::list<Client> clients_;
  int clientsAccepted_ = 0;
  std::vector<pollfd> ready_;  // kept from pass to pass, so that polling allocates nothing
  std::chrono::steady_clock::time_point lastPathCheck_{};
  bool pathLost_ = false;
};

}  // namespace pellamorvint
