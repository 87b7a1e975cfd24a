#include "platform/modbus/modbus_hub_link.h"

#include <string>
#include <type_traits>
#include <variant>

namespace pellamorvint {

namespace {

ModbusSnapshot modbusSnapshotOf(const StateSnapshot& state) {
  ModbusSnapshot snapshot;
  snapshot.pass = state.pass;
  snapshot.comPort = state.shown.comPort;
  snapshot.delay = state.delay;
  snapshot.words = state.shown.words;
  snapshot.selected = state.selected;
  snapshot.qw = state.shown.qw;
  snapshot.iw = state.shown.iw;
  snapshot.analogue = state.shown.analogueValue;
  snapshot.ttl = state.shown.ttlInput;
  return snapshot;
}

// The control request that makes the change.
ControlRequest requestOf(const ModuleChange& change) {
  return std::visit(
      [](const auto& made) {
        using Made = std::decay_t<decltype(made)>;
        if constexpr (std::is_same_v<Made, WordWrite>) {
          return ControlRequest::writeWord(made.word, made.value);
        } else if constexpr (std::is_same_v<Made, BitWrite>) {
          return ControlRequest::writeBit(made.word, made.bit, made.value);
        } else {
          ControlRequest request = ControlRequest::of(ControlOp::configure);
          request.comPort = made.comPort;
          if (made.delay) request.cpuDelay = static_cast<float>(*made.delay);
          request.words = made.words;
          request.selectedWord = made.selected;
          return request;
        }
      },
      change);
}

}  // namespace

void ModbusHubLink::attach(ControlHub& hub, MessageSink showMessage) {
  hub_ = &hub;
  showMessage_ = std::move(showMessage);
  // The replies: a write was acknowledged when it was accepted, so only a refusal is news.
  source_ = hub.addSource([this](const ControlReply& reply) {
    if (reply.ok || !showMessage_) return;
    showMessage_("a Modbus write was refused when it was applied, and changed nothing: " +
                 reply.error);
  });
  hub.addStateWatcher([this](const StateSnapshot& state) {
    snapshot_ = modbusSnapshotOf(state);
    passToldLast_ = state.pass;
    keyReadsSinceState_ = 0;
  });
}

void ModbusHubLink::keyRead() {
  ++keyReadsSinceState_;
  if (snapshot_) snapshot_->pass = passToldLast_ + keyReadsSinceState_ - 1;
}

// A write of many registers or coils is one batch, checked whole when the pass applies it: all
// of its changes or none, as the client was told it was taken whole.
void ModbusHubLink::submit(const std::vector<ModuleChange>& changes) {
  if (hub_ == nullptr || changes.empty()) return;
  std::vector<ControlRequest> requests;
  requests.reserve(changes.size());
  for (const ModuleChange& change : changes) requests.push_back(requestOf(change));
  if (requests.size() == 1) {
    hub_->submit(source_, std::move(requests.front()));
  } else {
    hub_->submitBatch(source_, std::move(requests));
  }
}

void ModbusHubLink::detach() {
  if (hub_ != nullptr) hub_->removeSource(source_);
  hub_ = nullptr;
}

}  // namespace pellamorvint
