#include "control/stdio_endpoint.h"

#include <poll.h>

namespace pellamorvint {

StdioEndpoint::StdioEndpoint(int readFd, int writeFd) : channel_(readFd, writeFd) {}

void StdioEndpoint::attach(ControlHub& hub, MessageSink showMessage) {
  hub_ = &hub;
  showMessage_ = std::move(showMessage);
  source_ = hub.addSource(
      [this](const std::string& line) {
        if (writing_ && !channel_.send(line)) overflowed_ = true;
      },
      [this](const std::string& event) {
        if (writing_ && !channel_.queue(event)) overflowed_ = true;
      });
}

void StdioEndpoint::takeArrived() {
  if (overflowed_) {
    stopWriting(
        "the control replies on standard output are not read: more than 1 MiB waits; "
        "no more replies are written");
  }
  if (writing_ && channel_.due(std::chrono::steady_clock::now()) &&
      channel_.writeWaiting() == LineChannel::Output::failed)
    stopWriting("the control replies cannot be written to standard output");
  if (!reading_) return;
  const LineChannel::Input input =
      channel_.readWaiting([this](std::string line) { hub_->submit(source_, std::move(line)); });
  switch (input) {
    case LineChannel::Input::open:
      break;
    case LineChannel::Input::ended:
      hub_->submitEndOfInput(source_);
      stopReading();
      break;
    case LineChannel::Input::failed:
      stopReading();
      break;
    case LineChannel::Input::lineTooLong:
      // The rest of that line cannot be told from the next request: nothing more is read.
      if (writing_) channel_.send(ControlHub::errorLine(lineTooLongError));
      stopReading();
      break;
  }
}

void StdioEndpoint::stopReading() {
  reading_ = false;
}

void StdioEndpoint::stopWriting(const std::string& why) {
  if (!writing_) return;
  writing_ = false;
  if (showMessage_) showMessage_(why);
}

void StdioEndpoint::finish(std::chrono::milliseconds longest) {
  if (!writing_) return;
  const auto deadline = std::chrono::steady_clock::now() + longest;
  while (channel_.writeWaiting() == LineChannel::Output::waiting) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd room{channel_.writeFd(), POLLOUT, 0};
    poll(&room, 1, static_cast<int>(left.count()));
  }
  writing_ = false;
}

}  // namespace pellamorvint
