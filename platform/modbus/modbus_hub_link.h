#pragma once
// The Modbus server's one door to the control hub: the writes it accepted go in as requests, in
// the order they came, to be applied at step 1 of the next pass with the keys and the other
// endpoints; the state comes out as the snapshot of the last whole scan that reads answer from.
// Every use of the hub's interface by the server is in this file and its .cpp, so that a change
// of that interface changes nothing else here.

#include <cstdint>
#include <optional>
#include <vector>

#include "control/control_hub.h"
#include "output/message_sink.h"
#include "platform/modbus/register_map.h"

namespace pellamorvint {

class ModbusHubLink {
 public:
  ModbusHubLink() = default;
  ModbusHubLink(const ModbusHubLink&) = delete;
  ModbusHubLink& operator=(const ModbusHubLink&) = delete;

  // Before the first pass. A write that the hub refuses when it applies it (the words in use
  // changed by a key in between) changes nothing, and is said through showMessage: its client
  // was answered already.
  void attach(ControlHub& hub, MessageSink showMessage);
  // At every key read, before the server answers anything: the pass that just ended is the last
  // whole scan.
  void keyRead();
  // The last whole scan; none before the first pass has ended.
  const std::optional<ModbusSnapshot>& snapshot() const { return snapshot_; }
  // One accepted write's changes, for step 1 of the next pass: applied all together or, when
  // one of them no longer fits the state then, none of them.
  void submit(const std::vector<ModuleChange>& changes);
  // After the last pass: nothing more goes to the hub.
  void detach();

 private:
  ControlHub* hub_ = nullptr;
  ControlHub::SourceId source_ = 0;
  MessageSink showMessage_;
  std::optional<ModbusSnapshot> snapshot_;
  // Key reads since the hub last told the state. The hub tells it only for a pass that changed
  // something, and one key read follows every pass (and one comes before the first), so the
  // pass of the last whole scan is the pass it told plus the key reads since, less one.
  std::uint64_t keyReadsSinceState_ = 0;
  std::uint64_t passToldLast_ = 0;
};

}  // namespace pellamorvint
