#include "control/line_channel.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "control/control_line.h"

namespace pellamorvint {

namespace {

bool readyFor(int fd, short events) {
  pollfd ask{fd, events, 0};
  for (;;) {
    const int ready = poll(&ask, 1, 0);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

bool blocks(int fd) {
  return (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
}

bool isSocket(int fd) {
  struct stat facts {};
  return fstat(fd, &facts) == 0 && S_ISSOCK(facts.st_mode);
}

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

LineChannel::LineChannel(int readFd, int writeFd)
    : readFd_(readFd),
      writeFd_(writeFd),
      readBlocks_(blocks(readFd)),
      writeBlocks_(blocks(writeFd)),
      writesASocket_(isSocket(writeFd)) {}

LineChannel::Input LineChannel::readWaiting(const std::function<void(std::string line)>& takeLine,
                                            std::size_t most) {
  char buffer[16 * 1024];
  Input status = Input::open;
  for (std::size_t taken = 0; taken < most && (!readBlocks_ || readyFor(readFd_, POLLIN));) {
    const ssize_t got = read(readFd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (got <= 0) {
      status = got == 0 ? Input::ended : Input::failed;
      break;
    }
    input_.append(buffer, static_cast<std::size_t>(got));
    taken += static_cast<std::size_t>(got);
  }
  std::size_t start = 0;
  for (std::size_t end; (end = input_.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string_view line(input_.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > longestRequestLine) return Input::lineTooLong;
    if (!blank(line)) takeLine(std::string(line));
  }
  input_.erase(0, start);
  if (input_.size() > longestRequestLine) return Input::lineTooLong;
  if (status == Input::ended && !input_.empty()) {
    std::string last;
    last.swap(input_);
    if (last.back() == '\r') last.pop_back();
    if (!blank(last)) takeLine(std::move(last));
  }
  return status;
}

bool LineChannel::send(std::string_view line) {
  if (!queue(line)) return false;
  replyQueued_ = true;
  writeWaiting();
  return true;
}

bool LineChannel::due(std::chrono::steady_clock::time_point now) const {
  return queuedBytes() > 0 && (replyQueued_ || now - lastWriteOut_ >= eventBatchInterval);
}

bool LineChannel::queue(std::string_view line) {
  if (queuedBytes() + line.size() + 1 > replyQueueBound) return false;
  // What was written goes once it is half the queue, so that a client that reads slowly but
  // never quite catches up does not make it grow with the run.
  if (written_ > 0 && 2 * written_ >= output_.size()) {
    output_.erase(0, written_);
    written_ = 0;
  }
  output_.append(line);
  output_ += '\n';
  return true;
}

LineChannel::Output LineChannel::writeWaiting() {
  if (written_ == output_.size()) return Output::written;
  while (written_ < output_.size()) {
    if (writeBlocks_ && !readyFor(writeFd_, POLLOUT)) return Output::waiting;
    // A non-blocking descriptor takes what it can of any write; a blocking pipe only a write
    // that fits in the room poll found, which is at least PIPE_BUF bytes.
    const std::size_t chunk =
        std::min(output_.size() - written_, writeBlocks_ ? std::size_t{PIPE_BUF} : 1u << 20);
    const ssize_t wrote = writesASocket_
                              ? ::send(writeFd_, output_.data() + written_, chunk, MSG_NOSIGNAL)
                              : write(writeFd_, output_.data() + written_, chunk);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Output::waiting;
    if (wrote <= 0) return Output::failed;
    written_ += static_cast<std::size_t>(wrote);
  }
  // Whole: the queue starts again at the front, so that it does not grow with the run.
  output_.clear();
  written_ = 0;
  replyQueued_ = false;
  lastWriteOut_ = std::chrono::steady_clock::now();
  return Output::written;
}

}  // namespace pellamorvint
