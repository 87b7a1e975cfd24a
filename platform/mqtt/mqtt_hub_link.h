#pragma once
// The bridge's one contact with the control hub: the commands from the broker go in as control
// requests of one source, and what the bridge needs of the replies and the state comes out. The
// rest of the bridge knows nothing of the hub's interface.
//
// Threads: attach() and detach() on the main thread, before the first pass and after the last;
// the listener is called there too, from the passes. submit() from any thread (the bridge's I/O
// thread), and a no-op once detached.

#include <functional>
#include <mutex>
#include <string>

#include "control/control_hub.h"
#include "control/state_snapshot.h"

namespace pellamorvint {

class MqttHubLink {
 public:
  struct Listener {
    // A command was refused: its error line, {"id":...,"ok":false,"error":"..."}.
    std::function<void(std::string line)> refused;
    // A command was applied (the outputs it set went out in this pass's scan).
    std::function<void()> applied;
    // The state at the end of a pass that changed it.
    std::function<void(const StateSnapshot& state)> stateChanged;
  };

  void attach(ControlHub& hub, Listener listener);
  // One command as a control request line; false once detached (the run has ended).
  bool submit(std::string request);
  // Nothing is submitted from now on.
  void detach();

 private:
  std::mutex lock_;
  ControlHub* hub_ = nullptr;  // guarded by lock_
  ControlHub::SourceId source_ = 0;
};

}  // namespace pellamorvint
