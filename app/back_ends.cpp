#include "app/back_ends.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>

#include "app/control_socket_path.h"
#include "control/stdio_endpoint.h"
#include "control/unix_socket_endpoint.h"
#include "platform/headless/headless_display.h"
#include "platform/headless/png_screenshot.h"
#include "platform/simulator/simulated_lines.h"

// The headless display and the simulated module are always there; every other back-end is
// reached through its entry, and nothing here asks which back-ends are built in.
namespace pellamorvint {

namespace {

const BackEndEntry* builtIn(std::string_view name) {
  for (const BackEndEntry* entry : builtInBackEnds()) {
    if (entry->name == name) return entry;
  }
  return nullptr;
}

const ScreenOffer* screenFor(DisplayChoice choice) {
  for (const BackEndEntry* entry : builtInBackEnds()) {
    if (entry->screen && entry->screen->choice == choice) return &*entry->screen;
  }
  return nullptr;
}

std::string leftOutLine(const std::string& what, std::string_view backEnd,
                        const std::string& instead) {
  std::string option = "PELLAMORVINT_WITH_";
  for (char c : backEnd) option += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "the " + what + " is not built into this program (built with " + option + "=OFF); " +
         instead;
}

// The displays that are built in, but the one asked for, as the way out.
std::string otherDisplays(DisplayChoice missing) {
  std::string others;
  for (const BackEndEntry* entry : builtInBackEnds()) {
    if (entry->screen && entry->screen->choice != missing)
      others += "--display=" + std::string(displayName(entry->screen->choice)) + " or ";
  }
  return "use " + others + "--display=headless";
}

}  // namespace

std::string backEndProblem(const RunPlan& plan) {
  const std::vector<DisplayChoice>& displays = plan.display.tried;
  if (displays.size() == 1 && displays.front() != DisplayChoice::headless &&
      !screenFor(displays.front())) {
    const std::string name(displayName(displays.front()));
    return leftOutLine(name + " display", name, otherDisplays(displays.front()));
  }
  for (const BackEndNeed& need : plan.needs) {
    if (!builtIn(need.backEnd)) return leftOutLine(need.what, need.backEnd, need.instead);
  }
  for (const BackEndEntry* entry : builtInBackEnds()) {
    if (!entry->check) continue;
    if (std::string problem = entry->check(plan); !problem.empty()) return problem;
  }
  return {};
}

std::string displayModulesListed() {
  std::string listed;
  for (const BackEndEntry* entry : builtInBackEnds()) {
    if (!entry->screen || !entry->screen->moduleState) continue;
    listed += (listed.empty() ? "" : ", ") + std::string(displayName(entry->screen->choice)) +
              " (module, " + entry->screen->moduleState() + ")";
  }
  return listed;
}

std::optional<int> runHelperProcess(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::nullopt;
  for (const BackEndEntry* entry : builtInBackEnds()) {
    if (entry->helper && arguments[0] == entry->helper->command)
      return entry->helper->run(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  }
  return std::nullopt;
}

void listPorts(std::ostream& out, const RunPlan& plan) {
  const std::span<const BackEndEntry* const> entries = builtInBackEnds();
  const auto replaced = [&entries](const BackEndEntry& listing) {
    return std::any_of(entries.begin(), entries.end(), [&listing](const BackEndEntry* other) {
      return other->ports && other->ports->replaces &&
             std::string_view(other->ports->replaces) == listing.name;
    });
  };
  bool listed = false;
  for (const BackEndEntry* entry : entries) {
    if (!entry->ports || replaced(*entry)) continue;
    entry->ports->list(out, plan.lines.comDevices);
    listed = true;
  }
  if (!listed) out << "No serial ports: the serial line back-end is not built into this program.\n";
}

// ---- The display ------------------------------------------------------------------------------

struct DisplayBackEnd::Chosen {
  HeadlessDisplay headless;
  NobodyTyping nobodyTyping;
  std::optional<NoDisplay> noDisplay;
  OpenedScreen device;  // the window or the terminal
  Display* shown = nullptr;
  Keyboard* keyboard = nullptr;
  std::optional<ScreenshotDisplay> screenshot;
  std::string headlessBecause;  // why --display=auto went on to headless

  void show(DisplayChoice choice, bool keyScript) {
    if (choice == DisplayChoice::headless) {
      shown = &headless;
      if (!keyScript) keyboard = &nobodyTyping;
      return;
    }
    // backEndProblem has refused a display that is not built in.
    const ScreenOffer* screen = screenFor(choice);
    device = screen ? screen->open() : OpenedScreen{};
    if (!device.display) return useNone(std::move(device.problem));
    shown = device.display.get();
    keyboard = device.keyboard;
  }
  // No display could be used at all: the fatal report follows, saying why.
  void useNone(std::string problem) { shown = &noDisplay.emplace(std::move(problem)); }
};

namespace {

// A run that is not its terminal's foreground job would be stopped at its first output there.
constexpr char inTheBackground[] =
    "the terminal is the foreground job's (this one runs in the background)";

// Empty when the display can show the screen here; else why not, in words for the user.
std::string whyNoDisplayHere(DisplayChoice choice, const DisplayPlan& plan) {
  if (choice == DisplayChoice::headless) return {};
  if (choice == DisplayChoice::terminal && !plan.terminalRefused.empty())
    return plan.terminalRefused;
  const ScreenOffer* screen = screenFor(choice);
  if (!screen)
    return "the " + std::string(displayName(choice)) + " display is not built into this program";
  const std::string whyNot = screen->whyNot();
  if (whyNot.empty() && choice == DisplayChoice::terminal && plan.terminalOnlyInForeground &&
      tcgetpgrp(STDIN_FILENO) != getpgrp()) {
    return inTheBackground;
  }
  return whyNot;
}

using Refusals = std::vector<std::pair<DisplayChoice, std::string>>;

// "no window, as ..., and no terminal, as ...": why no screen at all can be shown.
std::string whyNoScreen(const Refusals& refused) {
  std::string why;
  for (const auto& [choice, whyNot] : refused) {
    why +=
        (why.empty() ? "no " : ", and no ") + std::string(displayName(choice)) + ", as " + whyNot;
  }
  return why;
}

// "no window (...) and no terminal (...)": why the run goes on headless instead.
std::string whyHeadless(const Refusals& refused) {
  std::string why;
  for (const auto& [choice, whyNot] : refused) {
    why += why.empty() ? "" : " and ";
    why += whyNot == inTheBackground
               ? whyNot
               : "no " + std::string(displayName(choice)) + " (" + whyNot + ")";
  }
  return why;
}

}  // namespace

DisplayBackEnd::DisplayBackEnd(const RunPlan& plan, std::optional<OutputFile> screenshot)
    : chosen_(std::make_unique<Chosen>()) {
  const std::vector<DisplayChoice>& tried = plan.display.tried;
  // The display named is shown whatever it meets: if it cannot be had, the mode cannot be given.
  if (tried.size() == 1) {
    chosen_->show(tried.front(), plan.keys.has_value());
  } else {
    Refusals refused;
    for (DisplayChoice choice : tried) {
      std::string whyNot = whyNoDisplayHere(choice, plan.display);
      if (whyNot.empty()) {
        // Headless after the terminal, which a user would have expected: said, with why.
        if (choice == DisplayChoice::headless && !refused.empty() &&
            refused.back().first == DisplayChoice::terminal) {
          chosen_->headlessBecause = whyHeadless(refused);
        }
        chosen_->show(choice, plan.keys.has_value());
        break;
      }
      refused.emplace_back(choice, std::move(whyNot));
    }
    if (!chosen_->shown) {
      chosen_->useNone("no screen can be shown: " + whyNoScreen(refused) +
                       "; --display=headless runs without a screen");
    }
  }
  if (screenshot) {
    chosen_->shown = &chosen_->screenshot.emplace(*chosen_->shown, std::move(*screenshot));
  }
}

DisplayBackEnd::~DisplayBackEnd() = default;

Display& DisplayBackEnd::display() {
  return *chosen_->shown;
}
Keyboard* DisplayBackEnd::keyboard() {
  return chosen_->keyboard;
}

bool DisplayBackEnd::showsAScreen() const {
  return chosen_->device.display != nullptr;
}

const std::string& DisplayBackEnd::headlessBecause() const {
  return chosen_->headlessBecause;
}

bool DisplayBackEnd::screenshotFailed() const {
  return chosen_->screenshot && chosen_->screenshot->failed();
}

void DisplayBackEnd::reportScreenshotFailuresTo(MessageSink sink) {
  if (chosen_->screenshot) chosen_->screenshot->reportFailuresTo(std::move(sink));
}

// ---- The lines --------------------------------------------------------------------------------

std::unique_ptr<LineBackEnd> makeLineBackEnd(const RunPlan& plan, LineBackEndSetup setup) {
  if (plan.lines.choice == LineChoice::simulated) return makeSimulatedLines(std::move(setup));
  for (const BackEndEntry* entry : builtInBackEnds()) {
    if (entry->lines && entry->lines->serves(plan.lines.choice))
      return entry->lines->open(plan.lines, std::move(setup));
  }
  // backEndProblem refuses a plan whose lines no back-end built in serves.
  throw std::logic_error("no line back-end built in serves the plan");
}

// ---- The endpoints ----------------------------------------------------------------------------
//
// Where other programs' requests come from: the control interface's own two endpoints first,
// then each back-end's (its entry's `endpoint`), in the order of the build's list. Each offer
// turns the plan into what it opens for the run, into nothing when the plan does not ask for it,
// or into the one line that says why it cannot be had; all are opened before anything runs, so
// that a socket path or a broker that cannot be used is a bad option. A new endpoint is an entry
// in its own folder (platform/back_end_entry.h), not a line here.

namespace {

// A fatal signal removes the control socket, so that no file is left at its path.
class SocketRemoval final : public EndpointRestore {
 public:
  explicit SocketRemoval(UnixSocketEndpoint& socket) : socket_(socket) {}
  void restoreFromSignalHandler() noexcept override { socket_.removeFromSignalHandler(); }

 private:
  UnixSocketEndpoint& socket_;
};

// --control=stdio.
OpenedEndpoint openStandardStreams(const RunPlan& plan, std::string&) {
  OpenedEndpoint opened;
  if (plan.control && plan.control->stdio) opened.endpoint = std::make_unique<StdioEndpoint>();
  return opened;
}

// --control=unix[:PATH]; for the default path, in a private folder that it makes where it must.
OpenedEndpoint openControlSocket(const RunPlan& plan, std::string& problem) {
  OpenedEndpoint opened;
  if (!plan.control || plan.control->stdio) return opened;
  const std::string& path = plan.control->socketPath;
  if (plan.control->defaultPath) {
    problem = makePrivateFolder(path.substr(0, path.rfind('/')));
    if (!problem.empty()) return opened;
  }
  std::unique_ptr<UnixSocketEndpoint> socket = UnixSocketEndpoint::listen(path, problem);
  if (!socket) return opened;
  opened.onFatalSignal = std::make_unique<SocketRemoval>(*socket);
  opened.endpoint = std::move(socket);
  return opened;
}

}  // namespace

std::string openEndpoints(const RunPlan& plan, std::vector<OpenedEndpoint>& opened) {
  std::vector<EndpointOffer> offers{openStandardStreams, openControlSocket};
  for (const BackEndEntry* entry : builtInBackEnds()) {
    if (entry->endpoint) offers.push_back(entry->endpoint);
  }
  for (EndpointOffer offer : offers) {
    std::string problem;
    OpenedEndpoint endpoint = offer(plan, problem);
    if (!problem.empty()) return problem;
    if (endpoint.endpoint || endpoint.hook) opened.push_back(std::move(endpoint));
  }
  return {};
}

}  // namespace pellamorvint
