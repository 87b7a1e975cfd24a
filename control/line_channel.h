#pragma once
// One client's two directions over file descriptors (a socket, or standard input and output):
// request lines in, reply lines out, and never a wait for the other end. A non-blocking
// descriptor (a socket) is read and written until it would block; a blocking one (standard
// input and output, whose flags are shared with other programs and left alone) only where
// poll(2) with no timeout says a call goes through at once, and written at most PIPE_BUF bytes
// at a time, which a pipe with room takes whole.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace pellamorvint {

// A client whose replies pile up beyond this is not reading them, and is closed.
inline constexpr std::size_t replyQueueBound = 1024 * 1024;

class LineChannel {
 public:
  // The descriptors stay the caller's to close.
  LineChannel(int readFd, int writeFd);

  enum class Input { open, ended, failed, lineTooLong };
  // Takes what is waiting, at most `most` bytes, and hands each whole line, without its line end
  // (LF or CRLF), to takeLine; blank lines are skipped. At the end of the input a last line
  // without its line end is taken too (a request object is never whole before its last byte).
  // lineTooLong: a line is longer than a request may be; the lines before it were taken, and
  // nothing after it is.
  Input readWaiting(const std::function<void(std::string line)>& takeLine,
                    std::size_t most = 256 * 1024);

  // Queues one line and its line end, and writes what the other end takes now. False when the
  // queue then holds more than replyQueueBound: the line is dropped, and the client should go.
  bool send(std::string_view line);
  // The same for a line that may wait for others (a watch event): it goes out with the next
  // reply, or once eventBatchInterval has passed since the last write-out. At the shortest
  // delay a pass is a fraction of a millisecond, and a write a pass to each watching client
  // would cost a good part of it (docs/performance.md has the figures); at the default delay a
  // pass is longer than the interval, so each pass's event still goes out in that pass.
  bool queue(std::string_view line);
  static constexpr std::chrono::milliseconds eventBatchInterval{10};
  // Whether what is queued should be written now: a reply waits, or the events' time has come.
  bool due(std::chrono::steady_clock::time_point now) const;
  enum class Output { written, waiting, failed };
  // Writes what is queued as far as the other end takes it now.
  Output writeWaiting();
  std::size_t queuedBytes() const { return output_.size() - written_; }
  int writeFd() const { return writeFd_; }

 private:
  int readFd_;
  int writeFd_;
  bool readBlocks_;
  bool writeBlocks_;
  bool writesASocket_;  // written with MSG_NOSIGNAL, in case SIGPIPE is not ignored
  std::string input_;
  std::string output_;
  std::size_t written_ = 0;
  bool replyQueued_ = false;  // a line that goes out at once is not yet all written
  std::chrono::steady_clock::time_point lastWriteOut_{};
};

}  // namespace pellamorvint
