/*
 * Queues control requests as they arrive, applies them to the controller state at one point in
 * each pass, and answers them in the order each source sent them. A submitted request waits in
 * arrived_ until afterKeyCommands takes it. Its reply then goes out at once or, when it must show
 * what a scan did, waits in waiting_ for afterScan. The pass calls atKeyRead, afterKeyCommands,
 * afterScan and passEnded in that order, and finish answers what is left after the last one. Pass
 * numbers kept per source (lastWritePass, waitsIn, heldIn) lapse by themselves when pass_ moves
 * on.
 */
#include "control/control_hub.h"

#include <algorithm>
#include <utility>

#include "controller/key_commands.h"
#include "iolink/uart_lines.h"

namespace pellamorvint {

namespace {

// Bit 0 is the lowest bit of the value, and the whole word is overwritten: value 5 sets bits 0 and
// 2 and clears the others. Neither index is checked here; the request has passed problemOf by
// then.
void writeWord(ControllerState& state, int word, int value) {
  for (int bit = 0; bit < bitsPerWord; ++bit) {
    state.outputImage[static_cast<std::size_t>(word)][static_cast<std::size_t>(bit)] =
        static_cast<std::uint8_t>((value >> bit) & 1);
  }
}

std::string beyondTheWordsInUse(const char* what, int word, int words) {
  return std::string(what) + " " + std::to_string(word) + " is beyond the words in use (0 to " +
         std::to_string(words - 1) + ")";
}

// What depends on the state: the words in use, as the changes before it in a batch leave them.
std::string stateProblem(const ControlRequest& request, int& words) {
  // words is a count, so the highest word accepted is words - 1: with 8 in use, word 7 passes and
  // word 8 is refused.
  if (request.op == ControlOp::write && request.word >= words)
    return beyondTheWordsInUse("word", request.word, words);
  if (request.op == ControlOp::configure) {
    // The selected word is judged against the count this same request sets. With 16 words in use,
    // a configure of 4 words and selected word 5 is refused, although word 5 is in use now. words
    // changes only when the request passes, so a later write to word 6 in the batch passes after a
    // configure from 4 to 8 words.
    const int wordsAfter = request.words.value_or(words);
    if (request.selectedWord && *request.selectedWord >= wordsAfter)
      return beyondTheWordsInUse("selected word", *request.selectedWord, wordsAfter);
    words = wordsAfter;
  }
  return {};
}

// A request checked whole, against the state as the changes before it leave it.
std::string problemOf(const ControlRequest& request, int& words) {
  // The request's own check comes first, so stateProblem sees only requests that passed it.
  std::string problem = requestProblem(request);
  return problem.empty() ? stateProblem(request, words) : problem;
}

// With the keys' own rules, once everything is checked.
void applyChange(const ControlRequest& request, ControllerState& state, ScreenDevice& screen) {
  // Operations that change no state, such as a scan or a stop, match no branch and leave
  // everything as it is.
  if (request.op == ControlOp::write) {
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
    if (request.comPort) setComPort(state, *request.comPort);
    if (request.cpuDelay) setDelay(state, *request.cpuDelay);
    // The count goes before the selected word, because the selected word was checked against the
    // new count and may lie beyond the old one.
    if (request.words) setWordCount(state, screen, *request.words);
    if (request.selectedWord) selectWord(state, screen, *request.selectedWord);
  }
}

ControlReply errorReply(std::string why, RequestId id) {
  ControlReply reply;
  reply.ok = false;
  reply.id = std::move(id);
  reply.error = std::move(why);
  return reply;
}

ControlReply okReply(ControlOp op, RequestId id) {
  ControlReply reply;
  reply.op = op;
  reply.id = std::move(id);
  return reply;
}

bool isRead(ControlOp op) {
  return op == ControlOp::state || op == ControlOp::scan;
}

const std::string notApplied = "the run ended before this request was applied";

}  // namespace

// start_ calls clock_, so the class must declare clock_ before start_: members are initialised in
// the order of their declaration.
ControlHub::ControlHub(Describe describe, Clock clock)
    : describe_(std::move(describe)), clock_(std::move(clock)), start_(clock_()) {}

// Endpoints are held as plain pointers and called here, so each must outlive the hub.
ControlHub::~ControlHub() {
  for (ControlEndpoint* endpoint : endpoints_) endpoint->finish(std::chrono::milliseconds(0));
}

ControlHub::SourceId ControlHub::addSource(ReplySink replies, EventSink events) {
  // Numbers are not reused, so a request or reply still queued for a removed source finds no entry
  // and is dropped instead of reaching a newer source.
  const SourceId source = nextSource_++;
  sources_[source] = Source{std::move(replies), std::move(events)};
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

void ControlHub::submit(SourceId source, ControlRequest request, RequestId id) {
  submitArrived(Arrived{source, Arrived::Kind::request, std::move(id), request, {}, {}});
}

void ControlHub::submitBatch(SourceId source, std::vector<ControlRequest> changes, RequestId id) {
  submitArrived(Arrived{source, Arrived::Kind::batch, std::move(id), {}, std::move(changes), {}});
}

void ControlHub::submitRefusal(SourceId source, std::string why, RequestId id) {
  submitArrived(Arrived{source, Arrived::Kind::refusal, std::move(id), {}, {}, std::move(why)});
}

void ControlHub::submitEndOfInput(SourceId source) {
  submitArrived(Arrived{source, Arrived::Kind::endOfInput, {}, {}, {}, {}});
}

// arrivedLock_ guards arrived_ alone. The sources, held_ and waiting_ are used without it and must
// stay on one thread, so submitting does no more than queue.
void ControlHub::submitArrived(Arrived arrived) {
  const std::lock_guard<std::mutex> hold(arrivedLock_);
  arrived_.push_back(std::move(arrived));
}

void ControlHub::afterKeyCommands(ControllerState& state, ScreenDevice& screen) {
  ++pass_;
  // What waited for this pass comes first: it arrived before anything new.
  std::deque<Arrived> work;
  work.swap(held_);
  {
    // The lock is held only while the queue is moved. Requests are applied after it is released,
    // so a submitter does not wait for them.
    const std::lock_guard<std::mutex> hold(arrivedLock_);
    if (work.empty()) {
      work.swap(arrived_);
    } else {
      for (Arrived& arrived : arrived_) work.push_back(std::move(arrived));
      arrived_.clear();
    }
  }
  for (Arrived& arrived : work) take(arrived, state, screen);
}

// A read that follows its source's write in the same pass is held for the next one. If a write and
// a state request arrive together in pass 7, the write goes out with scan 7, the state request is
// taken again in pass 8, and it is answered after scan 8.
void ControlHub::take(Arrived& arrived, ControllerState& state, ScreenDevice& screen) {
  const auto found = sources_.find(arrived.source);
  if (found == sources_.end()) return;  // closed since
  Source& source = found->second;
  const bool readAfterItsWrite = arrived.kind == Arrived::Kind::request &&
                                 isRead(arrived.request.op) && source.lastWritePass == pass_;
  if (readAfterItsWrite) source.heldIn = pass_;
  // Once one item is held, everything later from that source in this pass is held behind it, so
  // nothing overtakes the read. Other sources go on.
  if (source.heldIn == pass_) {
    held_.push_back(std::move(arrived));
    return;
  }
  switch (arrived.kind) {
    case Arrived::Kind::request:
      return applyRequest(arrived.source, source, arrived, state, screen);
    case Arrived::Kind::batch:
      return applyBatch(arrived.source, source, arrived, state, screen);
    case Arrived::Kind::refusal:
      return answer(arrived.source, source,
                    errorReply(std::move(arrived.refusal), std::move(arrived.id)));
    case Arrived::Kind::endOfInput:
      stopAsked_ = true;
      return;
  }
}

void ControlHub::applyRequest(SourceId id, Source& source, Arrived& arrived, ControllerState& state,
                              ScreenDevice& screen) {
  const ControlRequest& request = arrived.request;
  int words = state.highestWord + 1;
  std::string problem = problemOf(request, words);
  // passEnded calls events without testing it, so a source without an event sink must never become
  // a watching one.
  if (problem.empty() && request.op == ControlOp::watch && !source.events)
    problem = "\"watch\" is not taken here: this endpoint has no events";
  if (!problem.empty())
    return answer(id, source, errorReply(std::move(problem), std::move(arrived.id)));
  applyChange(request, state, screen);
  ControlReply reply = okReply(request.op, std::move(arrived.id));
  switch (request.op) {
    case ControlOp::write:
    case ControlOp::writeAll:
      source.lastWritePass = pass_;
      return answerAfterTheScan(id, source, std::move(reply));
    case ControlOp::scan:
      return answerAfterTheScan(id, source, std::move(reply));
    // 0 stands for no write so far; without that test, a source that never wrote would seem to
    // have written just before pass 1.
    case ControlOp::state:
      // The last scan went out with the source's write of the pass before: the inputs it read
      // came in before that write was on the wire.
      if (source.lastWritePass != 0 && source.lastWritePass + 1 == pass_)
        return answerAfterTheScan(id, source, std::move(reply));
      break;
    case ControlOp::watch:
    case ControlOp::unwatch:
      source.watching = request.op == ControlOp::watch;
      break;
    case ControlOp::stop:
      stopAsked_ = true;
      break;
    case ControlOp::configure:
      break;
  }
  reply.state = snapshotOf(state);
  answer(id, source, std::move(reply));
}

// All changes are checked before the first is applied, so a batch takes effect whole or not at
// all. The first problem found is the one reported.
void ControlHub::applyBatch(SourceId id, Source& source, Arrived& arrived, ControllerState& state,
                            ScreenDevice& screen) {
  std::string problem = arrived.changes.empty() ? "a batch needs at least one change" : "";
  int words = state.highestWord + 1;
  bool writes = false;
  for (const ControlRequest& change : arrived.changes) {
    if (!isWrite(change.op) && change.op != ControlOp::configure)
      problem =
          "a batch holds writes and configures, not \"" + std::string(opName(change.op)) + "\"";
    if (problem.empty()) problem = problemOf(change, words);
    if (!problem.empty()) break;
    writes = writes || isWrite(change.op);
  }
  if (!problem.empty())
    return answer(id, source, errorReply(std::move(problem), std::move(arrived.id)));
  for (const ControlRequest& change : arrived.changes) applyChange(change, state, screen);
  // back() needs a non-empty batch, which the check at the top ensures. The reply names the last
  // change's operation.
  ControlReply reply = okReply(arrived.changes.back().op, std::move(arrived.id));
  if (writes) {
    source.lastWritePass = pass_;
    return answerAfterTheScan(id, source, std::move(reply));
  }
  reply.state = snapshotOf(state);
  answer(id, source, std::move(reply));
}

// If an earlier reply to this source already waits for the scan, this one queues behind it to keep
// the order. It keeps the state it was given, as forTheScan is false.
void ControlHub::answer(SourceId id, Source& source, ControlReply reply) {
  if (source.waitsIn == pass_) {
    waiting_.push_back(Waiting{id, std::move(reply), false});
  } else {
    source.replies(reply);
  }
}

void ControlHub::answerAfterTheScan(SourceId id, Source& source, ControlReply reply) {
  source.waitsIn = pass_;
  waiting_.push_back(Waiting{id, std::move(reply), true});
}

void ControlHub::afterScan(const ControllerState& state) {
  if (waiting_.empty()) return;
  // One snapshot serves every reply that waited for the scan.
  const StateSnapshot scanned = snapshotOf(state);
  for (Waiting& waiting : waiting_) {
    if (waiting.forTheScan) waiting.reply.state = scanned;
    send(waiting.source, waiting.reply);
  }
  waiting_.clear();
}

// State watchers are also told of a changed delay or selected word; watching sources hear only of
// changed shown values. The snapshot is built at most once, and not at all when nobody needs it.
void ControlHub::passEnded(const ControllerState& state, const ScreenDevice& /*screen*/) {
  const ShownValues shown = shownValuesOf(state);
  std::optional<StateSnapshot> snapshot;
  if (!stateWatchers_.empty()) {
    const Watched watched{shown, state.cpuDelay, state.selectedWord};
    if (watched != lastWatched_) {
      lastWatched_ = watched;
      snapshot = snapshotOf(state);
      for (const StateWatcher& watcher : stateWatchers_) watcher(*snapshot);
    }
  }
  if (shown == lastShown_) return;
  lastShown_ = shown;
  for (auto& [id, source] : sources_) {
    if (!source.watching) continue;
    if (!snapshot) snapshot = snapshotOf(state);
    source.events(*snapshot);
  }
}

bool ControlHub::atKeyRead() {
  // A stop submitted during this call is merely queued: it shows in the result only after
  // afterKeyCommands has taken it.
  for (ControlEndpoint* endpoint : endpoints_) endpoint->takeArrived();
  return stopAsked_;
}

void ControlHub::duringLongWait() {
  for (ControlEndpoint* endpoint : endpoints_) endpoint->duringLongWait();
}

bool ControlHub::answersWhileSpinning() const {
  return std::any_of(endpoints_.begin(), endpoints_.end(), [](const ControlEndpoint* endpoint) {
    return endpoint->answersWhileSpinning();
  });
}

void ControlHub::whileSpinning(std::chrono::steady_clock::time_point deadline) {
  for (ControlEndpoint* endpoint : endpoints_) {
    if (endpoint->answersWhileSpinning()) endpoint->whileSpinning(deadline);
  }
}

void ControlHub::finish(std::chrono::milliseconds longest) {
  // Replies waiting for a scan become errors, as no scan will follow; the others are complete and
  // go out as they are. Held requests come next, then new arrivals, which keeps each source's
  // order.
  for (Waiting& waiting : waiting_) {
    send(waiting.source,
         waiting.forTheScan ? errorReply(notApplied, std::move(waiting.reply.id)) : waiting.reply);
  }
  waiting_.clear();
  std::deque<Arrived> left;
  left.swap(held_);
  {
    const std::lock_guard<std::mutex> hold(arrivedLock_);
    for (Arrived& arrived : arrived_) left.push_back(std::move(arrived));
    arrived_.clear();
  }
  for (Arrived& arrived : left) {
    // End of input carries no request, so it gets no reply.
    if (arrived.kind == Arrived::Kind::endOfInput) continue;
    // A refusal is still the better answer: the request could not have been applied anyway.
    const bool refused = arrived.kind == Arrived::Kind::refusal;
    send(arrived.source,
         errorReply(refused ? std::move(arrived.refusal) : notApplied, std::move(arrived.id)));
  }
  // Endpoints finish last, so that the replies just sent are among those they write out.
  for (ControlEndpoint* endpoint : endpoints_) endpoint->finish(longest);
}

void ControlHub::send(SourceId source, const ControlReply& reply) {
  const auto found = sources_.find(source);
  if (found != sources_.end()) found->second.replies(reply);
}

// The values of the state as the screen shows them, with what the lines reach and when.
StateSnapshot ControlHub::snapshotOf(const ControllerState& state) const {
  LineBackEnd::PortDescription lines = describe_(comIndexOf(state.comPort));
  StateSnapshot snapshot;
  snapshot.pass = pass_;
  // Seconds count from the hub's construction.
  snapshot.seconds = std::chrono::duration<double>(clock_() - start_).count();
  snapshot.device = std::move(lines.device);
  snapshot.backEnd = std::move(lines.backEnd);
  snapshot.delay = state.cpuDelay;
  snapshot.selected = state.selectedWord;
  snapshot.shown = shownValuesOf(state);
  return snapshot;
}

}  // namespace pellamorvint
