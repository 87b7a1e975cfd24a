// Any lines from a control client, through the whole main cycle: the key commands, the requests
// applied after them, the scan on the simulated module and the status view on a headless screen
// device. At every key read the state record must hold its invariants whatever the requests
// asked, no screen operation may fail, and every line that comes back must be one JSON object:
// a reply with "ok", or an event. Every request line gets exactly one reply, in order, with the
// request's id where it has one.
//
// Input: request lines separated by line feeds; an empty line ends one pass's requests. The end
// of the input ends the run as Esc does.

#include <cstdint>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "control/control_hub.h"
#include "control/control_line.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/simulated_run.h"
#include "fuzz/state_invariants.h"

using namespace pellamorvint;
using pellamorvint::fuzzing::checkInvariants;
using pellamorvint::fuzzing::require;
using pellamorvint::fuzzing::runMainCycle;
using pellamorvint::fuzzing::SimulatedRun;

namespace {

nlohmann::json checkLine(const std::string& line) {
  nlohmann::json reply = nlohmann::json::parse(line, nullptr, false);
  require(reply.is_object(), "a reply is not one JSON object");
  const bool isReply = reply.contains("ok") && reply["ok"].is_boolean();
  require(isReply || reply.value("event", "") == "change", "a line is neither reply nor event");
  if (isReply && !reply["ok"]) require(reply["error"].is_string(), "an error without its reason");
  return reply;
}

// The requests sent and not yet answered, oldest first: a reply answers the oldest, and carries
// its id, read here by the library apart from the program's own reading of it.
class Answers {
 public:
  void sent(std::string_view line) { waiting_.emplace_back(line); }
  void replied(const ControlReply& reply) {
    require(!waiting_.empty(), "a reply to no request");
    const nlohmann::json got = checkLine(replyLine(reply));
    require(got.contains("ok"), "a reply without \"ok\"");
    if (got.contains("id")) {
      const nlohmann::json asked = nlohmann::json::parse(waiting_.front(), nullptr, false);
      require(asked.is_object() && asked.contains("id"), "an id that the request did not have");
      require(asked["id"] == got["id"], "the id came back changed");
    }
    waiting_.pop_front();
  }
  bool allAnswered() const { return waiting_.empty(); }

 private:
  std::deque<std::string> waiting_;
};

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// At each key read: the invariants, then the next pass's requests to the hub.
class RequestingKeyboard : public Keyboard {
 public:
  RequestingKeyboard(std::string_view input, ControlHub& hub, ControlHub::SourceId source,
                     Answers& answers, const ControllerState& state, const ScreenDevice& screen)
      : input_(input),
        hub_(hub),
        source_(source),
        answers_(answers),
        state_(state),
        screen_(screen) {}

  std::string readKey() override {
    checkInvariants(state_, screen_);
    if (input_.empty()) return escKeyText;
    for (;;) {
      const std::size_t end = input_.find('\n');
      const std::string_view line = input_.substr(0, end);
      input_.remove_prefix(end == std::string_view::npos ? input_.size() : end + 1);
      if (line.empty() || input_.empty()) {
        if (!line.empty()) submit(line);
        return {};
      }
      submit(line);
    }
  }

 private:
  // As a line endpoint hands them on: blank lines are none.
  void submit(std::string_view line) {
    if (blank(line)) return;
    answers_.sent(line);
    submitLine(hub_, source_, line);
  }

  std::string_view input_;
  ControlHub& hub_;
  ControlHub::SourceId source_;
  Answers& answers_;
  const ControllerState& state_;
  const ScreenDevice& screen_;
};

struct Run : SimulatedRun {
  ControlHub hub{[](int) { return LineBackEnd::PortDescription{"simulated module", ""}; }};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto run = std::make_unique<Run>();
  Answers answers;
  const ControlHub::SourceId source =
      run->hub.addSource([&answers](const ControlReply& reply) { answers.replied(reply); },
                         [](const StateSnapshot& state) { checkLine(eventLine(state)); });
  RequestingKeyboard keyboard(std::string_view(reinterpret_cast<const char*>(data), size), run->hub,
                              source, answers, run->state, run->screen);
  runMainCycle(*run, keyboard, &run->hub);
  run->hub.finish(std::chrono::milliseconds(0));
  require(answers.allAnswered(), "a request got no reply");
  require(!run->screen.inGraphicsMode(), "the display was not given back at the end");
  return 0;
}
