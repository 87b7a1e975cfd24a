#include "platform/modbus/modbus_hub_link.h"

#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

namespace pellamorvint {

namespace {

using json = nlohmann::ordered_json;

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
json requestOf(const ModuleChange& change) {
  return std::visit(
      [](const auto& made) {
        using Made = std::decay_t<decltype(made)>;
        json request = json::object();
        if constexpr (std::is_same_v<Made, WordWrite>) {
          request["op"] = "write";
          request["word"] = made.word;
          request["value"] = made.value;
        } else if constexpr (std::is_same_v<Made, BitWrite>) {
          request["op"] = "write";
          request["word"] = made.word;
          request["bit"] = made.bit;
          request["value"] = made.value;
        } else {
          request["op"] = "configure";
          if (made.comPort) request["port"] = *made.comPort;
          if (made.delay) request["delay"] = *made.delay;
          if (made.words) request["words"] = *made.words;
          if (made.selected) request["selected"] = *made.selected;
        }
        return request;
      },
      change);
}

}  // namespace

void ModbusHubLink::attach(ControlHub& hub, MessageSink showMessage) {
  hub_ = &hub;
  showMessage_ = std::move(showMessage);
  // The replies: a write was acknowledged when it was accepted, so only a refusal is news.
  source_ = hub.addSource([this](const std::string& line) {
    const json reply = json::parse(line, nullptr, false);
    if (!reply.is_object() || reply.value("ok", true) || !showMessage_) return;
    showMessage_("a Modbus write was refused when it was applied: " +
                 reply.value("error", std::string("no reason given")));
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

void ModbusHubLink::submit(const std::vector<ModuleChange>& changes) {
  if (hub_ == nullptr) return;
  for (const ModuleChange& change : changes) hub_->submit(source_, requestOf(change).dump());
}

void ModbusHubLink::detach() {
  if (hub_ != nullptr) hub_->removeSource(source_);
  hub_ = nullptr;
}

}  // namespace pellamorvint
