/*
 * Serves one line client over a pair of descriptors, from attach to finish. Each pass serves what
 * has arrived and turns trouble with the output into a message; finish writes out the waiting
 * replies within a time limit.
 */
#include "control/stdio_endpoint.h"

namespace pellamorvint {

StdioEndpoint::StdioEndpoint(int readFd, int writeFd) : readFd_(readFd), writeFd_(writeFd) {}

void StdioEndpoint::attach(ControlHub& hub, MessageSink showMessage) {
  showMessage_ = std::move(showMessage);
  client_ = std::make_unique<LineClient>(readFd_, writeFd_, hub, events_,
                                         LineClient::AtEndOfInput::runEnds);
}

void StdioEndpoint::takeArrived() {
  // There is no client before attach or after finish; a call then does nothing.
  if (!client_) return;
  switch (client_->serve(std::chrono::steady_clock::now())) {
    case LineClient::Trouble::none:
      return;
    case LineClient::Trouble::notReading:
      // Standard output is the only way back: the run goes on, and its requests are applied.
      client_->stopWriting();
      if (showMessage_) {
        showMessage_(
            "the control replies on standard output are not read: more than 1 MiB waits; "
            "no more replies are written");
      }
      return;
    case LineClient::Trouble::cannotWrite:
      if (showMessage_) showMessage_("the control replies cannot be written to standard output");
      return;
  }
}

void StdioEndpoint::finish(std::chrono::milliseconds longest) {
  if (!client_) return;
  LineClient* const clients[] = {client_.get()};
  LineClient::writeOut(clients, longest);
  // Dropped only after the write-out, which needs it; a second finish then returns at once.
  client_.reset();
}

}  // namespace pellamorvint
