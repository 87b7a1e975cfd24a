#pragma once
// What an optional back-end offers the program, as one entry. Its folder defines it, in
// platform/<name>/<name>_entry.cpp, as `const BackEndEntry <name>BackEnd`; the build lists the
// entries of the back-ends it built in (builtInBackEnds(), written by app/CMakeLists.txt from
// cmake/optional_back_ends.cmake), and app/back_ends.cpp reaches every back-end through them
// alone. A back-end left out of the build has no entry: what the run plan needs of it is refused
// by name (run/run_plan.h, BackEndNeed), before anything runs.
//
// An entry fills in what its back-end offers and leaves the rest empty:
//   screen    a display with its own keyboard, for the --display value it serves
//   lines     the line back-end for the line choices it serves
//   endpoint  a way in for other programs' requests, or a hook of its own in every pass; one
//             that also sees the frame and adds keys (the web page)
//   ports     --list-ports, or a fuller listing that takes the place of another's
//   helper    the program started again by itself as a helper process (the FTDI guardian)
//   check     what the plan names that this back-end can never use, refused before the run
//
// A new endpoint (a web page) is: its option read into Options and its part of the plan
// (app/command_line.cpp, app/run_planner.cpp: its field in RunPlan, and a BackEndNeed when it is
// asked for), then its folder with an entry whose `endpoint` opens it, as
// platform/modbus/modbus_entry.cpp opens the Modbus TCP server:
//
//   const BackEndEntry modbusBackEnd{.name = "modbus", .endpoint = openServer};
//
// and its line in cmake/optional_back_ends.cmake. Nothing in app/back_ends.cpp changes.

#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "control/control_endpoint.h"
#include "control/screen_endpoint.h"
#include "controller/keyboard.h"
#include "iolink/line_back_end.h"
#include "run/fatal_signals.h"
#include "run/pass_hook.h"
#include "run/run_plan.h"
#include "screen/display.h"

namespace pellamorvint {

// A display with its own keyboard (the window, the terminal), as its back-end opened it.
struct OpenedScreen {
  std::unique_ptr<Display> display;
  Keyboard* keyboard = nullptr;
  std::string problem;  // without a display: why the back-end could not be had at all
};
template <typename BackEnd>
OpenedScreen openedScreen(std::unique_ptr<BackEnd> backEnd) {
  Keyboard* keyboard = backEnd.get();
  return {std::move(backEnd), keyboard, {}};
}

struct ScreenOffer {
  DisplayChoice choice;
  OpenedScreen (*open)() = nullptr;
  // Empty when it can show the screen here, for --display=auto; else why not, for the user.
  std::string (*whyNot)() = nullptr;
  // A back-end in a module of its own: "loaded when used", or "not installed"; nullptr for one
  // linked into the program.
  std::string (*moduleState)() = nullptr;
};

struct LineOffer {
  bool (*serves)(LineChoice choice) = nullptr;
  // Opens no port yet: a port or adapter is opened when the scan first reaches it.
  std::unique_ptr<LineBackEnd> (*open)(const LinePlan& plan, LineBackEndSetup setup) = nullptr;
};

// What a fatal signal must undo of an endpoint before the program ends, owned with it.
class EndpointRestore : public SignalSafeRestore {
 public:
  virtual ~EndpointRestore() = default;
};

// What an endpoint opened for the run. Either part may be there: an endpoint of the control hub
// (requests in, replies out), and a hook that takes part in every pass itself, after the run's
// files and the hub.
struct OpenedEndpoint {
  std::unique_ptr<ControlEndpoint> endpoint;
  std::unique_ptr<PassHook> hook;
  // What a fatal signal must undo of it (a socket's file), if anything.
  std::unique_ptr<EndpointRestore> onFatalSignal;
  // An endpoint that sees the frame and adds keys (a web page): `endpoint` itself, or nullptr.
  // The run hands it the display and the keyboard as composed, and uses what it gives back.
  ScreenEndpoint* seesTheScreen = nullptr;
  // What the user is told on standard error before a screen takes the terminal (where a page
  // is, a token made for this run).
  std::vector<std::string> startLines;
};
// Opens what the plan asks of this endpoint; checks its settings and connects nothing yet.
// Nothing opened and `problem` empty: the plan does not ask for it. Nothing opened and `problem`
// set: the one line that says why it cannot be had, and the program does not start.
using EndpointOffer = OpenedEndpoint (*)(const RunPlan& plan, std::string& problem);

struct PortListOffer {
  void (*list)(std::ostream& out, const ComDevices& given) = nullptr;
  // The back-end whose listing this one takes the place of, as it lists the same ports with more
  // to say; nullptr for none.
  const char* replaces = nullptr;
};

struct HelperOffer {
  const char* command = nullptr;  // the first argument that makes the program this helper
  int (*run)(const std::vector<std::string>& arguments) = nullptr;  // the arguments after it
};

struct BackEndEntry {
  const char* name = nullptr;  // its folder under platform/, as its BackEndNeed names it
  std::optional<ScreenOffer> screen = std::nullopt;
  std::optional<LineOffer> lines = std::nullopt;
  EndpointOffer endpoint = nullptr;
  std::optional<PortListOffer> ports = std::nullopt;
  std::optional<HelperOffer> helper = std::nullopt;
  // Empty when everything the plan names for this back-end is well-formed; else why it can never
  // be used, in one line (an adapter's descriptor that does not parse, a tty that is no port).
  std::string (*check)(const RunPlan& plan) = nullptr;
};

// The entries of the optional back-ends built into this program, in the order of
// cmake/optional_back_ends.cmake.
std::span<const BackEndEntry* const> builtInBackEnds();

}  // namespace pellamorvint
