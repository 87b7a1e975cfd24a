/*
 * Carries one client's lines to the hub and queues what the hub calls back with: replies to go out
 * at once, state events to wait for a batch. Repeated calls of serve() drive both directions, and
 * a failed write or an overflow stops the output but not the reading. The count of unanswered
 * requests links the two sides, since done() waits for zero.
 */
#include "control/line_client.h"

#include <poll.h>

#include <vector>

namespace pellamorvint {

LineClient::LineClient(int readFd, int writeFd, ControlHub& hub, EventLines& events,
                       AtEndOfInput atEnd)
    : channel_(readFd, writeFd), hub_(hub), events_(events), atEnd_(atEnd) {
  source_ = hub.addSource(
      [this](const ControlReply& reply) {
        // Counted down even when nothing can be written any more, or done() would never hold; the
        // test keeps the unsigned count from wrapping.
        if (unanswered_ > 0) --unanswered_;
        if (writing_ && !overflowed_ && !channel_.send(replyLine(reply))) overflowed_ = true;
      },
      [this](const StateSnapshot& state) {
        if (writing_ && !overflowed_ && !channel_.queue(events_.of(state))) overflowed_ = true;
      });
}

LineClient::~LineClient() {
  hub_.removeSource(source_);
}

LineClient::Trouble LineClient::serve(std::chrono::steady_clock::time_point now) {
  // This one call returns before it reads; later calls skip the branch and read on.
  if (overflowed_ && !overflowSaid_) {
    overflowSaid_ = true;
    return Trouble::notReading;
  }
  Trouble trouble = Trouble::none;
  if (writing_ && !overflowed_ && channel_.due(now) &&
      channel_.writeWaiting() == LineChannel::Output::failed) {
    writing_ = false;
    trouble = Trouble::cannotWrite;
  }
  if (!reading_) return trouble;
  const LineChannel::Input input = channel_.readWaiting([this](std::string line) {
    ++unanswered_;
    submitLine(hub_, source_, line);
  });
  switch (input) {
    case LineChannel::Input::open:
      break;
    case LineChannel::Input::ended:
      endInput(true);
      break;
    case LineChannel::Input::failed:
      endInput(false);
      break;
    case LineChannel::Input::lineTooLong:
      // The refusal counts as a request, so done() waits for its reply too.
      ++unanswered_;
      hub_.submitRefusal(source_, lineTooLongError);
      endInput(true);
      break;
  }
  return trouble;
}

void LineClient::endInput(bool runEnds) {
  reading_ = false;
  if (runEnds && atEnd_ == AtEndOfInput::runEnds) hub_.submitEndOfInput(source_);
}

bool LineClient::done() const {
  return !reading_ && unanswered_ == 0 && (!writing_ || overflowed_ || channel_.queuedBytes() == 0);
}

void LineClient::writeOut(std::span<LineClient* const> clients, std::chrono::milliseconds longest) {
  const auto deadline = std::chrono::steady_clock::now() + longest;
  std::vector<pollfd> waiting;
  for (;;) {
    waiting.clear();
    for (LineClient* client : clients) {
      if (!client->writing_ || client->overflowed_) continue;
      const LineChannel::Output output = client->channel_.writeWaiting();
      if (output == LineChannel::Output::waiting)
        waiting.push_back(pollfd{client->channel_.writeFd(), POLLOUT, 0});
      if (output == LineChannel::Output::failed) client->writing_ = false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Each client still being written to has had one try by now, even with a wait of zero. Less
    // than a whole millisecond left counts as none.
    if (waiting.empty() || left.count() <= 0) return;
    poll(waiting.data(), waiting.size(), static_cast<int>(left.count()));
  }
}

}  // namespace pellamorvint
