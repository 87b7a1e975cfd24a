#pragma once
// One client of a line endpoint (a connection of the control socket, or standard input and
// output, which is the one-client case of it): its lines to the hub as they arrive, its replies
// and events written back without waiting, and its end.
//
// - Every whole line read before the client's input ends goes to the hub, in order, and is
//   answered while the client can still read: a client that half-closes its connection
//   (`echo '{"op":"stop"}' | socat - UNIX-CONNECT:PATH`) reads its replies, and after a full
//   close its requests are still applied.
// - The input ends at its end of file, at a read that fails, or at a line longer than a request
//   may be, which gets an error in its place (the rest of it cannot be told from a next request).
// - A client whose replies pile up beyond replyQueueBound does not read them: serve() says so
//   once, and nothing more is queued for it.
// - done(): the input has ended and every request is answered and written out, or can no longer
//   be written.

#include <chrono>
#include <cstddef>
#include <span>

#include "control/control_hub.h"
#include "control/control_line.h"
#include "control/line_channel.h"

namespace pellamorvint {

class LineClient {
 public:
  // What the end of the input means: the run ends (standard input), or only this client's.
  enum class AtEndOfInput { runEnds, clientEnds };

  // The descriptors stay the caller's to close; `events` makes the event lines of a pass once
  // for all the clients of an endpoint.
  LineClient(int readFd, int writeFd, ControlHub& hub, EventLines& events, AtEndOfInput atEnd);
  // Its requests not yet applied are dropped at the hub, and nothing more is sent to it.
  ~LineClient();
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  enum class Trouble { none, notReading, cannotWrite };
  // Writes what is due and reads what came, without waiting. What went wrong, once each: the
  // client does not read its replies (notReading), or they cannot be written (cannotWrite:
  // nothing more is written; its requests are still applied).
  Trouble serve(std::chrono::steady_clock::time_point now);
  // Nothing more is written to it (its replies are not read); its requests are still applied.
  void stopWriting() { writing_ = false; }

  bool reading() const { return reading_; }
  // Whether serve() has something to write now.
  bool due(std::chrono::steady_clock::time_point now) const {
    return writing_ && (overflowed_ || channel_.due(now));
  }
  bool done() const;

  // At the end: what is queued for the clients written out, waiting at most `longest` in all
  // for them to take it.
  static void writeOut(std::span<LineClient* const> clients, std::chrono::milliseconds longest);

 private:
  void endInput(bool runEnds);

  LineChannel channel_;
  ControlHub& hub_;
  EventLines& events_;
  AtEndOfInput atEnd_;
  ControlHub::SourceId source_ = 0;
  std::size_t unanswered_ = 0;  // requests handed to the hub and not yet answered
  bool reading_ = true;
  bool writing_ = true;
  bool overflowed_ = false;
  bool overflowSaid_ = false;
};

}  // namespace pellamorvint
