// Any lines from a control client, through the whole main cycle: the key commands, the requests
// applied after them, the scan on the simulated module and the status view on a headless screen
// device. At every key read the state record must hold its invariants whatever the requests
// asked, no screen operation may fail, and every line that comes back must be one JSON object:
// a reply with "ok", or an event.
//
// Input: request lines separated by line feeds; an empty line ends one pass's requests. The end
// of the input ends the run as Esc does.

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "control/control_hub.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/simulated_run.h"
#include "fuzz/state_invariants.h"

using namespace pellamorvint;
using pellamorvint::fuzzing::checkInvariants;
using pellamorvint::fuzzing::require;
using pellamorvint::fuzzing::runMainCycle;
using pellamorvint::fuzzing::SimulatedRun;

namespace {

void checkLine(const std::string& line) {
  const nlohmann::json reply = nlohmann::json::parse(line, nullptr, false);
  require(reply.is_object(), "a reply is not one JSON object");
  const bool isReply = reply.contains("ok") && reply["ok"].is_boolean();
  require(isReply || reply.value("event", "") == "change", "a line is neither reply nor event");
  if (isReply && !reply["ok"]) require(reply["error"].is_string(), "an error without its reason");
}

// At each key read: the invariants, then the next pass's requests to the hub.
class RequestingKeyboard : public Keyboard {
 public:
  RequestingKeyboard(std::string_view input, ControlHub& hub, ControlHub::SourceId source,
                     const ControllerState& state, const ScreenDevice& screen)
      : input_(input), hub_(hub), source_(source), state_(state), screen_(screen) {}

  std::string readKey() override {
    checkInvariants(state_, screen_);
    if (input_.empty()) return escKeyText;
    for (;;) {
      const std::size_t end = input_.find('\n');
      const std::string_view line = input_.substr(0, end);
      input_.remove_prefix(end == std::string_view::npos ? input_.size() : end + 1);
      if (line.empty() || input_.empty()) {
        if (!line.empty()) hub_.submit(source_, std::string(line));
        return {};
      }
      hub_.submit(source_, std::string(line));
    }
  }

 private:
  std::string_view input_;
  ControlHub& hub_;
  ControlHub::SourceId source_;
  const ControllerState& state_;
  const ScreenDevice& screen_;
};

struct Run : SimulatedRun {
  ControlHub hub{[](int) { return LineBackEnd::PortDescription{"simulated module", ""}; }};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto run = std::make_unique<Run>();
  const ControlHub::SourceId source = run->hub.addSource(checkLine);
  RequestingKeyboard keyboard(std::string_view(reinterpret_cast<const char*>(data), size), run->hub,
                              source, run->state, run->screen);
  runMainCycle(*run, keyboard, &run->hub);
  run->hub.finish(std::chrono::milliseconds(0));
  require(!run->screen.inGraphicsMode(), "the display was not given back at the end");
  return 0;
}
