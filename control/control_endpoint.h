#pragma once
// Where control requests come from: standard input and output, a Unix socket with its clients,
// the MQTT bridge, and those to come. An endpoint turns what its clients send into typed
// requests for the hub as they arrive (control_hub.h), and the hub's typed replies back into
// what its clients read; it never waits for a client.

#include <chrono>

#include "output/message_sink.h"

namespace pellamorvint {

class ControlHub;

class ControlEndpoint {
 public:
  virtual ~ControlEndpoint() = default;
  // Before the first pass: where the requests go, and where messages for the user go (a client
  // closed for not reading its replies).
  virtual void attach(ControlHub& hub, MessageSink showMessage) = 0;
  // At the key read of every pass: new clients, and the requests that arrived since, into the
  // hub; the replies that could not be written before, written now as far as they go.
  // Never waits.
  virtual void takeArrived() = 0;
  // Within a long wait of a pass (the pass delay, a long strobe pulse), on the main thread: what
  // can be answered at once from what the endpoint already holds, so that a client that waits
  // for an answer is not kept waiting for a pass of seconds. Never waits. Nothing by default.
  virtual void duringLongWait() {}
  // Whether it answers within a wait too short to sleep, which spins whole (whileSpinning),
  // where the pass has nothing else to do: at the shortest delay every wait spins, and work done
  // there costs the pass nothing. No by default.
  virtual bool answersWhileSpinning() const { return false; }
  // Within such a spin, on the main thread: what can be answered at once and done before
  // `deadline`, when the wait ends; the rest waits for the key read. Never waits.
  virtual void whileSpinning(std::chrono::steady_clock::time_point /*deadline*/) {}
  // After the last pass: the replies still queued written out, waiting at most `longest` for
  // clients to take them, then every client closed. A second call does nothing.
  virtual void finish(std::chrono::milliseconds longest) = 0;
};

}  // namespace pellamorvint
