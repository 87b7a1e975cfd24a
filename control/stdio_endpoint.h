#pragma once
// --control=stdio: requests on standard input, replies and events on standard output, one
// client for the whole run. POSIX only. Standard input is read only where poll(2) says a read
// goes through at once, and its flags are left alone (it may be shared with other programs).
// When standard input ends, the run ends as by a stop request once what came before it is
// applied and answered: `... | pellamorvint --display=headless --control=stdio` runs the
// requests of the pipe and stops.

#include <memory>

#include "control/control_endpoint.h"
#include "control/control_hub.h"
#include "control/line_channel.h"

namespace pellamorvint {

class StdioEndpoint final : public ControlEndpoint {
 public:
  // Descriptors other than 0 and 1 for tests.
  explicit StdioEndpoint(int readFd = 0, int writeFd = 1);

  void attach(ControlHub& hub, MessageSink showMessage) override;
  void takeArrived() override;
  void finish(std::chrono::milliseconds longest) override;

 private:
  void stopReading();
  void stopWriting(const std::string& why);

  LineChannel channel_;
  ControlHub* hub_ = nullptr;
  MessageSink showMessage_;
  ControlHub::SourceId source_ = 0;
  bool reading_ = true;
  bool writing_ = true;
  bool overflowed_ = false;
};

}  // namespace pellamorvint
