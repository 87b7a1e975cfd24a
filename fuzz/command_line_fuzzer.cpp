// Any argument vector: the command line and the run plan made of it give a set-up that holds
// together, or one clear error line (main prints it on standard error and exits with status 2).
// A --keys script that was taken gives only well-formed key texts when it is read, and Esc once
// used up.
//
// Input: the arguments separated by NUL bytes, as the kernel hands them over.

#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_planner.h"
#include "fuzz/fuzz_support.h"
#include "run/key_script.h"

using namespace pellamorvint;
using pellamorvint::fuzzing::ByteReader;
using pellamorvint::fuzzing::require;

namespace {

bool isKeyText(const std::string& text) {
  return text.size() == 1 || (text.size() == 2 && text[0] == '\0');
}

void checkError(const std::string& error) {
  // One line that a terminal shows as it is: no line ends or other control characters.
  for (char c : error) {
    const auto byte = static_cast<unsigned char>(c);
    require(byte >= 0x20 && byte != 0x7F, "an error text holds a control character");
  }
}

// The displays to try: at least one, never "auto", and headless, which can always be had, only
// last.
void checkPlan(const RunPlan& plan) {
  const std::vector<DisplayChoice>& tried = plan.display.tried;
  require(!tried.empty(), "a plan without a display to try");
  for (std::size_t i = 0; i < tried.size(); ++i) {
    require(tried[i] != DisplayChoice::automatic, "a plan tries the display \"auto\"");
    require(tried[i] != DisplayChoice::headless || i + 1 == tried.size(),
            "a plan tries a display after headless");
  }
  require(!plan.selfTestWords || (!plan.keys && !plan.control && !plan.mqtt.url),
          "a self-test that others could drive");
  require(plan.lines.choice != LineChoice::simulated || plan.needs.empty() || plan.mqtt.url,
          "the simulated module needs an optional back-end");
}

void checkScript(const KeyScript& script) {
  for (const ScriptElement& element : script) {
    if (element.idleReads > 0) {
      require(element.key.text.empty(), "an idle element carries a key");
    } else {
      require(element.key.text.empty() || isKeyText(element.key.text),
              "a script key is no key text");
    }
  }
  // Every read gives no key, or a key text; a headless run ends with Esc when the script is out.
  ScriptedKeyboard keyboard(script, nullptr);
  std::size_t keysGiven = 0;
  for (int read = 0; read < 4096; ++read) {
    const std::string text = keyboard.readKey();
    require(text.empty() || isKeyText(text), "a script read gives no key text");
    if (!text.empty() && ++keysGiven > script.size()) {
      require(text == escKeyText, "a used-up script gives something other than Esc");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader input(data, size);
  std::vector<std::string> arguments;
  while (!input.atEnd()) arguments.emplace_back(input.textUntil('\0'));

  const CommandLine commandLine = parseCommandLine(arguments);
  if (!commandLine.error.empty()) {
    checkError(commandLine.error);
    return 0;
  }
  const Options& options = commandLine.options;
  for (const std::string& device : options.comDevice) {
    require(device.empty() || options.serial, "a COM device without --serial");
  }
  require(!options.tracePath || !options.tracePath->empty(), "an empty trace path was taken");
  require(!options.screenshotPath || !options.screenshotPath->empty(),
          "an empty screenshot path was taken");
  if (options.keys) checkScript(*options.keys);
  const PlannedRun planned = planRun(options);
  if (!planned.error.empty()) {
    checkError(planned.error);
    return 0;
  }
  checkPlan(planned.plan);
  return 0;
}
