#pragma once
// The control hub: the requests of every endpoint (the control socket and standard input, the
// MQTT bridge, and those to come), typed, in one queue, applied at step 1 of a pass after that
// pass's key commands in the order they arrived, each answered with a typed reply to the source
// that asked. The hub knows no wire format: an endpoint turns its own (JSON lines, topics,
// registers) into ControlRequests, and the ControlReplies back into its own (control_line.h
// does both for JSON lines).
//
// An endpoint's part:
//   SourceId me = hub.addSource(onReply, onEvent);   main thread; one source per client
//   hub.submit(me, request, id);                      any thread; the reply carries id back
//   hub.submitBatch(me, {change, change, ...}, id);   several writes and configures, checked
//                                                     together and applied all or none, one reply
//   hub.submitRefusal(me, why, id);                   what the endpoint could not read, answered
//                                                     with that error in its place in the order
//   hub.submitEndOfInput(me);                         the run ends once what came before it is
//                                                     applied and answered (standard input)
//   hub.removeSource(me);                             main thread; what it sent that was not yet
//                                                     applied is dropped, and nothing more comes
//   hub.addStateWatcher(watcher);                     the state after each pass that changed it
//   hub.addEndpoint(endpoint, showMessage);           asked at every key read (control_endpoint.h)
// Every request submitted gets exactly one reply, on the main thread, in the order its source
// submitted them: ok with the state, or an error, after which nothing was changed. Sinks are
// called on the main thread and must not call back into the hub.
//
// When a reply comes:
//   state, configure, watch, unwatch, stop   at step 1, when applied
//   write, write_all, scan                   after the pass's scan, with the outputs it sent and
//                                            the inputs it read
// A source's replies keep their order: one answered at step 1 behind one of the same source that
// waits for the scan goes out with it. A read (state or scan) after a write of the same source
// is answered with the inputs of a scan that began after that write was on the wire, however the
// requests were batched (on a loop-back plug, write then scan reads back what was written): a
// read in the pass of its source's write waits for the next pass, with everything after it from
// that source, and a state in the pass after the write is answered after that pass's scan.
//
// The main cycle calls the hub, one of its hooks (run/pass_hook.h), on its one thread:
//   afterKeyCommands  step 1: applies what arrived
//   afterScan         step 2 done: the replies that waited for the scan
//   passEnded         after the status view: an event to each watching source when a value that
//                     the value log follows changed, and the state to each state watcher when
//                     anything of the state object but the pass and time did
//   atKeyRead         step 5: the endpoints take in what arrived, without waiting
// No client can hold a pass up: endpoints never wait, and a client that does not read its
// replies is closed once they pile up.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/control_endpoint.h"
#include "control/control_reply.h"
#include "control/control_request.h"
#include "control/state_snapshot.h"
#include "iolink/line_back_end.h"
#include "model/controller_state.h"
#include "model/shown_values.h"
#include "output/message_sink.h"
#include "run/pass_hook.h"
#include "screen/screen_device.h"

namespace pellamorvint {

class ControlHub final : public PassHook {
 public:
  using SourceId = std::uint64_t;
  using ReplySink = std::function<void(const ControlReply& reply)>;
  // A watching source's event: the state of a pass that changed a value the value log follows.
  using EventSink = std::function<void(const StateSnapshot& state)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // What drives COM port comIndex (0-3), for the state's "device" and "backend".
  using Describe = std::function<LineBackEnd::PortDescription(int comIndex)>;

  explicit ControlHub(
      Describe describe, Clock clock = [] { return std::chrono::steady_clock::now(); });
  // The endpoints are finished, if the run did not: no client is left pointing at the hub.
  ~ControlHub();
  ControlHub(const ControlHub&) = delete;
  ControlHub& operator=(const ControlHub&) = delete;

  // A source without an event sink cannot watch: its watch is refused.
  SourceId addSource(ReplySink replies, EventSink events = nullptr);
  void removeSource(SourceId source);
  // Attaches the endpoint; it is asked at every key read from then on.
  void addEndpoint(ControlEndpoint& endpoint, MessageSink showMessage);
  // Told the state on the main thread at the end of the first pass and of each pass that
  // changed a shown value, the delay or the selected word: for a bridge that makes its own text
  // of the state, on a thread of its own, so that the pass only copies a few values.
  using StateWatcher = std::function<void(const StateSnapshot& state)>;
  void addStateWatcher(StateWatcher watcher);

  // From any thread.
  void submit(SourceId source, ControlRequest request, RequestId id = {});
  void submitBatch(SourceId source, std::vector<ControlRequest> changes, RequestId id = {});
  void submitRefusal(SourceId source, std::string why, RequestId id = {});
  void submitEndOfInput(SourceId source);

  void afterKeyCommands(ControllerState& state, ScreenDevice& screen) override;
  void afterScan(const ControllerState& state) override;
  void passEnded(const ControllerState& state, const ScreenDevice& screen) override;
  // True once a stop request was applied: the run ends at this key read, as by Esc.
  bool atKeyRead() override;
  // Within a long wait of the pass: each endpoint answers what it can at once.
  void duringLongWait();
  // Whether an endpoint answers within a wait that spins whole, and such a spin: each of those
  // endpoints answers what it can before `deadline`.
  bool answersWhileSpinning() const;
  void whileSpinning(std::chrono::steady_clock::time_point deadline);
  // A stop request (or the end of an input) was applied.
  bool stopAsked() const { return stopAsked_; }

  // After the last pass: every request still waiting gets an error, as no pass will apply it,
  // then the endpoints write out what is queued and close.
  void finish(std::chrono::milliseconds longest = std::chrono::milliseconds(250));

 private:
  struct Arrived {
    enum class Kind { request, batch, refusal, endOfInput };
    SourceId source;
    Kind kind;
    RequestId id;
    ControlRequest request;               // request
    std::vector<ControlRequest> changes;  // batch
    std::string refusal;                  // refusal
  };
  struct Source {
    ReplySink replies;
    EventSink events;
    bool watching = false;
    std::uint64_t lastWritePass = 0;  // whose scan put its last write on the wire; 0: none
    std::uint64_t heldIn = 0;         // the pass in which its requests wait for the next one
    std::uint64_t waitsIn = 0;        // the pass in which a reply of it waits for the scan
  };
  struct Waiting {
    SourceId source;
    ControlReply reply;
    bool forTheScan;  // its state is the one after the scan; else it is whole already
  };

  void submitArrived(Arrived arrived);
  void take(Arrived& arrived, ControllerState& state, ScreenDevice& screen);
  void applyRequest(SourceId id, Source& source, Arrived& arrived, ControllerState& state,
                    ScreenDevice& screen);
  void applyBatch(SourceId id, Source& source, Arrived& arrived, ControllerState& state,
                  ScreenDevice& screen);
  // Answered now, or behind the source's reply that waits for the scan.
  void answer(SourceId id, Source& source, ControlReply reply);
  void answerAfterTheScan(SourceId id, Source& source, ControlReply reply);
  void send(SourceId source, const ControlReply& reply);
  StateSnapshot snapshotOf(const ControllerState& state) const;

  Describe describe_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::uint64_t pass_ = 0;  // the pass running, counted from 1
  bool stopAsked_ = false;

  std::mutex arrivedLock_;
  std::deque<Arrived> arrived_;  // guarded by arrivedLock_

  std::map<SourceId, Source> sources_;
  SourceId nextSource_ = 1;
  std::vector<ControlEndpoint*> endpoints_;
  std::deque<Arrived> held_;      // for the next pass, in the order they arrived
  std::vector<Waiting> waiting_;  // for this pass's scan
  std::optional<ShownValues> lastShown_;
  // What the state watchers were last told, but the pass and the time.
  struct Watched {
    ShownValues shown;
    float delay;
    int selected;
    bool operator==(const Watched&) const = default;
  };
  std::vector<StateWatcher> stateWatchers_;
  std::optional<Watched> lastWatched_;
};

}  // namespace pellamorvint
