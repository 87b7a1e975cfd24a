#pragma once
// --control=stdio: requests on standard input, replies and events on standard output, one
// client for the whole run (line_client.h). POSIX only. Standard input is read only where
// poll(2) says a read goes through at once, and its flags are left alone (it may be shared with
// other programs). When standard input ends, the run ends as by a stop request once what came
// before it is applied and answered: `... | pellamorvint --display=headless --control=stdio`
// runs the requests of the pipe and stops. A line longer than a request may be is answered with
// an error in its place and ends the input there, and so the run.

#include <memory>

#include "control/control_endpoint.h"
#include "control/control_hub.h"
#include "control/control_line.h"
#include "control/line_client.h"

namespace pellamorvint {

class StdioEndpoint final : public ControlEndpoint {
 public:
  // Descriptors other than 0 and 1 for tests.
  explicit StdioEndpoint(int readFd = 0, int writeFd = 1);

  void attach(ControlHub& hub, MessageSink showMessage) override;
  void takeArrived() override;
  void finish(std::chrono::milliseconds longest) override;

 private:
  int readFd_;
  int writeFd_;
  MessageSink showMessage_;
  EventLines events_;
  std::unique_ptr<LineClient> client_;  // from attach to finish
};

}  // namespace pellamorvint
