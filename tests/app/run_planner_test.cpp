/*
 * Pins down how a command line turns into a plan for a run: which displays to try, which lines to
 * drive, which back ends are needed, what standard output carries, or one reason for refusing.
 * Arguments go through parseCommandLine() and then planRun(), both called in planOf(), and the
 * tests look only at the returned plan or error. Each test walks a table of argument lists with
 * the expected part of the plan, and a failing row is named by its arguments.
 */
#include "app/run_planner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellamorvint {
namespace {

// Expects the parser to accept the arguments, so an error in the returned plan comes from
// planRun() and not from the parsing. The check is an EXPECT because an ASSERT returns without a
// value and cannot stand in a function that returns one.
PlannedRun planOf(const std::vector<std::string>& arguments) {
  const CommandLine line = parseCommandLine(arguments);
  EXPECT_EQ(line.error, "") << arguments.front();
  return planRun(line.options);
}

// Builds the label that a failing row is reported with, one space between arguments: --self-test
// and --report=- give "--self-test --report=-". No arguments give an empty label.
std::string joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
  return text;
}

using enum DisplayChoice;

TEST(RunPlanner, ChoosesTheDisplaysToTry) {
  struct Case {
    std::vector<std::string> arguments;
    // Order matters, as the vectors are compared element by element: {terminal, window} would fail
    // where {window, terminal} is expected.
    std::vector<DisplayChoice> tried;
    // The reason the terminal cannot be used, empty if there is none or the terminal is not tried.
    // A refused terminal still stays in tried: --log=- expects {window, terminal} together with
    // the reason.
    std::string terminalRefused;
  };
  const Case cases[] = {
      {{}, {window, terminal}, ""},
      {{"--display=terminal"}, {terminal}, ""},
      {{"--display=window", "--keys=q"}, {window}, ""},
      // The self-test shows no screen unless one is named, --display=auto too.
      {{"--self-test"}, {headless}, ""},
      {{"--self-test=2", "--display=auto"}, {window, terminal}, ""},
      {{"--self-test", "--display=window"}, {window}, ""},
      // Requests on standard input leave the terminal to them.
      {{"--control=stdio"}, {window, headless}, ""},
      // Driven through the socket, which needs no screen, it goes on headless.
      {{"--control=unix:/tmp/p.sock"}, {window, terminal, headless}, ""},
      {{"--control=unix", "--log=-"},
       {window, terminal, headless},
       "standard output carries the output of --log=-"},
      // The terminal draws on standard output, which an output named "-" takes.
      {{"--log=-"}, {window, terminal}, "standard output carries the output of --log=-"},
      {{"--self-test", "--display=auto", "--report=-"},
       {window, terminal},
       "standard output carries the output of --report=-"},
  };
  for (const Case& c : cases) {
    const PlannedRun planned = planOf(c.arguments);
    ASSERT_EQ(planned.error, "") << joined(c.arguments);
    EXPECT_EQ(planned.plan.display.tried, c.tried) << joined(c.arguments);
    EXPECT_EQ(planned.plan.display.terminalRefused, c.terminalRefused) << joined(c.arguments);
  }
}

TEST(RunPlanner, ChoosesTheLinesAndNamesTheBackEndsTheRunNeeds) {
  struct Case {
    std::vector<std::string> arguments;
    LineChoice lines;
    // Back ends in the order the plan lists them, which need not be that of the arguments:
    // --modbus=1502 given before --mqtt still expects mqtt first and modbus second.
    std::vector<std::string> needs;
  };
  const Case cases[] = {
      {{}, LineChoice::simulated, {}},
      {{"--serial"}, LineChoice::serial, {"serial"}},
      {{"--com2=/dev/ttyUSB0"}, LineChoice::serial, {"serial"}},
      // Bit-bang without --serial is the chip model before the simulated module.
      {{"--bitbang"}, LineChoice::chipModel, {"bitbang"}},
      {{"--bitbang", "--serial"}, LineChoice::bitBang, {"serial", "bitbang"}},
      // An adapter named by its USB name asks for bit-bang, and a device for the real lines.
      {{"--com3=ftdi:i:0x0403:0x6001"}, LineChoice::bitBang, {"serial", "bitbang"}},
      {{"--mqtt=mqtt://broker", "--display=headless"}, LineChoice::simulated, {"mqtt"}},
      {{"--modbus=1502", "--mqtt=mqtt://broker"}, LineChoice::simulated, {"mqtt", "modbus"}},
      {{"--web=8080", "--mqtt=mqtt://b"}, LineChoice::simulated, {"mqtt", "web"}},
  };
  for (const Case& c : cases) {
    const PlannedRun planned = planOf(c.arguments);
    ASSERT_EQ(planned.error, "") << joined(c.arguments);
    EXPECT_EQ(planned.plan.lines.choice, c.lines) << joined(c.arguments);
    std::vector<std::string> needs;
    for (const BackEndNeed& need : planned.plan.needs) {
      needs.push_back(need.backEnd);
      // Both texts must be filled in for every need; only their presence is checked, not their
      // wording.
      EXPECT_FALSE(need.what.empty() || need.instead.empty()) << need.backEnd;
    }
    EXPECT_EQ(needs, c.needs) << joined(c.arguments);
  }
  // COM numbers count from 1 and the slots from 0, so --com2 lands in slot 1 and --com4 in slot 3,
  // while the ports not named keep an empty string.
  const PlannedRun devices = planOf({"--com2=/dev/ttyUSB0", "--com4=ftdi:s:0403:6001:A1"});
  EXPECT_EQ(devices.plan.lines.comDevices,
            (ComDevices{"", "/dev/ttyUSB0", "", "ftdi:s:0403:6001:A1"}));
}

TEST(RunPlanner, TellsWhatStandardOutputCarriesAndWhetherTheRunSaysHowItEnds) {
  struct Case {
    std::vector<std::string> arguments;
    // True in the rows that give an output option as "-". It does not depend on the flag below:
    // --trace=- on a headless run expects both true, --self-test with --report=- only this one.
    // --control=stdio alone leaves it false.
    bool standardOutputTaken;
    // True in the rows that name --display=headless and have neither a key script nor requests on
    // standard input; requests through a socket do not change that.
    bool saysHowItEnds;
  };
  const Case cases[] = {
      {{"--display=headless"}, false, true},
      {{"--display=headless", "--control=unix:/tmp/p.sock"}, false, true},
      {{"--display=headless", "--keys=q"}, false, false},
      {{"--display=headless", "--control=stdio"}, false, false},
      // --display=auto with requests on standard input ends with their end.
      {{"--control=stdio"}, false, false},
      {{"--self-test"}, false, false},
      {{"--self-test", "--report=-"}, true, false},
      {{"--display=headless", "--trace=-"}, true, true},
      {{}, false, false},
  };
  for (const Case& c : cases) {
    const PlannedRun planned = planOf(c.arguments);
    ASSERT_EQ(planned.error, "") << joined(c.arguments);
    EXPECT_EQ(planned.plan.standardOutputTaken, c.standardOutputTaken) << joined(c.arguments);
    EXPECT_EQ(planned.plan.sayHowTheRunEnds, c.saysHowItEnds) << joined(c.arguments);
  }
}

TEST(RunPlanner, OptionsThatDoNotGoTogetherGiveOneClearReason) {
  struct Case {
    std::vector<std::string> arguments;
    // Compared as a whole text, so one changed word in a message fails its row.
    const char* error;
  };
  const Case cases[] = {
      {{"--self-test", "--words=4"},
       "--port, --delay and --words do not go with --self-test, which tests COM1 at the start "
       "delay on the words it is given"},
      {{"--self-test", "--keys=q"},
       "--keys does not go with --self-test, which sets the words and outputs itself"},
      {{"--report=r.json"}, "--report goes with --self-test"},
      {{"--control=stdio", "--display=terminal"},
       "--control=stdio does not go with --display=terminal, which owns the terminal; use "
       "--control=unix"},
      {{"--self-test", "--control=unix:/tmp/s"},
       "--control does not go with --self-test, which sets the words and outputs itself"},
      {{"--mqtt-ca=ca.crt"}, "--mqtt-ca goes with --mqtt=URL"},
      {{"--mqtt-credentials=login"}, "--mqtt-credentials goes with --mqtt=URL"},
      {{"--mqtt-discovery"}, "--mqtt-discovery goes with --mqtt=URL"},
      {{"--self-test", "--mqtt=mqtt://b"},
       "--mqtt does not go with --self-test, which sets the words and outputs itself"},
      {{"--modbus-unit=7"}, "--modbus-unit goes with --modbus=[HOST:]PORT"},
      {{"--modbus-read-only"}, "--modbus-read-only goes with --modbus=[HOST:]PORT"},
      {{"--self-test", "--modbus=1502"},
       "--modbus does not go with --self-test, which sets the words and outputs itself"},
      {{"--web-read-only"}, "--web-read-only goes with --web=[HOST:]PORT"},
      {{"--web-esc-stops"}, "--web-esc-stops goes with --web=[HOST:]PORT"},
      {{"--web-token=t"}, "--web-token goes with --web=[HOST:]PORT"},
      {{"--web=8080", "--web-read-only", "--web-esc-stops"},
       "--web-esc-stops does not go with --web-read-only, whose page switches nothing"},
      {{"--self-test", "--web=8080"},
       "--web does not go with --self-test, which sets the words and outputs itself"},
      // Standard output carries one thing of a run.
      {{"--trace=-", "--log=-"},
       "--trace=- and --log=- would both write standard output: give one of them a file"},
      {{"--log=-", "--display=terminal"},
       "--log=- and --display=terminal would both write standard output: give one of them a "
       "file"},
      {{"--display=headless", "--control=stdio", "--screenshot=-"},
       "--screenshot=- and --control=stdio would both write standard output: give one of them a "
       "file"},
  };
  // Only the error is compared; what the plan holds beside it is left open.
  for (const Case& c : cases) EXPECT_EQ(planOf(c.arguments).error, c.error) << joined(c.arguments);
}

}  // namespace
}  // namespace pellamorvint
