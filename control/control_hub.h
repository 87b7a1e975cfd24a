#pragma once
// The control interface inside the run. Other programs' requests (control_request.h) wait in
// one queue and are applied at step 1 of a pass, after that pass's key commands, in the order
// they arrived; replies go back to the source that asked, each on one line.
//
// The main cycle calls the hub, one of its hooks (run/pass_hook.h), at four places of every
// pass, all on its one thread:
//   afterKeyCommands  step 1: applies what arrived; state, configure, watch and stop are
//                     answered at once
//   afterScan         step 2 done: write, write_all and scan are answered with the inputs that
//                     this scan read (the outputs they set went out in it)
//   passEnded         after the status view: an event to each watching source when a value
//                     that the value log follows changed, and the state to each state
//                     watcher when anything of the state object but the pass and time did
//   atKeyRead         step 5: the endpoints take in what arrived, without waiting
// No client can hold a pass up: endpoints never wait, and a client that does not read its
// replies is closed once they pile up.
//
// submit() may be called from any thread (a bridge with a network thread of its own); sources
// and endpoints are added and removed on the main thread, and every reply is given there.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "control/control_endpoint.h"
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
  // Takes one reply or event line, without its line end.
  using ReplySink = std::function<void(const std::string& line)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // What drives COM port comIndex (0-3), for the state's "device" and "backend".
  using Describe = std::function<LineBackEnd::PortDescription(int comIndex)>;

  explicit ControlHub(
      Describe describe, Clock clock = [] { return std::chrono::steady_clock::now(); });
  // The endpoints are finished, if the run did not: no client is left pointing at the hub.
  ~ControlHub();
  ControlHub(const ControlHub&) = delete;
  ControlHub& operator=(const ControlHub&) = delete;

  // Events of a watching source go to eventSink where one is given (an endpoint that writes
  // them out in batches), else to sink with the replies.
  SourceId addSource(ReplySink sink, ReplySink eventSink = nullptr);
  // Its requests not yet applied are dropped, and nothing more is sent to it.
  void removeSource(SourceId source);
  // Attaches the endpoint; it is asked at every key read from then on.
  void addEndpoint(ControlEndpoint& endpoint, MessageSink showMessage);
  // Told the state on the main thread at the end of the first pass and of each pass that
  // changed a shown value, the delay or the selected word: for a bridge that makes its own text
  // of the state, on a thread of its own, so that the pass only copies a few values.
  using StateWatcher = std::function<void(const StateSnapshot& state)>;
  void addStateWatcher(StateWatcher watcher);

  // From any thread: one request line as it came, without its line end.
  void submit(SourceId source, std::string line);
  // From any thread: the source's input has ended (standard input at its end), and the run ends
  // as by a stop request once what came before it is applied.
  void submitEndOfInput(SourceId source);

  void afterKeyCommands(ControllerState& state, ScreenDevice& screen) override;
  void afterScan(const ControllerState& state) override;
  void passEnded(const ControllerState& state, const ScreenDevice& screen) override;
  // True once a stop request was applied: the run ends at this key read, as by Esc.
  bool atKeyRead() override;
  // A stop request was applied in this pass.
  bool stopAsked() const { return stopAsked_; }

  // After the last pass: every request still waiting gets an error, as no pass will apply it,
  // then the endpoints write out what is queued and close.
  void finish(std::chrono::milliseconds longest = std::chrono::milliseconds(250));

  // An error line as every refusal looks: {"id":...,"ok":false,"error":"..."}.
  static std::string errorLine(const std::string& why,
                               const std::optional<nlohmann::ordered_json>& id = std::nullopt);

 private:
  struct Arrived {
    SourceId source;
    std::string line;
    bool endOfInput = false;
  };
  struct Source {
    ReplySink sink;
    ReplySink eventSink;
    bool watching = false;
  };
  struct AfterScan {
    SourceId source;
    std::optional<nlohmann::ordered_json> id;
    ControlOp op;
  };

  void apply(SourceId source, const std::string& line, ControllerState& state,
             ScreenDevice& screen);
  // Empty when the request was applied; else why not (nothing was changed).
  std::string applyChange(const ControlRequest& request, ControllerState& state,
                          ScreenDevice& screen);
  void send(SourceId source, const std::string& line);
  StateSnapshot snapshotOf(const ControllerState& state) const;
  std::string okLine(const std::optional<nlohmann::ordered_json>& id, ControlOp op,
                     const ControllerState& state) const;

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
  std::vector<AfterScan> afterScan_;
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
