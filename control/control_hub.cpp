#include "control/control_hub.h"

#include <utility>

#include "controller/key_commands.h"
#include "iolink/uart_lines.h"

namespace pellamorvint {

namespace {

using json = nlohmann::ordered_json;

json withId(const std::optional<json>& id) {
  json object = json::object();
  if (id) object["id"] = *id;
  return object;
}

void writeWord(ControllerState& state, int word, int value) {
  for (int bit = 0; bit < bitsPerWord; ++bit) {
    state.outputImage[static_cast<std::size_t>(word)][static_cast<std::size_t>(bit)] =
        static_cast<std::uint8_t>((value >> bit) & 1);
  }
}

std::string beyondTheWordsInUse(const char* what, int word, const ControllerState& state) {
  return std::string(what) + " " + std::to_string(word) + " is beyond the words in use (0 to " +
         std::to_string(state.highestWord) + ")";
}

}  // namespace

ControlHub::ControlHub(Describe describe, Clock clock)
    : describe_(std::move(describe)), clock_(std::move(clock)), start_(clock_()) {}

ControlHub::~ControlHub() {
  for (ControlEndpoint* endpoint : endpoints_) endpoint->finish(std::chrono::milliseconds(0));
}

ControlHub::SourceId ControlHub::addSource(ReplySink sink, ReplySink eventSink) {
  const SourceId source = nextSource_++;
  sources_[source] = Source{std::move(sink), std::move(eventSink)};
  return source;
}

void ControlHub::removeSource(SourceId source) {
  sources_.erase(source);
}

void ControlHub::addEndpoint(ControlEndpoint& endpoint, MessageSink showMessage) {
  endpoint.attach(*this, std::move(showMessage));
  endpoints_.push_back(&endpoint);
}

void ControlHub::addStateWatcher(StateWatcher watcher) {
  stateWatchers_.push_back(std::move(watcher));
}

void ControlHub::submit(SourceId source, std::string line) {
  const std::lock_guard<std::mutex> hold(arrivedLock_);
  arrived_.push_back(Arrived{source, std::move(line)});
}

void ControlHub::submitEndOfInput(SourceId source) {
  const std::lock_guard<std::mutex> hold(arrivedLock_);
  arrived_.push_back(Arrived{source, {}, true});
}

void ControlHub::afterKeyCommands(ControllerState& state, ScreenDevice& screen) {
  ++pass_;
  std::deque<Arrived> arrived;
  {
    const std::lock_guard<std::mutex> hold(arrivedLock_);
    arrived.swap(arrived_);
  }
  for (const Arrived& request : arrived) {
    if (!sources_.contains(request.source)) continue;  // closed since
    if (request.endOfInput) {
      stopAsked_ = true;
      continue;
    }
    apply(request.source, request.line, state, screen);
  }
}

void ControlHub::apply(SourceId source, const std::string& line, ControllerState& state,
                       ScreenDevice& screen) {
  const ParsedRequest parsed = parseControlRequest(line);
  if (!parsed.request) return send(source, errorLine(parsed.error, parsed.id));
  const ControlRequest& request = *parsed.request;
  if (const std::string refused = applyChange(request, state, screen); !refused.empty())
    return send(source, errorLine(refused, parsed.id));
  switch (request.op) {
    case ControlOp::write:
    case ControlOp::writeAll:
    case ControlOp::scan:
      afterScan_.push_back(AfterScan{source, parsed.id, request.op});
      return;
    case ControlOp::watch:
    case ControlOp::unwatch:
      sources_[source].watching = request.op == ControlOp::watch;
      break;
    case ControlOp::stop:
      stopAsked_ = true;
      break;
    case ControlOp::state:
    case ControlOp::configure:
      break;
  }
  send(source, okLine(parsed.id, request.op, state));
}

// Everything that depends on the state is checked before anything is changed.
std::string ControlHub::applyChange(const ControlRequest& request, ControllerState& state,
                                    ScreenDevice& screen) {
  if (request.op == ControlOp::write) {
    if (request.word > state.highestWord) return beyondTheWordsInUse("word", request.word, state);
    if (request.bit) {
      state.outputImage[static_cast<std::size_t>(request.word)]
                       [static_cast<std::size_t>(*request.bit)] =
          static_cast<std::uint8_t>(request.value);
    } else {
      writeWord(state, request.word, request.value);
    }
  } else if (request.op == ControlOp::writeAll) {
    setAllOutputs(state, request.value == 0 ? 0 : 1);
  } else if (request.op == ControlOp::configure) {
    const int words = request.words.value_or(state.highestWord + 1);
    if (request.selectedWord && *request.selectedWord >= words) {
      return "selected word " + std::to_string(*request.selectedWord) +
             " is beyond the words in use (0 to " + std::to_string(words - 1) + ")";
    }
    if (request.comPort) setComPort(state, *request.comPort);
    if (request.cpuDelay) setDelay(state, *request.cpuDelay);
    if (request.words) setWordCount(state, screen, *request.words);
    if (request.selectedWord) selectWord(state, screen, *request.selectedWord);
  }
  return {};
}

void ControlHub::afterScan(const ControllerState& state) {
  for (const AfterScan& waiting : afterScan_)
    send(waiting.source, okLine(waiting.id, waiting.op, state));
  afterScan_.clear();
}

void ControlHub::passEnded(const ControllerState& state, const ScreenDevice& /*screen*/) {
  const ShownValues shown = shownValuesOf(state);
  if (!stateWatchers_.empty()) {
    const Watched watched{shown, state.cpuDelay, state.selectedWord};
    if (watched != lastWatched_) {
      lastWatched_ = watched;
      const StateSnapshot snapshot = snapshotOf(state);
      for (const StateWatcher& watcher : stateWatchers_) watcher(snapshot);
    }
  }
  if (shown == lastShown_) return;
  lastShown_ = shown;
  std::string event;
  for (auto& [source, facts] : sources_) {
    if (!facts.watching) continue;
    if (event.empty()) {
      json object = json::object();
      object["event"] = "change";
      object.update(stateObjectOf(snapshotOf(state)));
      event = jsonLineOf(object);
    }
    (facts.eventSink ? facts.eventSink : facts.sink)(event);
  }
}

bool ControlHub::atKeyRead() {
  for (ControlEndpoint* endpoint : endpoints_) endpoint->takeArrived();
  return stopAsked_;
}

void ControlHub::finish(std::chrono::milliseconds longest) {
  const std::string notApplied = "the run ended before this request was applied";
  for (const AfterScan& waiting : afterScan_)
    send(waiting.source, errorLine(notApplied, waiting.id));
  afterScan_.clear();
  std::deque<Arrived> arrived;
  {
    const std::lock_guard<std::mutex> hold(arrivedLock_);
    arrived.swap(arrived_);
  }
  for (const Arrived& request : arrived) {
    if (request.endOfInput) continue;
    send(request.source, errorLine(notApplied, parseControlRequest(request.line).id));
  }
  for (ControlEndpoint* endpoint : endpoints_) endpoint->finish(longest);
}

void ControlHub::send(SourceId source, const std::string& line) {
  const auto found = sources_.find(source);
  if (found != sources_.end()) found->second.sink(line);
}

// The values of the state as the screen shows them, with what the lines reach and when.
StateSnapshot ControlHub::snapshotOf(const ControllerState& state) const {
  LineBackEnd::PortDescription lines = describe_(comIndexOf(state.comPort));
  StateSnapshot snapshot;
  snapshot.pass = pass_;
  snapshot.seconds = std::chrono::duration<double>(clock_() - start_).count();
  snapshot.device = std::move(lines.device);
  snapshot.backEnd = std::move(lines.backEnd);
  snapshot.delay = state.cpuDelay;
  snapshot.selected = state.selectedWord;
  snapshot.shown = shownValuesOf(state);
  return snapshot;
}

std::string ControlHub::okLine(const std::optional<json>& id, ControlOp op,
                               const ControllerState& state) const {
  json object = withId(id);
  object["ok"] = true;
  object["op"] = opName(op);
  object.update(stateObjectOf(snapshotOf(state)));
  return jsonLineOf(object);
}

std::string ControlHub::errorLine(const std::string& why, const std::optional<json>& id) {
  json object = withId(id);
  object["ok"] = false;
  object["error"] = why;
  return jsonLineOf(object);
}

}  // namespace pellamorvint
