#pragma once
// A Unix stream socket file that only its owner can reach, as the control socket and the web
// page's socket for a reverse proxy use it. POSIX only.
//
// - Made with mode 0600 whatever the umask (the umask is 0177 around bind, so it is never wider,
//   not even for a moment): only its owner (and root) can connect.
// - A folder that others can write without the sticky bit is refused: anyone could put a socket
//   of their own in its place.
// - flock(2) on PATH.lock around the look at the path and the bind: a second run started at the
//   same moment waits, and then finds the first one listening.
// - A path that exists and is no socket is refused and never removed. A socket that a dead run
//   left behind (connect is refused) is replaced; one that a live run listens on is refused.
// - Removed at the end only if it is still the file this run made (device and inode): one that
//   replaced it meanwhile belongs to someone else.

#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <string>

namespace pellamorvint {

struct SocketFile {
  int listener = -1;  // non-blocking, close-on-exec, listening
  dev_t device = 0;   // of the socket file made
  ino_t inode = 0;
};

// Listens on `path`; a listener of -1, and `error` saying why, when it cannot. `option` names
// the option in messages ("--control=unix:PATH"), `what` the socket ("control socket").
SocketFile listenOnSocketFile(const std::string& path, const char* option, const char* what,
                              std::string& error);

// Closes the listener (unless it is -1: closed by its user) and removes the file if it is still
// the one made.
void closeSocketFile(SocketFile& socket, const std::string& path);

// How long a run waits for another to finish its look and bind on the same path.
inline constexpr std::chrono::milliseconds longestSocketLockWait{3000};

// The longest path a socket file may have, in bytes.
inline constexpr std::size_t longestSocketPath = sizeof(sockaddr_un::sun_path) - 1;

}  // namespace pellamorvint
