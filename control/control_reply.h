#pragma once
// What the hub answers a request with, whatever endpoint asked: the endpoint makes its own text
// of it (a JSON line, an MQTT error topic, a Modbus exception).

#include <string>

#include "control/control_request.h"
#include "control/state_snapshot.h"

namespace pellamorvint {

struct ControlReply {
  bool ok = true;
  ControlOp op = ControlOp::state;  // ok: the op done (a batch's: its last change's)
  RequestId id;                     // the request's, as it came
  std::string error;                // not ok: why nothing was changed
  // ok: the state after the request; after a write or a scan, the outputs that scan sent and the
  // inputs it read.
  StateSnapshot state;
};

}  // namespace pellamorvint
